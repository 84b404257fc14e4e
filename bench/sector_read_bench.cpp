// Reads every sector of a 1 GiB image through readSectorDirect and through
// sectorCacheC, the hot paths of a whole-disk scan, and times `cat` of the
// same image beside them. The image is read from the page cache: cat runs once
// before any timing.
//
//   sector_read_bench [image]    without an image, a 1 GiB file of random
//                                bytes is made in /tmp and removed afterwards
//
// Each figure is the best of five rounds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "disk/BiosCalls.h"
#include "disk/BiosDisk.h"
#include "disk/IdeDisk.h"
#include "disk/SectorReads.h"
#include "platform/BiosEmulation.h"
#include "testing/NoPortIo.h"
#include "platform/PosixClock.h"
#include "platform/PosixHostDisks.h"
#include "platform/PosixProcessors.h"

namespace {

using namespace salvor;
using Clock = std::chrono::steady_clock;

class BenchEnvironment : public Environment {
public:
    std::map<std::string, std::string> vars;
    std::optional<std::string> get(const std::string& name) const override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
};

bool makeRandomImage(const std::string& path, int64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int64_t done = 0; done < bytes && out; done += int64_t(chunk.size() * sizeof(uint64_t))) {
        for (uint64_t& word : chunk) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * sizeof(uint64_t)));
    }
    return bool(out);
}

double secondsOf(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double timeCat(const std::string& path) {
    std::string command = "cat '" + path + "' > /dev/null";
    Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return secondsOf(start);
}

struct Pass {
    double seconds = 0;
    uint64_t checksum = 0;
    int64_t failed = 0;
};

/// Reads into buffer, as the program's reads do: the scan reads its cluster
/// heads into the reader's direct sector buffer, the listing into its own.
template <typename ReadOne>
Pass readEverySector(const DiskInfo& disk, std::span<uint8_t> buffer, ReadOne readOne) {
    Pass pass;
    Clock::time_point start = Clock::now();
    for (int32_t sector = 0; sector < disk.totalSectors; ++sector) {
        if (!readOne(buffer, sector)) {
            ++pass.failed;
            continue;
        }
        uint64_t word;
        std::memcpy(&word, buffer.data() + (sector % 64) * 8, sizeof word);
        pass.checksum += word;
    }
    pass.seconds = secondsOf(start);
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int64_t IMAGE_BYTES = int64_t(1) << 30;
    constexpr int ROUNDS = 5;
    std::string image = argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "salvor-sector-bench.img").string();
    bool made = argc <= 1;
    if (made && !makeRandomImage(image, IMAGE_BYTES)) {
        std::fprintf(stderr, "cannot write %s\n", image.c_str());
        return 1;
    }

    BenchEnvironment env;
    env.vars["SALVOR_DISK1"] = image;
    env.vars["SALVOR_GEOMETRY1"] = "1,1";  // one sector per cylinder: the geometry bound covers every sector
    PosixHostDisks disks(env);
    PosixProcessors processors;
    BiosEmulation bios(disks, env, processors);
    std::string problem = bios.prepareDisk(1);
    BiosPath biosPath(bios);
    NoPortIo noPorts;
    PosixClock clock;
    IdePath idePath(noPorts, clock);
    DiskReader reader(biosPath, idePath);

    DiskInfo disk;
    disk.id = DiskId::bios(1);
    disk.biosExtensions = extensionsPresent(bios, biosPath.memory(), 0x80);
    ExtendedDriveParameters ext = getExtendedParameters(bios, biosPath.memory(), 0x80);
    disk.totalSectors = int32_t(std::min<uint64_t>(ext.totalLow, 2'048'000'000));
    disk.cylinders = disk.totalSectors;
    disk.heads = 1;
    disk.sectorsPerTrack = 1;
    if (!problem.empty() || !disk.biosExtensions || disk.totalSectors == 0) {
        std::fprintf(stderr, "%s: %s\n", image.c_str(), problem.empty() ? "not usable" : problem.c_str());
        return 1;
    }

    timeCat(image);  // into the page cache
    // The best of a few rounds: the figures are about the code, not about
    // whatever else the machine does meanwhile.
    double cat = 0;
    Pass direct, cached;
    std::vector<uint8_t> ownBuffer(SECTOR_SIZE);
    for (int round = 0; round < ROUNDS; ++round) {
        double catRound = timeCat(image);
        Pass directRound = readEverySector(disk, reader.directSectorBuffer(), [&](std::span<uint8_t> b, int32_t s) {
            return reader.readSectorDirect(b, s, disk);
        });
        Pass cachedRound = readEverySector(disk, ownBuffer, [&](std::span<uint8_t> b, int32_t s) {
            return reader.sectorCacheC.read(reader, b, s, disk);
        });
        if (round == 0 || catRound < cat) cat = catRound;
        if (round == 0 || directRound.seconds < direct.seconds) direct = directRound;
        if (round == 0 || cachedRound.seconds < cached.seconds) cached = cachedRound;
    }
    if (made) std::filesystem::remove(image);

    std::printf("image: %s, %d sectors\n", image.c_str(), disk.totalSectors);
    std::printf("cat               %8.3f s\n", cat);
    std::printf("readSectorDirect  %8.3f s  %5.2f x cat  (%lld failed)\n", direct.seconds, direct.seconds / cat,
                static_cast<long long>(direct.failed));
    std::printf("sectorCacheC      %8.3f s  %5.2f x cat  (%lld failed)\n", cached.seconds, cached.seconds / cat,
                static_cast<long long>(cached.failed));
    if (direct.checksum != cached.checksum) {
        std::printf("the two passes read different bytes\n");
        return 1;
    }
    return 0;
}

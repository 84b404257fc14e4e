// Times searches over FAT32 disk images beside `cat` of the same disk, in
// alternating pairs, in the settings a user meets, and reports for each
// search the bytes it read and its read calls (rchar and syscr of
// /proc/<pid>/io), its CPU time beside cat's (user and system of all threads,
// getrusage of the child) and its peak memory. The images are made once and
// kept in /tmp:
//   classic    1.3 GiB, 4 KB clusters, 3060 directories close together (mtools)
//   aged-4k    1.1 GiB, 4 KB clusters, thousands of directories spread over
//              the whole data area, files fragmented, some long chains
//   aged-32k   the same shape with 32 KB clusters
//   large-4g   4 GiB, 4 KB clusters, about one million clusters, aged shape
//   large-fat  4.5 GiB, 512-byte clusters, aged shape: a FAT of 35 MiB
//   sparse-16g 16 GiB, 512-byte clusters, aged shape, only the FATs and the
//              directories written (a FAT of 126 MiB); the rest is holes
// The settings:
//   tmpfs      all processors, the logs on tmpfs (/dev/shm)
//   image-fs   all processors, the logs on the image's file system (beside it)
//   two-cores  the first two processors, for cat and the search alike (taskset)
//   one-core   the first processor
//   loop       a loop device over the image (read-only), cat of the device; the
//              bench holds it open, so that its page cache stays between runs
//   cold       the page cache dropped before each run, cat's too (root only)
// Every setting but tmpfs keeps the logs on the image's file system.
//
// Usage: search_bench [--salvor PATH] [--pairs N] [--images a,b,...] [--settings a,b,...]
// Targets (median pair ratio search/cat):
//   aged-4k: tmpfs 1.25, image-fs 1.10, two-cores 1.25, one-core 1.6, loop 1.10,
//            cold 1.10; CPU time at most 1.5 x cat's with all processors
//   aged-32k: tmpfs 0.60, cold 1.10
//   large-4g: image-fs 1.10, two-cores 1.25, one-core 1.6, loop 1.10
//   large-fat: tmpfs and image-fs 1.25
//   sparse-16g: cold 1.25
// Bytes read at most 1.05 x the image everywhere, peak memory below 64 MiB
// plus the FAT's size (the search keeps every FAT sector it reads), and
// through a loop device at most 20,000 read calls per GiB of disk.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AgedImage.h"
#include "BenchFat32Image.h"
#include "BenchShapes.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

constexpr int64_t GiB = int64_t(1) << 30;
constexpr double BYTES_BOUND = 1.05;
constexpr double CPU_BOUND = 1.5;
constexpr double LOOP_CALLS_PER_GIB = 20000;
constexpr long TMPFS_MAGIC = 0x01021994;

/// Time targets, search/cat by image and setting.
const std::map<std::pair<std::string, std::string>, double> TIME_TARGETS = {
    {{"aged-4k", "tmpfs"}, 1.25},     {{"aged-4k", "image-fs"}, 1.10},  {{"aged-4k", "two-cores"}, 1.25},
    {{"aged-4k", "one-core"}, 1.6},   {{"aged-4k", "loop"}, 1.10},      {{"aged-4k", "cold"}, 1.10},
    {{"aged-32k", "tmpfs"}, 0.60},    {{"aged-32k", "cold"}, 1.10},     {{"large-4g", "image-fs"}, 1.10},
    {{"large-4g", "two-cores"}, 1.25}, {{"large-4g", "one-core"}, 1.6}, {{"large-4g", "loop"}, 1.10},
    {{"large-fat", "tmpfs"}, 1.25},   {{"large-fat", "image-fs"}, 1.25}, {{"sparse-16g", "cold"}, 1.25},
};

/// Where and how one setting runs cat and the search.
struct Place {
    std::string disk;        // what cat reads and SALVOR_DISK1 names
    std::string workParent;  // the logs go into a folder below it
    std::vector<int> cpus;   // empty: all the bench may use
    bool cold = false;
    std::string device;      // a loop device to detach afterwards
    int holder = -1;         // keeps the device open: its page cache goes when the last user closes it
};

std::vector<int> allowedCpus() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    }
    return cpus;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

/// The output of a command, or nothing when it fails.
std::optional<std::string> outputOf(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char piece[256];
    while (size_t n = fread(piece, 1, sizeof piece, pipe)) text.append(piece, n);
    return pclose(pipe) == 0 ? std::optional<std::string>(trimmed(text)) : std::nullopt;
}

/// Clean pages of the disk, and with root every clean page, out of the page cache.
/// The disk's own clean pages out of the page cache (no root needed).
void evictPages(const std::string& disk) {
    int fd = open(disk.c_str(), O_RDONLY);
    if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

bool dropCaches(const std::string& disk) {
    evictPages(disk);
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return bool(drop);
}

/// The place of a setting, or why it cannot be had here.
std::optional<Place> placeFor(const std::string& setting, const BenchImage& image, std::string& why) {
    Place place;
    place.disk = image.path;
    place.workParent = fs::path(image.path).parent_path().string();
    const std::vector<int> cpus = allowedCpus();
    if (setting == "tmpfs") {
        struct statfs info {};
        if (statfs("/dev/shm", &info) != 0 || long(info.f_type) != TMPFS_MAGIC) {
            why = "/dev/shm is not a tmpfs";
            return std::nullopt;
        }
        place.workParent = "/dev/shm";
    } else if (setting == "two-cores" || setting == "one-core") {
        const size_t count = setting == "two-cores" ? 2 : 1;
        if (cpus.size() < count) {
            why = "fewer processors than that";
            return std::nullopt;
        }
        place.cpus.assign(cpus.begin(), cpus.begin() + ptrdiff_t(count));
    } else if (setting == "loop") {
        if (geteuid() != 0) {
            why = "loop devices need root";
            return std::nullopt;
        }
        std::optional<std::string> device = outputOf("losetup --find --show --read-only '" + image.path + "' 2>/dev/null");
        if (!device || device->rfind("/dev/loop", 0) != 0) {
            why = "losetup could not attach a loop device";
            return std::nullopt;
        }
        place.disk = place.device = *device;
        place.holder = open(device->c_str(), O_RDONLY);
    } else if (setting == "cold") {
        if (geteuid() != 0 || !dropCaches(image.path)) {
            why = "dropping the page cache needs root (/proc/sys/vm/drop_caches)";
            return std::nullopt;
        }
        place.cold = true;
    } else if (setting != "image-fs") {
        why = "no such setting";
        return std::nullopt;
    }
    return place;
}

std::vector<std::string> prepare(const BenchImage& image) {
    std::vector<std::string> numbers = numbersOf(image.path);
    if (!numbers.empty()) return numbers;
    std::printf("Making %s (once) ...\n", image.path.c_str());
    std::fflush(stdout);
    numbers = makeBenchImage(image, image.path);
    // The classic image's builder writes its numbers beside it itself.
    if (numbers.empty() || !image.aged) return numbers;
    std::ofstream(image.path + ".numbers") << numbers[0] << ' ' << numbers[1] << ' ' << numbers[2] << ' '
                                           << numbers[3] << ' ' << numbers[4] << ' ' << numbers[5] << '\n';
    return numbers;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

/// Alternating cat and search pairs in one setting; false when a search failed.
bool measure(const BenchImage& image, const std::vector<std::string>& numbers, const std::string& setting,
             const std::string& salvor, int pairs) {
    const std::string label = image.name + " " + setting;
    std::string why;
    std::optional<Place> place = placeFor(setting, image, why);
    if (!place) {
        std::printf("\n%s: skipped: %s\n", label.c_str(), why.c_str());
        return true;
    }
    const double imageBytes = double(fs::file_size(image.path));
    std::printf("\n%s: %s (%.2f GiB) read as %s, logs below %s, %s\n", label.c_str(), image.path.c_str(),
                imageBytes / GiB, place->disk.c_str(), place->workParent.c_str(),
                place->cpus.empty() ? "all processors" : (std::to_string(place->cpus.size()) + " processor(s)").c_str());
    // Read afresh from start to end, then once more, so that the disk sits in
    // the page cache as a copied image does: in the large pages that
    // sequential read-ahead makes. Pages brought in by scattered reads (an
    // earlier cold search, another bench) are small, and copying from them
    // made cat and the search alike up to three times slower.
    if (!place->cold) {
        evictPages(place->disk);
        for (int i = 0; i < 2; ++i) runChild({"cat", place->disk});
    }
    std::vector<double> catTimes, searchTimes, ratios, searchCpu, catCpu, cpuRatios;
    long peakKiB = 0;
    int64_t mostRead = 0, mostCalls = 0;
    int directories = 0;
    bool ok = true;
    const fs::path work = fs::path(place->workParent) / ("salvor-bench-run-" + std::to_string(getpid()));
    for (int pair = 0; pair < pairs; ++pair) {
        if (place->cold) dropCaches(place->disk);
        ChildRun cat = runChild({"cat", place->disk}, {}, {}, "/dev/null", place->cpus);
        fs::remove_all(work);
        fs::create_directories(work);
        std::vector<std::string> args = {salvor, "1"};
        args.insert(args.end(), numbers.begin(), numbers.end());
        args.push_back("salv.txt");
        if (place->cold) dropCaches(place->disk);
        ChildRun search = runChild(args, work.string(), {{"SALVOR_DISK1", place->disk}, {"SALVOR_GEOMETRY1", "255,63"}},
                                   "/dev/null", place->cpus);
        if (!must(search, "the search")) {
            ok = false;
            break;
        }
        std::ifstream log(work / "salv.txt");
        std::string line;
        directories = 0;
        while (std::getline(log, line)) directories += line.rfind("Directory cluster:", 0) == 0;
        catTimes.push_back(cat.seconds);
        searchTimes.push_back(search.seconds);
        ratios.push_back(search.seconds / cat.seconds);
        searchCpu.push_back(search.cpuSeconds);
        catCpu.push_back(cat.cpuSeconds);
        cpuRatios.push_back(search.cpuSeconds / std::max(cat.cpuSeconds, 1e-3));
        peakKiB = std::max(peakKiB, search.peakKiB);
        mostRead = std::max(mostRead, search.readBytes);
        mostCalls = std::max(mostCalls, search.readCalls);
        std::printf("pair %2d: cat %.3f s (CPU %.3f s), search %.3f s (%.2f, CPU %.3f s), read %.3f GB in %lld calls, "
                    "peak %.1f MiB\n",
                    pair + 1, cat.seconds, cat.cpuSeconds, search.seconds, search.seconds / cat.seconds,
                    search.cpuSeconds, double(search.readBytes) / 1e9, static_cast<long long>(search.readCalls),
                    double(search.peakKiB) / 1024);
        std::fflush(stdout);
    }
    fs::remove_all(work);
    if (place->holder >= 0) close(place->holder);
    if (!place->device.empty()) std::system(("losetup -d " + place->device).c_str());
    if (!ok) return false;
    const double ratio = median(ratios);
    const double readRatio = double(mostRead) / imageBytes;
    const double callsPerGiB = double(mostCalls) / (imageBytes / GiB);
    std::printf("%s: directories found %d\n", label.c_str(), directories);
    std::printf("%s: median of %d pairs: cat %.3f s, search %.3f s, search/cat %.2f (median pair ratio", label.c_str(),
                pairs, median(catTimes), median(searchTimes), ratio);
    if (auto target = TIME_TARGETS.find({image.name, setting}); target != TIME_TARGETS.end()) {
        std::printf("; target <= %.2f) %s\n", target->second, verdict(ratio <= target->second));
    } else {
        std::printf("; no target)\n");
    }
    const double cpuRatio = median(cpuRatios);
    std::printf("%s: CPU time (all threads), median: search %.3f s, cat %.3f s, search/cat %.2f", label.c_str(),
                median(searchCpu), median(catCpu), cpuRatio);
    if (image.name == "aged-4k" && (setting == "tmpfs" || setting == "image-fs")) {
        std::printf(" (target <= %.2f) %s\n", CPU_BOUND, verdict(cpuRatio <= CPU_BOUND));
    } else {
        std::printf("\n");
    }
    std::printf("%s: bytes read %.3f GB = %.3f x image (target <= %.2f) %s, in %lld read calls (%.0f per GiB", label.c_str(),
                double(mostRead) / 1e9, readRatio, BYTES_BOUND, verdict(readRatio <= BYTES_BOUND),
                static_cast<long long>(mostCalls), callsPerGiB);
    if (setting == "loop") {
        std::printf("; target <= %.0f) %s", LOOP_CALLS_PER_GIB, verdict(callsPerGiB <= LOOP_CALLS_PER_GIB));
    } else {
        std::printf(")");
    }
    std::printf("; re-read %.1f MiB\n", std::max(0.0, double(mostRead) - imageBytes) / (1 << 20));
    const double memoryBound = 64.0 + double(image.fatBytes) / (1 << 20);
    std::printf("%s: peak memory %.1f MiB (target < %.0f) %s\n", label.c_str(), double(peakKiB) / 1024, memoryBound,
                verdict(double(peakKiB) / 1024 < memoryBound));
    return true;
}

std::vector<std::string> listOf(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) items.push_back(item);
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    std::string salvor = (fs::path(argv[0]).parent_path() / "salvor").string();
    int pairs = 15;
    std::string wanted = "classic,aged-4k,aged-32k,large-4g,large-fat,sparse-16g";
    std::string settings = "tmpfs,image-fs,two-cores,one-core,loop,cold";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--salvor") salvor = argv[i + 1];
        if (option == "--pairs") pairs = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--images") wanted = argv[i + 1];
        if (option == "--settings") settings = argv[i + 1];
    }
    salvor = fs::absolute(salvor).string();
    std::printf("search_bench: %s, %d pairs each\n", salvor.c_str(), pairs);
    if (std::optional<std::string> load = outputOf("cat /proc/loadavg")) std::printf("load average: %s\n", load->c_str());
    bool ok = true;
    for (const std::string& name : listOf(wanted)) {
        const BenchImage* image = findBenchImage(name);
        if (image == nullptr) {
            std::fprintf(stderr, "no bench image %s\n", name.c_str());
            return 1;
        }
        std::vector<std::string> numbers = prepare(*image);
        if (numbers.empty()) {
            std::fprintf(stderr, "cannot make %s\n", image->path.c_str());
            return 1;
        }
        std::printf("\n%s: search numbers 1 %s %s %s %s %s %s\n", image->name.c_str(), numbers[0].c_str(),
                    numbers[1].c_str(), numbers[2].c_str(), numbers[3].c_str(), numbers[4].c_str(), numbers[5].c_str());
        for (const std::string& setting : listOf(settings)) ok = measure(*image, numbers, setting, salvor, pairs) && ok;
    }
    if (std::optional<std::string> load = outputOf("cat /proc/loadavg")) std::printf("\nload average: %s\n", load->c_str());
    return ok ? 0 : 1;
}

#pragma once
// The examined disk for the serial and safety checks: an image file as BIOS
// disk 1 behind the host's BIOS emulation (10 cylinders of 4 heads × 16
// sectors), measured and read through the disk layer, with a current drive
// set by the test. The reads that reach the BIOS path are recorded, and
// chosen sectors fail there.

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "base/ByteOrder.h"
#include "disk/BiosDisk.h"
#include "disk/DiskSelection.h"
#include "partition/SerialCheck.h"
#include "platform/BiosEmulation.h"
#include "platform/PosixHostDisks.h"
#include "support/DiskFakes.h"
#include "support/TempDirectory.h"

namespace salvor::test {

/// Passes every call on and counts them.
class CountingBios : public BiosDiskService {
public:
    explicit CountingBios(BiosDiskService& inner) : inner_(inner) {}
    int calls = 0;
    void int13(Registers& regs, LowMemory& memory) override {
        ++calls;
        inner_.int13(regs, memory);
    }
    std::string describeDisk(int n) override { return inner_.describeDisk(n); }
    std::string prepareDisk(int n) override { return inner_.prepareDisk(n); }

private:
    BiosDiskService& inner_;
};

/// The BIOS path, recording the first sector of each read; a read that
/// touches a failing sector fails.
class RecordingBiosPath : public SectorPath {
public:
    explicit RecordingBiosPath(BiosDiskService& bios) : path_(bios) {}
    std::vector<int32_t> sectorsRead;
    std::set<int32_t> failing;
    bool read(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer) override {
        sectorsRead.push_back(sector);
        for (int32_t s = sector; s < sector + count; ++s) {
            if (failing.count(s)) return false;
        }
        return path_.read(disk, sector, count, buffer);
    }

private:
    BiosPath path_;
};

struct SerialCheckRig {
    static constexpr int32_t CYLINDERS = 10, HEADS = 4, SECTORS = 16;

    TempDirectory dir;
    FakeEnvironment env;
    std::string image = (dir.path() / "disk.img").string();
    PosixHostDisks disks{env, (dir.path() / "no-sys-block").string(), (dir.path() / "no-dev").string()};
    FixedProcessors processors;
    BiosEmulation emulation{disks, env, processors};
    CountingBios bios{emulation};
    RecordingBiosPath path{bios};
    DiskContext disk{bios, env, path};
    FakeCurrentDrive drive = FakeCurrentDrive::withSerial(0x1234ABCD);
    SerialCheckServices services{disk.ctx.diskProbe(), disk.ctx.partition, drive};

    SerialCheckRig() {
        { std::ofstream create(image, std::ios::binary); }
        std::filesystem::resize_file(image, uintmax_t(CYLINDERS * HEADS * SECTORS) * 512);
        env.vars["SALVOR_DISK1"] = image;
        env.vars["SALVOR_GEOMETRY1"] = std::to_string(HEADS) + "," + std::to_string(SECTORS);
    }

    static int32_t sectorAt(int32_t cylinder, int32_t head, int32_t sector) {
        return (cylinder * HEADS + head) * SECTORS + sector - 1;
    }
    /// Writes a 32-bit value into the image at a byte offset of a sector.
    void put(int32_t sector, int offset, uint32_t value) {
        std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
        uint8_t bytes[4];
        writeLe32(bytes, 0, value);
        file.seekp(int64_t(sector) * 512 + offset);
        file.write(reinterpret_cast<const char*>(bytes), 4);
    }
};

}  // namespace salvor::test

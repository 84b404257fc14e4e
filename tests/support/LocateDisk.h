#pragma once
// A disk image in memory behind a DiskReader, for the tests of locate mode's
// pass and checks: whole cylinders of 16 heads and 63 sectors, sectors that
// fail on request, every read counted.

#include <vector>

#include "disk/DiskInfo.h"
#include "disk/IdeDisk.h"
#include "disk/SectorReads.h"
#include "support/Fakes.h"

namespace salvor::test {

struct LocateDisk {
    explicit LocateDisk(std::vector<uint8_t> image, int32_t heads = 16, int32_t sectorsPerTrack = 63) {
        path.image = std::move(image);
        int32_t total = int32_t(path.image.size() / 512);
        disk.id = DiskId::bios(1);
        disk.heads = heads;
        disk.sectorsPerTrack = sectorsPerTrack;
        disk.cylinders = total / (heads * sectorsPerTrack);
        disk.totalSectors = disk.cylinders * heads * sectorsPerTrack;
    }
    MemoryDiskPath path;
    NoPortIo ports;
    FakeClock clock;
    IdePath ide{ports, clock};
    DiskReader reader{path, ide};
    DiskInfo disk;
};

}  // namespace salvor::test

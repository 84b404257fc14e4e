#pragma once
// Every FAT sector comes through readFatSector: from the disk's two copies,
// from the image file "fat" or from the extended-memory copy. Below it lie the
// partition sector reads, which apply the range shift and remember unreadable
// sectors.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "partition/BadSectorList.h"
#include "platform/Platform.h"

namespace salvor {

struct RunContext;

/// Where FAT sectors come from besides the disk.
struct FatSource {
    std::unique_ptr<InputFile> imageFile;  // the file "fat", when FATFILE is in use
    std::vector<uint8_t> xmsBlock;         // the extended-memory copy, when allocated
};

/// The sector argument is the absolute sector of the wanted sector in the
/// first FAT copy. False when the wanted copy (or both) could not be read.
bool readFatSector(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector);

bool readPartitionSectorA(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector);
bool readPartitionSectorB(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector);
bool readPartitionSectorC(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector);
bool readPartitionSectorPlain(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector);

/// Checks and opens the image file when FATFILE is given. Empty when all is
/// well, else the message that ends the run (screen only, status 1).
std::string openFatFile(RunContext& ctx);
/// Fills the extended-memory copy of the whole FAT; silent when it cannot.
void loadFatIntoXms(RunContext& ctx);
void releaseXms(RunContext& ctx);

/// The plausibility and run tests of one FAT sector.
bool fatSectorPlausible(std::span<const uint8_t, 512> sector, bool fourByteEntries);
bool fatSectorHasRun(std::span<const uint8_t, 512> sector, bool fourByteEntries, int32_t indexInFat);

}  // namespace salvor

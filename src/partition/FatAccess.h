#pragma once
// Every FAT sector comes through readFatSector: from the disk's two copies,
// from the image file "fat" or from the extended-memory copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/SectorSize.h"
#include "partition/PartitionSectors.h"
#include "platform/ExtendedMemory.h"
#include "platform/Platform.h"

namespace salvor {

/// Where FAT sectors come from besides the disk.
struct FatSource {
    std::unique_ptr<InputFile> imageFile;  // the file "fat", once open
    // An image file of one copy holds the first copy alone: a choice of both
    // copies reads that one.
    std::optional<FatCopy> forcedCopy;
    ExtendedMemoryBlock xms;               // the extended-memory copy, once allocated
    bool xmsLoaded = false;                // the whole FAT is in it
};

/// The copy the FAT reads take: the one the source forces, else the one asked for.
FatCopy fatCopyRead(const SearchOptions& options, const FatSource& fat);

/// The sector argument is the absolute sector of the wanted sector in the
/// first FAT copy. False when the wanted copy (or both) could not be read.
bool readFatSector(PartitionAccess& partition, SectorBuffer buffer, int32_t sector);

/// The sector readFatSector gives, where every read it makes would come from
/// a FAT cache's block already held (the sectors after one just read): no
/// disk read, nothing listed or counted. False otherwise, with nothing done;
/// also for the image file and extended memory, whose reads cost little.
bool readFatSectorIfHeld(PartitionAccess& partition, SectorBuffer buffer, int32_t sector);

/// Checks and opens the image file when FATFILE is given; a file of one FAT
/// copy forces the first copy where both were asked for. Empty when all is
/// well, else the message that ends the run (screen only, status 1).
std::string openFatFile(FileSystem& files, const LayoutArguments& args, const SearchOptions& options, FatSource& fat);
/// Fills the extended-memory copy of the whole FAT; silent when it cannot.
/// Only sectors read and not all zeros take memory: a FAT size far past the
/// disk costs what the disk holds.
void loadFatIntoXms(PartitionAccess& partition);
void releaseXms(FatSource& fat);

/// The plausibility and run tests of one FAT sector.
bool fatSectorPlausible(ConstSectorBuffer sector, bool fourByteEntries);
bool fatSectorHasRun(ConstSectorBuffer sector, bool fourByteEntries, int32_t indexInFat);

}  // namespace salvor

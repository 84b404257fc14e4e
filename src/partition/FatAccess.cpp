/*
 * Delivers FAT sectors from one of three sources, asked in a fixed order: the extended-memory copy
 * once it is loaded, else the open image file, else the disk. Where both FAT copies are wanted,
 * both are read and the contents decide, by plausibility first, then by runs of consecutive
 * clusters, then by the preference asked for. loadFatIntoXms fills its block through
 * readFatSector, so an image file has to be opened before it to be what gets loaded. FatSource
 * carries the state that steers all this: the open file, a forced copy and the loaded flag.
 */
#include "partition/FatAccess.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/ByteOrder.h"

namespace salvor {

namespace {

constexpr int64_t LARGEST_XMS_FAT = int64_t(1) << 30;
constexpr const char* FAT_FILE_NAME = "fat";

using Sector = SectorBuffer;
using ConstSector = ConstSectorBuffer;

bool wholeSectorIs(ConstSector bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

// Entries are little-endian, so the byte at offset 3 is the highest. It is 0x00 in free entries
// and in links below cluster 2^24, and 0x0F in end marks such as 0FFFFFFFh.
bool upperByteMarksFat32(ConstSector bytes, int entry) {
    const uint8_t top = bytes[size_t(entry) * 4 + 3];
    return top == 0x00 || top == 0x0F;
}

// ---------------------------------------------------------- copy choice

enum class Copy { first, second };

// The copy that is not preferred is tested for plausibility first, so when both fail the preferred
// one wins. Runs count only between two plausible copies, and the preferred copy's run is looked
// for first, so it also wins when both or neither have one.
Copy preferredCopy(ConstSector copy1, ConstSector copy2, FatCopy fatCopy, bool fourByte, int32_t index) {
    const bool plausible1 = fatSectorPlausible(copy1, fourByte);
    const bool plausible2 = fatSectorPlausible(copy2, fourByte);
    if (fatCopy == FatCopy::preferFirst) {
        if (!plausible2) return Copy::first;
        if (!plausible1) return Copy::second;
        if (fatSectorHasRun(copy1, fourByte, index)) return Copy::first;
        if (fatSectorHasRun(copy2, fourByte, index)) return Copy::second;
        return Copy::first;
    }
    if (!plausible1) return Copy::second;
    if (!plausible2) return Copy::first;
    if (fatSectorHasRun(copy2, fourByte, index)) return Copy::second;
    if (fatSectorHasRun(copy1, fourByte, index)) return Copy::first;
    return Copy::second;
}

Copy chooseCopy(ConstSector copy1, ConstSector copy2, FatCopy fatCopy, bool fourByte, int32_t index) {
    // Two filler sectors are equal and end here, so at most one of the two filler tests below can
    // hold.
    if (std::equal(copy1.begin(), copy1.end(), copy2.begin())) return Copy::first;
    if (wholeSectorIs(copy1, FDISK_FILLER_BYTE)) return Copy::second;
    if (wholeSectorIs(copy2, FDISK_FILLER_BYTE)) return Copy::first;
    return preferredCopy(copy1, copy2, fatCopy, fourByte, index);
}

/// Both copies read, copy 1 in buffer: buffer ends with the chosen one.
void keepChosenCopy(Sector buffer, ConstSector second, FatCopy fatCopy, bool fourByte, int32_t index) {
    if (chooseCopy(buffer, second, fatCopy, fourByte, index) == Copy::second) {
        std::copy(second.begin(), second.end(), buffer.begin());
    }
}

// A read that fails, or a sector outside the image or the block, is a failed
// FAT sector read: the buffer still holds the previous sector's bytes, which
// must never pass for this one.
bool readFromImageFile(FatSource& fat, int64_t offset, Sector buffer) {
    return offset >= 0 && fat.imageFile->readAt(offset, buffer);
}

bool readFromXms(const FatSource& fat, int32_t index, Sector buffer) {
    // Offsets in the block count from the first sector of the FAT, the same places loadFatIntoXms
    // writes to.
    return fat.xms.moveOut(int64_t(index) * int64_t(SECTOR_SIZE), buffer);
}

}  // namespace

// ----------------------------------------------------------- public tests

bool fatSectorPlausible(ConstSectorBuffer sector, bool fourByteEntries) {
    if (fourByteEntries) {
        int marked = 0;
        for (int e = 0; e < 128; ++e) marked += upperByteMarksFat32(sector, e) ? 1 : 0;
        // Up to 4 of the 128 entries may have another top byte, so a sector with a few odd values
        // still passes.
        return marked > 123;
    }
    int zeros = 0, ends = 0, links = 0;
    int32_t previous = 0;
    for (int e = 0; e < 256; ++e) {
        const int32_t value = readLe16(sector.data(), e * 2);
        zeros += value == 0 ? 1 : 0;
        ends += value == 0xFFFF ? 1 : 0;
        // A link is an entry one above the entry before it: 5, 6, 7 gives two, for the 6 and the
        // 7. The first entry is compared with 0, as the preceding sector is not at hand.
        links += value == previous + 1 ? 1 : 0;
        previous = value;
    }
    // Either many links alone or a mix is enough: 100 zeros, 30 ends and 25 links make 155 and
    // pass. A sector of zeros passes too, with 256.
    return links > 30 || zeros + ends + links > 150;
}

// Unlike the plausibility test, this one depends on the sector's place in the FAT. In a file
// stored in one piece, each cluster's entry holds the next cluster number: in FAT16 sector 2,
// entry 0 belongs to cluster 512 and counts when it holds 513. Data that belongs elsewhere in the
// FAT rarely matches.
bool fatSectorHasRun(ConstSectorBuffer sector, bool fourByteEntries, int32_t indexInFat) {
    if (wholeSectorIs(sector, 0)) return false;
    int runs = 0;
    if (fourByteEntries) {
        if (!upperByteMarksFat32(sector, 0)) return false;
        for (int j = 1; j <= 128; ++j) {
            runs += readLe32(sector.data(), (j - 1) * 4) == int64_t(indexInFat) * 128 + j ? 1 : 0;
        }
    } else {
        for (int j = 1; j <= 256; ++j) {
            runs += readLe16(sector.data(), (j - 1) * 2) == int64_t(indexInFat) * 256 + j ? 1 : 0;
        }
    }
    // One match can be chance, so two are asked for.
    return runs >= 2;
}

// ------------------------------------------------------------ FAT sectors

FatCopy fatCopyRead(const SearchOptions& options, const FatSource& fat) {
    return fat.forcedCopy.value_or(options.fatCopy);
}

bool readFatSector(PartitionAccess& partition, SectorBuffer buffer, int32_t sector) {
    const ComputedLayout& layout = partition.layout.computed;
    FatSource& fat = partition.fat;
    const int32_t index = static_cast<int32_t>(int64_t(sector) - layout.fatStart);
    const bool fourByte = layout.fourByteFatEntries();
    // Comes before the copy choice: the choice was made while the block was filled, and no longer
    // matters here.
    if (fat.xmsLoaded) return readFromXms(fat, index, buffer);

    const FatCopy fatCopy = fatCopyRead(partition.layout.options, fat);
    if (fatCopy == FatCopy::none) return false;
    std::array<uint8_t, SECTOR_SIZE> second{};
    bool ok1 = false, ok2 = false;
    if (fat.imageFile) {
        const int64_t offset1 = int64_t(index) * int64_t(SECTOR_SIZE);
        // The second copy follows the first in the file: with 200 sectors per copy, index 3 is
        // read at sector 203.
        const int64_t offset2 = (int64_t(index) + layout.fatSizeSectors) * int64_t(SECTOR_SIZE);
        if (fatCopy == FatCopy::first) return readFromImageFile(fat, offset1, buffer);
        if (fatCopy == FatCopy::second) return readFromImageFile(fat, offset2, buffer);
        ok1 = readFromImageFile(fat, offset1, buffer);
        ok2 = readFromImageFile(fat, offset2, second);
    } else {
        const int32_t inSecondCopy = static_cast<int32_t>(int64_t(sector) + layout.fatSizeSectors);
        DiskReader& reader = partition.reader;
        if (fatCopy == FatCopy::first) return partition.read(reader.sectorCacheB, buffer, sector);
        if (fatCopy == FatCopy::second) return partition.read(reader.sectorCacheB, buffer, inSecondCopy);
        // Each copy has its own cache here, so reads that alternate between two distant places do
        // not push out each other's block. readFatSectorIfHeld must look in the same caches.
        ok1 = partition.read(reader.sectorCacheA, buffer, sector);
        ok2 = partition.read(reader.sectorCacheB, second, inSecondCopy);
    }
    if (fatCopy != FatCopy::preferFirst && fatCopy != FatCopy::preferSecond) return ok1;

    // One good copy is enough. If only copy 1 was read, buffer holds it already.
    if (!ok1 && !ok2) return false;
    if (ok1 && ok2) {
        keepChosenCopy(buffer, second, fatCopy, fourByte, index);
    } else if (ok2) {
        std::copy(second.begin(), second.end(), buffer.begin());
    }
    return true;
}

bool readFatSectorIfHeld(PartitionAccess& partition, SectorBuffer buffer, int32_t sector) {
    const ComputedLayout& layout = partition.layout.computed;
    const FatSource& fat = partition.fat;
    const FatCopy fatCopy = fatCopyRead(partition.layout.options, fat);
    if (fat.xmsLoaded || fat.imageFile || fatCopy == FatCopy::none) return false;
    const int32_t inSecondCopy = static_cast<int32_t>(int64_t(sector) + layout.fatSizeSectors);
    const DiskReader& reader = partition.reader;
    if (fatCopy == FatCopy::first) return partition.peek(reader.sectorCacheB, buffer, sector);
    if (fatCopy == FatCopy::second) return partition.peek(reader.sectorCacheB, buffer, inSecondCopy);
    // Both copies, each where readFatSector reads it, chosen between as it chooses.
    std::array<uint8_t, SECTOR_SIZE> second{};
    // One held copy is not enough: the other might win the choice, and only a read can tell.
    if (!partition.peek(reader.sectorCacheA, buffer, sector) ||
        !partition.peek(reader.sectorCacheB, second, inSecondCopy)) {
        return false;
    }
    keepChosenCopy(buffer, second, fatCopy, layout.fourByteFatEntries(),
                   static_cast<int32_t>(int64_t(sector) - layout.fatStart));
    return true;
}

// ------------------------------------------------------------ image file

std::string openFatFile(FileSystem& files, const LayoutArguments& args, const SearchOptions& options, FatSource& fat) {
    // Cleared before any return, so a choice forced by an earlier file does not linger.
    fat.forcedCopy.reset();
    if (!options.fatFile) return {};
    const std::string notFound = "File 'fat' not found.";
    const std::string wrongSize = "The file 'fat' does not have the correct size.";

    if (files.kind(FAT_FILE_NAME) != EntryKind::file) return notFound;
    std::unique_ptr<InputFile> file = files.openRead(files.resolve(FAT_FILE_NAME));
    if (!file) return notFound;

    const int64_t size = file->size();
    const int64_t oneCopy = int64_t(args.fatSizeArg) * int64_t(SECTOR_SIZE);
    std::optional<FatCopy> forced;
    // With 200 sectors per FAT, 102400 bytes is one copy and 204800 is both; other sizes are
    // refused. A single copy cannot serve a request for the second.
    if (size == oneCopy) {
        if (options.fatCopy == FatCopy::second) return wrongSize;
        if (options.fatCopy == FatCopy::preferFirst || options.fatCopy == FatCopy::preferSecond) forced = FatCopy::first;
    } else if (size != 2 * oneCopy) {
        return wrongSize;
    }
    // The source takes the file and the forced copy only after every check has passed.
    fat.imageFile = std::move(file);
    fat.forcedCopy = forced;
    return {};
}

// -------------------------------------------------------- extended memory

namespace {

/// The driver's allocate: false when it refuses the size.
bool allocateXms(FatSource& fat, int32_t fatSectors, int64_t kilobytes) {
    if (kilobytes < 0) return false;
    // The limit is on the FAT's own bytes: 2097152 sectors of 512 bytes are just allowed.
    if (int64_t(fatSectors) * int64_t(SECTOR_SIZE) > LARGEST_XMS_FAT) return false;
    return fat.xms.allocate(kilobytes * 1024);
}

}  // namespace

void loadFatIntoXms(PartitionAccess& partition) {
    const ComputedLayout& layout = partition.layout.computed;
    FatSource& fat = partition.fat;
    // Half a kilobyte per sector plus one, rounded half to even.
    const auto kilobytes = static_cast<int64_t>(std::nearbyint(double(layout.fatSizeSectors) / 2.0 + 1.0));
    // The rounded size still covers the FAT: 7 sectors give 4.5, rounded to 4, and 4096 bytes hold
    // the 3584 needed. After a refusal xmsLoaded stays false and reads go on as before.
    if (!allocateXms(fat, layout.fatSizeSectors, kilobytes)) return;

    std::array<uint8_t, SECTOR_SIZE> sector{};
    for (int32_t k = 0; k < layout.fatSizeSectors; ++k) {
        // A failed sector does not stop the load; its place in the block is left unwritten.
        if (!readFatSector(partition, sector, layout.fatStart + k)) continue;
        // Out of memory part way: the FAT is read from the disk, as when the block is refused.
        if (!fat.xms.moveIn(int64_t(k) * int64_t(SECTOR_SIZE), sector)) {
            releaseXms(fat);
            return;
        }
    }
    // Set only after the loop: readFatSector looks at this flag first and would otherwise read
    // from the block being filled.
    fat.xmsLoaded = true;
}

void releaseXms(FatSource& fat) {
    fat.xms.free();
    // Must go with the free, so that the next read turns to the image file or the disk.
    fat.xmsLoaded = false;
}

}  // namespace salvor

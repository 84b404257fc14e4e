#include "partition/FatAccess.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "app/RunContext.h"
#include "base/ByteOrder.h"

namespace salvor {

namespace {

constexpr int64_t LARGEST_XMS_FAT = int64_t(1) << 30;
constexpr int16_t XMS_HANDLE = 1;
constexpr int16_t FAT_FILE_HANDLE = 1;
constexpr const char* FAT_FILE_NAME = "fat";

using Sector = std::span<uint8_t, 512>;
using ConstSector = std::span<const uint8_t, 512>;

enum class ReadPath { cacheA, cacheB, cacheC, plain };

int32_t fatStartOf(const PartitionLayout& layout) { return layout.partitionStart + layout.reservedSectors; }

bool wholeSectorIs(ConstSector bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

bool upperByteMarksFat32(ConstSector bytes, int entry) {
    const uint8_t top = bytes[size_t(entry) * 4 + 3];
    return top == 0x00 || top == 0x0F;
}

// --------------------------------------------------------- partition reads

/// The range shift: nothing when the shifted range has amount 0.
std::optional<int32_t> shiftedSector(const PartitionLayout& layout, int32_t sector) {
    if (!layout.adjustOn || sector < layout.adjustFromSector || sector > layout.adjustToSector) return sector;
    if (layout.adjustAmount == 0) return std::nullopt;
    return static_cast<int32_t>(int64_t(sector) + layout.adjustAmount);
}

bool readThroughCache(RunContext& ctx, ReadPath path, Sector buffer, int32_t s) {
    switch (path) {
    case ReadPath::cacheA: return ctx.reader.sectorCacheA.read(ctx.reader, buffer, s, ctx.disk);
    case ReadPath::cacheB: return ctx.reader.sectorCacheB.read(ctx.reader, buffer, s, ctx.disk);
    case ReadPath::cacheC: return ctx.reader.sectorCacheC.read(ctx.reader, buffer, s, ctx.disk);
    case ReadPath::plain: break;
    }
    return ctx.reader.readSectorDirect(buffer, s, ctx.disk);
}

// A sector near a known bad one is read alone, so that a read-ahead block
// never runs into the damaged spot again.
bool readPartitionSector(RunContext& ctx, ReadPath path, Sector buffer, int32_t sector) {
    const std::optional<int32_t> shifted = shiftedSector(ctx.layout, sector);
    if (!shifted) return false;
    const int32_t s = *shifted;

    bool ok = false;
    if (path == ReadPath::plain) {
        if (ctx.badSectors.contains(s)) return false;
        ok = ctx.reader.readSectorDirect(buffer, s, ctx.disk);
    } else if (std::optional<int32_t> bad = ctx.badSectors.firstNear(s)) {
        if (*bad == s) return false;
        ok = ctx.reader.readSectorDirect(buffer, s, ctx.disk);
    } else {
        ok = readThroughCache(ctx, path, buffer, s);
    }
    if (!ok) ctx.badSectors.push_back(s);
    return ok;
}

// ---------------------------------------------------------- copy choice

enum class Copy { first, second };

Copy preferredCopy(ConstSector copy1, ConstSector copy2, int16_t fatCopy, bool fourByte, int32_t index) {
    const bool plausible1 = fatSectorPlausible(copy1, fourByte);
    const bool plausible2 = fatSectorPlausible(copy2, fourByte);
    if (fatCopy == FAT_COPY_PREFER_FIRST) {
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

Copy chooseCopy(ConstSector copy1, ConstSector copy2, int16_t fatCopy, bool fourByte, int32_t index) {
    if (std::equal(copy1.begin(), copy1.end(), copy2.begin())) return Copy::first;
    if (wholeSectorIs(copy1, FDISK_FILLER_BYTE)) return Copy::second;
    if (wholeSectorIs(copy2, FDISK_FILLER_BYTE)) return Copy::first;
    return preferredCopy(copy1, copy2, fatCopy, fourByte, index);
}

bool readFromImageFile(RunContext& ctx, int64_t offset, Sector buffer) {
    // The image's length was checked when it was opened; a short read leaves
    // whatever it left, and the sector still counts as obtained.
    ctx.fat.imageFile->readAt(offset, buffer);
    return true;
}

bool readFromXms(RunContext& ctx, int32_t index, Sector buffer) {
    const int64_t offset = int64_t(index) * int64_t(SECTOR_SIZE);
    const auto& block = ctx.fat.xmsBlock;
    if (offset >= 0 && offset + int64_t(SECTOR_SIZE) <= int64_t(block.size())) {
        std::copy_n(block.begin() + offset, int64_t(SECTOR_SIZE), buffer.begin());
    }
    return true;
}

}  // namespace

// ----------------------------------------------------------- public tests

bool fatSectorPlausible(std::span<const uint8_t, 512> sector, bool fourByteEntries) {
    if (fourByteEntries) {
        int marked = 0;
        for (int e = 0; e < 128; ++e) marked += upperByteMarksFat32(sector, e) ? 1 : 0;
        return marked > 123;
    }
    int zeros = 0, ends = 0, links = 0;
    int32_t previous = 0;
    for (int e = 0; e < 256; ++e) {
        const int32_t value = readLe16(sector.data(), e * 2);
        zeros += value == 0 ? 1 : 0;
        ends += value == 0xFFFF ? 1 : 0;
        links += value == previous + 1 ? 1 : 0;
        previous = value;
    }
    return links > 30 || zeros + ends + links > 150;
}

bool fatSectorHasRun(std::span<const uint8_t, 512> sector, bool fourByteEntries, int32_t indexInFat) {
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
    return runs >= 2;
}

// ------------------------------------------------------------ FAT sectors

bool readFatSector(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector) {
    const PartitionLayout& layout = ctx.layout;
    const int32_t index = static_cast<int32_t>(int64_t(sector) - fatStartOf(layout));
    const bool fourByte = fatHas32BitEntries(layout);
    if (layout.xmsLoaded) return readFromXms(ctx, index, buffer);

    const int16_t fatCopy = layout.fatCopy;
    if (fatCopy == FAT_COPY_NONE) return false;
    std::array<uint8_t, 512> second{};
    bool ok1 = false, ok2 = false;
    if (layout.fatFile > 0 && ctx.fat.imageFile) {
        const int64_t offset1 = int64_t(index) * int64_t(SECTOR_SIZE);
        const int64_t offset2 = (int64_t(index) + layout.fatSizeSectors) * int64_t(SECTOR_SIZE);
        if (fatCopy == FAT_COPY_FIRST) return readFromImageFile(ctx, offset1, buffer);
        if (fatCopy == FAT_COPY_SECOND) return readFromImageFile(ctx, offset2, buffer);
        ok1 = readFromImageFile(ctx, offset1, buffer);
        ok2 = readFromImageFile(ctx, offset2, second);
    } else {
        const int32_t inSecondCopy = static_cast<int32_t>(int64_t(sector) + layout.fatSizeSectors);
        if (fatCopy == FAT_COPY_FIRST) return readPartitionSectorB(ctx, buffer, sector);
        if (fatCopy == FAT_COPY_SECOND) return readPartitionSectorB(ctx, buffer, inSecondCopy);
        ok1 = readPartitionSectorA(ctx, buffer, sector);
        ok2 = readPartitionSectorB(ctx, second, inSecondCopy);
    }
    if (fatCopy != FAT_COPY_PREFER_FIRST && fatCopy != FAT_COPY_PREFER_SECOND) return ok1;

    if (!ok1 && !ok2) return false;
    if (ok1 && ok2 && chooseCopy(buffer, second, fatCopy, fourByte, index) == Copy::first) return true;
    if (ok2) std::copy(second.begin(), second.end(), buffer.begin());
    return true;
}

bool readPartitionSectorA(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector) {
    return readPartitionSector(ctx, ReadPath::cacheA, buffer, sector);
}

bool readPartitionSectorB(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector) {
    return readPartitionSector(ctx, ReadPath::cacheB, buffer, sector);
}

bool readPartitionSectorC(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector) {
    return readPartitionSector(ctx, ReadPath::cacheC, buffer, sector);
}

bool readPartitionSectorPlain(RunContext& ctx, std::span<uint8_t, 512> buffer, int32_t sector) {
    return readPartitionSector(ctx, ReadPath::plain, buffer, sector);
}

// ------------------------------------------------------------ image file

std::string openFatFile(RunContext& ctx) {
    PartitionLayout& layout = ctx.layout;
    if (layout.fatFile != FLAG_TRUE) return {};
    const std::string notFound = "File 'fat' not found.";
    const std::string wrongSize = "The file 'fat' does not have the correct size.";

    FileSystem& files = ctx.host.files;
    if (files.kind(FAT_FILE_NAME) != EntryKind::file) return notFound;
    std::unique_ptr<InputFile> file = files.openRead(files.resolve(FAT_FILE_NAME));
    if (!file) return notFound;

    const int64_t size = file->size();
    const int64_t oneCopy = int64_t(layout.fatSizeArg) * int64_t(SECTOR_SIZE);
    if (size == oneCopy) {
        if (layout.fatCopy == FAT_COPY_SECOND) return wrongSize;
        if (layout.fatCopy == FAT_COPY_PREFER_FIRST || layout.fatCopy == FAT_COPY_PREFER_SECOND) {
            layout.fatCopy = FAT_COPY_FIRST;
        }
    } else if (size != 2 * oneCopy) {
        return wrongSize;
    }
    ctx.fat.imageFile = std::move(file);
    layout.fatFile = FAT_FILE_HANDLE;
    return {};
}

// -------------------------------------------------------- extended memory

namespace {

/// The driver's allocate: false when it refuses the size.
bool allocateXms(RunContext& ctx, int64_t kilobytes) {
    if (kilobytes < 0) return false;
    if (int64_t(ctx.layout.fatSizeSectors) * int64_t(SECTOR_SIZE) > LARGEST_XMS_FAT) return false;
    try {
        ctx.fat.xmsBlock.assign(size_t(kilobytes) * 1024, 0);
    } catch (const std::bad_alloc&) {
        ctx.fat.xmsBlock.clear();
        return false;
    }
    ctx.layout.xmsHandle = XMS_HANDLE;
    return true;
}

}  // namespace

void loadFatIntoXms(RunContext& ctx) {
    PartitionLayout& layout = ctx.layout;
    // Half a kilobyte per sector plus one, rounded half to even.
    const auto kilobytes = static_cast<int64_t>(std::nearbyint(double(layout.fatSizeSectors) / 2.0 + 1.0));
    if (!allocateXms(ctx, kilobytes)) return;

    const int32_t fatStart = fatStartOf(layout);
    std::array<uint8_t, 512> sector{};
    for (int32_t k = 0; k < layout.fatSizeSectors; ++k) {
        if (readFatSector(ctx, sector, fatStart + k)) {
            std::copy(sector.begin(), sector.end(), ctx.fat.xmsBlock.begin() + int64_t(k) * int64_t(SECTOR_SIZE));
        }
    }
    layout.xmsLoaded = FLAG_TRUE;
}

void releaseXms(RunContext& ctx) {
    std::vector<uint8_t>().swap(ctx.fat.xmsBlock);
    ctx.layout.xmsHandle = 0;
    ctx.layout.xmsLoaded = FLAG_FALSE;
}

}  // namespace salvor

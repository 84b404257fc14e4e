/*
 * Decides whether an IDE device number may be used, and turns IDENTIFY data into the geometry,
 * size and addressing mode stored in DiskInfo. checkIdeDisk settles permission and the device
 * count. detectIdeGeometry then asks the device through IdePath and hands the 256 words to
 * applyIdentifyGeometry, which picks LBA or CHS first and translates the cylinders and heads
 * afterwards. Nothing is kept between calls; results go into the caller's DiskInfo and highest.
 */
#include "disk/IdeSelection.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/ByteOrder.h"
#include "base/Text.h"

namespace salvor {

namespace {

// IDENTIFY words.
constexpr int ID_CYLINDERS = 1, ID_HEADS = 3, ID_SECTORS = 6;
constexpr int ID_CURRENT_VALID = 53, ID_CURRENT_HEADS = 55, ID_CURRENT_SECTORS = 56;
constexpr int ID_MULTIPLE = 59, ID_CAPACITY = 60, ID_MAJOR_VERSION = 80, ID_COMMAND_SET = 83;
constexpr int ID_CAPACITY48 = 100, ID_CAPACITY48_HIGH = 102;

constexpr uint16_t CURRENT_GEOMETRY_VALID = 0x0001;  // word 53
constexpr uint16_t MULTIPLE_VALID = 0x0100;          // word 59
constexpr uint16_t ATA4 = 0x0010;                    // word 80
constexpr uint16_t LBA48_SUPPORTED = 0x0400;         // word 83

// Below 2,147,483,647, so a size cut to this still fits the signed 32-bit sector numbers.
constexpr int32_t MAX_TOTAL_SECTORS = 2'048'000'000;
constexpr int64_t CHS_CYLINDER_LIMIT = 16000;
constexpr int64_t BIOS_CYLINDERS = 1024;
constexpr int64_t BIOS_LAST_CYLINDER = 1023;
constexpr int64_t TRANSLATED_HEADS[] = {32, 64, 128};
constexpr int64_t MOST_HEADS = 255;

uint16_t word(const IdentifyData& id, int n) { return readLe16(id.data(), 2 * n); }
int32_t doubleWord(const IdentifyData& id, int n) { return int32_t(readLe32(id.data(), 2 * n)); }

int32_t capacityOf(const IdentifyData& id) {
    int32_t capacity = doubleWord(id, ID_CAPACITY);
    if (word(id, ID_COMMAND_SET) & LBA48_SUPPORTED) {
        int32_t large = doubleWord(id, ID_CAPACITY48);
        // Only the low 32 bits are read as the size. A set top bit shows up as a negative number
        // and a nonzero word 102 means still more sectors, so both are cut to the maximum instead
        // of being taken as a small or negative size.
        if (large < 0 || large > MAX_TOTAL_SECTORS || word(id, ID_CAPACITY48_HIGH) != 0) large = MAX_TOTAL_SECTORS;
        capacity = large;
    }
    // A negative count is no size at all.
    return std::max(capacity, 0);
}

struct Translated {
    int64_t cylinders;
    int64_t heads;
};

/// The heads a BIOS gives a disk of more than 1024 cylinders, so that the
/// cylinders fit in 10 bits where they can.
Translated translate(int64_t cylinders, int64_t heads) {
    if (cylinders <= BIOS_CYLINDERS) return {cylinders, heads};
    int64_t tracks = cylinders * heads;
    // The first head count that brings the cylinders down to 1023 wins. 4096 cylinders of 16 heads
    // are 65536 tracks: 32 heads give 2048, 64 give 1024, still one too many, and 128 give 512.
    // 16383 of 16 fit none of them and become 1027 cylinders of 255 heads.
    for (int64_t k : TRANSLATED_HEADS) {
        if (tracks / k <= BIOS_LAST_CYLINDER) return {tracks / k, k};
    }
    return {tracks / MOST_HEADS, MOST_HEADS};
}

// Never 0: without the valid bit, or with a count of 0, it is 1. A word of 0110h gives 16.
int16_t multipleOf(const IdentifyData& id) {
    uint16_t w = word(id, ID_MULTIPLE);
    uint16_t count = w & 0xFF;
    return (w & MULTIPLE_VALID) && count != 0 ? int16_t(count) : int16_t(1);
}

void printLine(LineSink& out, std::string_view text) { out.printAndLog(std::string(text) + CRLF); }

}  // namespace

void applyIdentifyGeometry(const IdentifyData& id, DiskInfo& disk) {
    int64_t capacity = capacityOf(id);
    int64_t cylinders = word(id, ID_CYLINDERS), heads = word(id, ID_HEADS), sectors = word(id, ID_SECTORS);
    bool current = word(id, ID_CURRENT_VALID) & CURRENT_GEOMETRY_VALID;
    // The device's own geometry is kept apart from disk.heads, which the translation below may
    // raise to 255.
    disk.ideHeads = int16_t(word(id, current ? ID_CURRENT_HEADS : ID_HEADS));
    disk.ideSectors = int16_t(word(id, current ? ID_CURRENT_SECTORS : ID_SECTORS));
    disk.ideMultiple = multipleOf(id);
    disk.heads = int32_t(heads);
    disk.sectorsPerTrack = int32_t(sectors);
    if (heads == 0 || sectors == 0) {
        // Nothing can be divided by such a geometry.
        disk.cylinders = 0;
        disk.totalSectors = 0;
        disk.ideLba = false;
        return;
    }
    int64_t byCapacity = capacity / heads / sectors;
    int64_t total = 0;
    // With 16383 cylinders, 16 heads, 63 sectors and a capacity of 20,000,000, the capacity gives
    // 19841 cylinders, so LBA is chosen. Translation then makes 1244 cylinders of 255 heads, or
    // 19,984,860 sectors: the geometry can end before totalSectors does.
    if ((byCapacity > cylinders && cylinders > CHS_CYLINDER_LIMIT) || (word(id, ID_MAJOR_VERSION) & ATA4)) {
        cylinders = byCapacity;
        total = capacity;
        disk.ideLba = true;
    } else {
        total = cylinders * heads * sectors;
        disk.ideLba = false;
    }
    Translated logical = translate(cylinders, heads);
    disk.cylinders = int32_t(std::min<int64_t>(logical.cylinders, MAX_TOTAL_SECTORS));
    disk.heads = int32_t(logical.heads);
    // Sector numbers are 32-bit: a CHS geometry of 65535 of everything is cut
    // to what the reads can address.
    disk.totalSectors = int32_t(std::min<int64_t>(total, MAX_TOTAL_SECTORS));
}

void detectIdeGeometry(IdePath& ide, int16_t device, DiskInfo& disk) {
    std::optional<IdentifyData> identify = ide.ideIdentify(device);
    if (identify) {
        applyIdentifyGeometry(*identify, disk);
    } else {
        // Distinct from the 0 cylinders of a device that answered with an unusable geometry.
        disk.cylinders = -1;
    }
    disk.id = DiskId::ide(device);
}

bool checkIdeDisk(IdePath& ide, int16_t device, std::string_view windowsText, const Environment& env,
                  LineSink& out, int16_t& highest) {
    highest = 0;
    if (!windowsText.empty() && env.get("SURVEYOR") != "expert") {
        printLine(out, "The option can be used in DOS mode.");
        return false;
    }
    if (device <= LEGACY_IDE_DEVICES) {
        // The legacy positions always exist; whether a device answers there
        // is for the geometry check to find out.
        highest = LEGACY_IDE_DEVICES;
        return true;
    }
    IdePorts unused;
    // The search replaces highest with the device count, so the comparison below decides and the
    // port fields are not looked at.
    ide.idePortOp(highest, IdePortOperation::search, unused);
    if (highest >= device) return true;
    printLine(out, "Port not found.");
    return false;
}

}  // namespace salvor

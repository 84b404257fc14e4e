/*
 * Turns a candidate layout into text, once as a table line and once as a search command. Both take
 * their place, cluster size and root value from the same helpers, so the command asks for just
 * what the line above it shows.
 */
#include "app/LocateTable.h"

#include "base/NumberText.h"

namespace salvor {

namespace {

constexpr int32_t DATE_YEAR_BASE = 1980;

/// YYMMDD of a DOS date word, all six digits; 0 when there is no date.
std::string dateColumn(uint16_t date, int width) {
    if (date == 0) return formatNumberRight(0, width);
    // date word: bits 15..9 year-1980 | 8..5 month | 4..0 day
    int32_t year = (DATE_YEAR_BASE + (date >> 9)) % 100, month = date >> 5 & 0x0F, day = date & 0x1F;
    // Six digits keep the leading zeros: 0x2A65 holds year 21, month 3 and day 5, so 2001-03-05
    // becomes "010305".
    std::string digits = formatNumberZero(int64_t(year) * 10000 + month * 100 + day, 6);
    // The width must be at least 6, or the unsigned subtraction wraps around.
    return std::string(size_t(width) - digits.size(), ' ') + digits;
}

int32_t rootArgument(const LayoutCandidate& layout) {
    if (layout.smallFat32) return 0;  // the root entry count that lays the data out right after the FATs
    return layout.fat32() ? layout.rootCluster : layout.rootEntries;
}

}  // namespace

ChsPlace chsPlaceOf(int32_t absoluteSector, const DiskInfo& disk) {
    // With 16 heads and 63 sectors a cylinder has 1008 sectors, so sector 1071 is cylinder 1, head
    // 17 % 16 = 1, sector 0 + 1 = 1.
    const int64_t perTrack = disk.sectorsPerTrack, perCylinder = int64_t(disk.heads) * disk.sectorsPerTrack;
    // Without a geometry there is nothing to divide by. The result is then all zeros, and sector 0
    // tells it from a real place, whose sectors begin at 1.
    if (perTrack < 1 || perCylinder < 1) return {};
    return ChsPlace{int32_t(absoluteSector / perCylinder), int32_t(absoluteSector / perTrack % disk.heads),
                    int32_t(absoluteSector % perTrack + 1)};
}

// Sectors are 512 bytes, so 8 give 4 KB, and the integer division turns a single sector into 0.
int32_t clusterKBOf(int32_t sectorsPerCluster) { return sectorsPerCluster / 2; }

std::string certaintyMark(Certainty certainty) {
    switch (certainty) {
    case Certainty::confirmed: return {};
    case Certainty::tied: return " tied";
    case Certainty::unconfirmed: return " unconfirmed";
    }
    return {};
}

// The widths follow LOCATE_COLUMN_HEADS: 5, 4 and 3 fill the 12 characters of "-----FAT CHS", and
// the later ones each include the blank before their heading. Change a width and the heading
// together.
std::string layoutLine(const LayoutCandidate& layout, const DiskInfo& disk) {
    ChsPlace fat = chsPlaceOf(layout.fatStart, disk);
    std::string line;
    appendNumberRight(line, fat.cylinder, 5);
    appendNumberRight(line, fat.head, 4);
    appendNumberRight(line, fat.sector, 3);
    appendNumberRight(line, layout.fatSectors, 6);
    appendNumberRight(line, clusterKBOf(layout.sectorsPerCluster), 3);
    appendNumberRight(line, rootArgument(layout), 7);
    appendNumberRight(line, layout.equalFatSectors, 6);
    appendNumberRight(line, layout.differingFatSectors, 6);
    appendNumberRight(line, layout.fittingHeads, 6);
    appendNumberRight(line, layout.misfitHeads, 6);
    line += dateColumn(layout.newestDate, 7);
    appendNumberRight(line, layout.dataMB(), 7);
    line += certaintyMark(layout.certainty);
    if (layout.oneFatCopy) line += " one FAT copy";
    return line;
}

std::string searchCommand(const LayoutCandidate& layout, const DiskInfo& disk, const std::string& diskWord,
                          const std::string& geometrySetting) {
    ChsPlace fat = chsPlaceOf(layout.fatStart, disk);
    std::string command = geometrySetting + "salvor " + diskWord;
    // The search tells these numbers apart by position alone, so their order is fixed.
    for (int64_t n : {int64_t(fat.cylinder), int64_t(fat.head), int64_t(fat.sector), int64_t(layout.fatSectors),
                      int64_t(clusterKBOf(layout.sectorsPerCluster)), int64_t(rootArgument(layout))}) {
        command += ' ';
        command += std::to_string(n);
    }
    return command + " salv.txt";
}

}  // namespace salvor

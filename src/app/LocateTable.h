#pragma once
// The result of locate mode as the user reads it: one line per candidate
// layout in the columns of a partition search program's result line, and under
// each line the search command for it, ready to paste.

#include <array>
#include <cstdint>
#include <string>

#include "disk/DiskInfo.h"
#include "locate/LocateLayouts.h"

namespace salvor {

inline constexpr const char LOCATE_COLUMN_HEADS[] =
    "-----FAT CHS -Size Cl --Root -Good -Rep. Maybe --Bad YYMMDD DataMB";

/// What the columns and the marks mean, for the lines under the table.
inline constexpr std::array<const char*, 11> LOCATE_COLUMN_NOTES = {
    "FAT CHS: cylinder, head and sector where the first FAT copy begins.",
    "Size:  FAT size in sectors.  Cl: cluster size in KB, 0 for 512 bytes.",
    "Root:  root entries for FAT16, root cluster for FAT32; 0 for a small FAT32.",
    "Good:  FAT sectors whose two copies are equal.",
    "Rep.:  FAT sectors whose two copies differ.",
    "Maybe: directories found where the layout puts them.",
    "Bad:   directories in the data area that do not fit the layout.",
    "YYMMDD: the newest date in those directories.  DataMB: size of the data area.",
    "A line without a mark: directories or root files confirm its cluster size.",
    "tied: the directories fit other cluster sizes as well; each has its line.",
    "unconfirmed: no directory confirms this FAT; the rest of the line is a guess.",
};

/// The mark after the DataMB column: empty for a confirmed layout.
std::string certaintyMark(Certainty certainty);

/// The line under the search command of a FAT32 with a small FAT.
inline constexpr const char SMALL_FAT32_NOTE[] =
    "Root 0 searches this small FAT32; copy its lost directories with dir or tree.";

/// A sector as a search is given it: cylinder, head and sector (from 1) in
/// the disk's geometry, so that the search turns them back into that sector.
struct ChsPlace {
    int32_t cylinder = 0;
    int32_t head = 0;
    int32_t sector = 0;
};
ChsPlace chsPlaceOf(int32_t absoluteSector, const DiskInfo& disk);

/// The cluster size as a search takes it: KB, 0 for 512 bytes.
int32_t clusterKBOf(int32_t sectorsPerCluster);

/// The table line, without a line end: the certainty mark after the DataMB
/// column, then " one FAT copy" when the second copy was not found.
std::string layoutLine(const LayoutCandidate& layout, const DiskInfo& disk);

/// "salvor <disk> <cylinder> <head> <sector> <FAT size> <cluster KB> <root>
/// salv.txt" (root 0 for a FAT32 with a small FAT), led by geometrySetting ("SALVOR_GEOMETRY1=16,63 ") when the
/// disk's geometry comes from that setting.
std::string searchCommand(const LayoutCandidate& layout, const DiskInfo& disk, const std::string& diskWord,
                          const std::string& geometrySetting);

}  // namespace salvor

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

/// What the counting columns mean, for the lines under the table.
inline constexpr std::array<const char*, 4> LOCATE_COLUMN_NOTES = {
    "Good:  FAT sectors whose two copies are equal.",
    "Rep.:  FAT sectors whose two copies differ.",
    "Maybe: directories found where the layout puts them.",
    "Bad:   directories in the data area that do not fit the layout.",
};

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

/// The table line, without a line end; " one FAT copy" at its end when the
/// second copy was not found.
std::string layoutLine(const LayoutCandidate& layout, const DiskInfo& disk);

/// "salvor <disk> <cylinder> <head> <sector> <FAT size> <cluster KB> <root>
/// salv.txt", led by geometrySetting ("SALVOR_GEOMETRY1=16,63 ") when the
/// disk's geometry comes from that setting.
std::string searchCommand(const LayoutCandidate& layout, const DiskInfo& disk, const std::string& diskWord,
                          const std::string& geometrySetting);

}  // namespace salvor

#pragma once
// FATs that no directory head confirms: pairs of copies with nothing to vote
// for their data start, and FAT starts whose second copy may be gone.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "locate/LocateLayouts.h"
#include "locate/LocateRecords.h"

namespace salvor {

/// Pairs of FAT copies that no directory head confirms and whose FATs overlap
/// none of confirmed: unconfirmed, every cluster size open, the usual root for
/// FAT16. Their copies are still to be compared.
std::vector<LayoutCandidate> findFatsWithoutHeads(const LocateRecords& records, int64_t diskSectors,
                                                  const std::vector<LayoutCandidate>& confirmed);

/// FAT starts that may begin a FAT whose second copy is gone: outside the FATs
/// of known, and not one of many alike (a pattern). In sector order, at most most.
std::vector<FatStartRecord> loneFatStarts(const LocateRecords& records, const std::vector<LayoutCandidate>& known,
                                          size_t most);

}  // namespace salvor

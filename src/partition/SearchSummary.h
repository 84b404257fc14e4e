#pragma once
// The block of counts that ends a search: what the scan found, what the FAT
// itself says, and what was damaged or unreadable.

#include <cstdint>
#include <span>

namespace salvor {

struct RunContext;

/// What the FAT holds, counted over one whole copy of it.
struct FatStatistics {
    int32_t fatChainEnds = 0;  // entries marking the end of a chain
    int32_t fatLinks = 0;      // entries holding a next-cluster value
};

enum class SummaryForm {
    full,                   // after countFatEntries
    withoutFatStatistics,   // NOFAT
    damageOnly,             // the COPYFILES search
};

/// Counts the entries of one FAT sector; the first sector of the FAT skips
/// the two reserved entries.
void countFatSector(std::span<const uint8_t, 512> sector, bool fourByteEntries, bool firstSector,
                    FatStatistics& statistics);

/// Every sector of one FAT copy through readFatSector, whatever each read returned.
FatStatistics countFatEntries(RunContext& ctx);

/// Prints the summary in the given form, "Finished." and the log file report;
/// returns the exit status of the finished run.
int printSummary(RunContext& ctx, SummaryForm form, const FatStatistics& statistics);

}  // namespace salvor

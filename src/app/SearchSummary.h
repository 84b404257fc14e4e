#pragma once
// The block of counts that ends a search: what the scan found, what the FAT
// itself says, and what was damaged or unreadable.

#include <string_view>

#include "partition/FatStatistics.h"

namespace salvor {

struct RunContext;

enum class SummaryForm {
    full,                   // after countFatEntries
    withoutFatStatistics,   // NOFAT
    damageOnly,             // the COPYFILES search
};

/// Prints the summary in the given form, "Finished.", then screenBlock on the
/// screen only, and the log file report; returns the exit status of the
/// finished run.
int printSummary(RunContext& ctx, SummaryForm form, const FatStatistics& statistics,
                 std::string_view screenBlock = {});

}  // namespace salvor

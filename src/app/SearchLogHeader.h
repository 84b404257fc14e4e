#pragma once
// The labelled lines at the top of a search log file: written by every run,
// read back by a copy run so it works with the search's very assumptions.

#include <cstdint>
#include <optional>
#include <string>

#include "partition/PartitionLayout.h"
#include "platform/Platform.h"

namespace salvor {

struct RunContext;

/// Disk, FAT place, sizes, code page and the options of the run, through
/// printToAll. Needs the layout computed.
void writeSearchLogHeader(RunContext& ctx);
/// The assumed damage and fdisk lines, an empty line and the note on a
/// partition cut short by the end of the disk, through printToAll. Needs the
/// damage areas computed.
void writeDamageLines(RunContext& ctx);
/// The heads of the directory listing (one line with BRIEF, else two), through
/// printAndLog: the summary file has no listing.
void writeColumnHeads(RunContext& ctx);

/// What a header tells besides the layout.
struct SearchLogHeaderInfo {
    int16_t codePage = 0;  // 0 when the header names none
    std::string version;   // characters 17 to 20 of the banner line
    bool readFailed = false;  // the file could not be read: the layout is incomplete
};

/// Reads the first 100 lines into ctx.layout; the last of repeated lines wins,
/// and a field whose line is absent keeps its value.
SearchLogHeaderInfo readSearchLogHeader(RunContext& ctx, InputFile& file);
/// The same into any layout.
SearchLogHeaderInfo readSearchLogHeaderInto(PartitionLayout& layout, InputFile& file);

/// Refuses a log made with QAD or at another code page (the exit status), and
/// warns about another program version. Nothing when the copy may go on.
std::optional<int> checkSearchLogHeader(RunContext& ctx, const SearchLogHeaderInfo& info);

}  // namespace salvor

#pragma once
// Hints for the mistakes a first rescue tends to make: one line each, on the
// screen only, never in a log. The program's own messages and help texts stay
// as they are; a hint follows them, most of them once the run's own text is
// done.

#include <string>

#include "disk/DiskId.h"
#include "platform/Platform.h"

namespace salvor {

struct RunContext;

/// A hint in UTF-8, held until the run's own text is done; printHints shows them then.
void addHint(RunContext& ctx, const std::string& utf8);
void printHints(RunContext& ctx);

/// Right after the disk line of a BIOS disk that no SALVOR_DISK<n> names:
/// the search is about to read a whole disk of this machine.
void hintDiskSetting(RunContext& ctx, DiskId disk);

/// After a usage text: the word where the disk number goes names a host path.
void hintPathAsDisk(RunContext& ctx, const std::string& typedWord);

/// After "The file ... already exists." for a search log that holds the start
/// of a run that ended before its scan, and no directory.
void hintSearchLogWithoutSearch(RunContext& ctx, const std::string& logName, bool twinExists);

/// After a search's summary: nothing but the root was found.
void hintNothingFound(RunContext& ctx);

/// A copy run stopped by Esc.
void hintEscape(RunContext& ctx);

/// After "Error writing file.": which file and why.
void hintWriteFailure(RunContext& ctx, const std::string& hostPath, WriteFailure failure);

}  // namespace salvor

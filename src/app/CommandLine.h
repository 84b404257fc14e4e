#pragma once
// The command line's words: the keywords every mode shares into RunOptions,
// the search command into PartitionLayout, the copy command's form, the disk
// argument.

#include <string>
#include <string_view>

#include "app/RunOptions.h"
#include "disk/DiskId.h"
#include "partition/PartitionLayout.h"

namespace salvor {

/// True when the command text, without blanks around it, is exactly the word.
bool isWholeCommandLine(std::string_view commandText, std::string_view word);

/// Takes from options.words the keywords every mode shares: "DOS", "SALV" and
/// its value, "SUMMARY", the log file words, "BRIEF", "ERRNUM", "ALLOWTREE",
/// "MAX", "MIN", "NER", "PARTIAL", "NOSERIAL"; sets copyFamily from what is left. The
/// "SALV" file is not looked for here.
void takeSharedKeywords(RunOptions& options);

enum class CopyCommandCheck { valid, alternateUsage, tooManyClusters };
constexpr int MAX_COPY_CLUSTERS = 10;

/// Takes "DIR", or "TREE" with "+LOST" or "LOST", then checks that one to ten
/// directory cluster numbers are left.
CopyCommandCheck parseCopyCommand(RunOptions& options);

/// Takes the search-only keywords from options.words (whatever the outcome),
/// then true when the remaining seven or nine words form a search command;
/// layout and the COPYFILES directory are filled.
bool parseSearchCommand(RunOptions& options, PartitionLayout& layout);

/// BIOS disk 1 to 8 for "1" to "8", IDE device 1 to 16 for its code, else no disk.
DiskId parseDiskName(std::string argument);

}  // namespace salvor

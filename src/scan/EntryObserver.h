#pragma once
// Who hears of each entry that reaches its copy step while a directory is
// listed: copy mode answers with the entry's status words, or ends the run.
// The scan knows nothing of how files are written.

#include <cstdint>
#include <string>

#include "fat/DirEntry.h"

namespace salvor {

/// An entry's long name in both forms: the code-page copy form and the UTF-8
/// of its own UTF-16 units (empty when it has none).
struct EntryLongName {
    std::string codePage;
    std::string utf8;
};

/// One entry at its copy step: the chain as used, over count clusters.
struct CopyStepEntry {
    const DirEntry& entry;
    int32_t cluster;
    int32_t count;
    const EntryLongName& longName;
};

/// The answer for one entry. Its status words go onto the line as they are;
/// when the run must end, the line is finished there and message (when not
/// empty) follows on a line of its own.
struct EntryAnswer {
    bool endRun = false;
    std::string message;
};

class EntryObserver {
public:
    virtual ~EntryObserver() = default;
    /// Before a directory's entries. False, after its message, when the run must end.
    virtual bool beginDirectory() = 0;
    /// Appends the entry's status words to statusWords.
    virtual EntryAnswer onEntry(const CopyStepEntry& step, std::string& statusWords) = 0;
    /// After a directory's entries. False, after its message, when the run must end.
    virtual bool endDirectory() = 0;
};

}  // namespace salvor

#pragma once
// What a search finds, as records beside its text lines: for a reader that
// wants exact names and numbers instead of code-page columns. The engine
// reports to it only when one is given.

#include <cstdint>
#include <string_view>

#include "fat/DirEntry.h"

namespace salvor {

/// A section begins: its header and path lines are written.
struct SectionRecord {
    int32_t cluster = 0;
    bool root = false;
    bool fullPath = true;
    bool pathsWritten = true;         // false under QAD, which writes no path lines
    std::string_view shortPath;       // the short path line, code-page text
    std::string_view exactLongPath;   // the long path from the names' own UTF-16 units, UTF-8
    bool throughEntry = false;        // listed through the entry that names it, not found by the scan
    int32_t parentCluster = 0;        // then the section whose entry names it
};

/// One entry line was written.
struct EntryRecord {
    const DirEntry& entry;
    std::u16string_view longNameUnits;  // the entry's own long name, empty when it has none
    int32_t firstCluster = 0;           // as used, as the line shows it
    bool counted = false;               // the line has a cluster count
    int32_t clusterCount = 0;
    bool unadjustedChain = false;       // the "*" column
    std::string_view status;            // the status words as the line has them, code-page text
};

/// The section's last line was written.
struct SectionEnd {
    std::string_view endMessage;  // empty when the listing ended with its chain
    bool mayBeObsolete = false;
};

class SearchRecords {
public:
    virtual ~SearchRecords() = default;
    virtual void onSection(const SectionRecord& section) = 0;
    virtual void onEntry(const EntryRecord& entry) = 0;
    virtual void onSectionEnd(const SectionEnd& end) = 0;
};

}  // namespace salvor

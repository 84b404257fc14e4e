#pragma once
// The directories a copy run restores, and the times they get at its end:
// from the entry that names each in its parent, else from its "." entry.
// Set last, deepest first, because every file, log and directory made in a
// directory after it would change its time again.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/CopySections.h"

namespace salvor {

class DirectoryHandle;
class FileService;

class DirectoryTimes {
public:
    /// The dates and times a section's directory lines give.
    void noteSection(const SearchLogSection& section);
    /// The section's directory was restored at the host names below the
    /// start directory.
    void restored(const std::vector<std::string>& names, int32_t cluster);
    /// Sets the time of every restored directory whose time is known, the
    /// deepest first; a directory restored twice gets the time of the first.
    void apply(FileService& files, DirectoryHandle& start) const;

private:
    std::unordered_map<int32_t, DosStamp> named_;  // by first cluster, from the parent's line
    std::unordered_map<int32_t, DosStamp> dots_;   // by section cluster, from its "." line
    std::vector<std::pair<std::vector<std::string>, int32_t>> restored_;
};

}  // namespace salvor

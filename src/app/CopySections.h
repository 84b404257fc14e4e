#pragma once
// The directory sections of a search log as the copy run reads them, and
// which of them a request takes, into which target directory: by their path
// lines, or by their exact long paths when the search log's twin is used.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CopyForm.h"

namespace salvor {

class LineReader;

constexpr std::string_view SECTION_START = "Directory cluster:";

/// True for the line that starts a section.
bool startsSection(std::string_view line);
/// The cluster number of such a line (column 19 on, leading blanks allowed).
int32_t sectionCluster(std::string_view line);

/// The DOS date and time words of an entry.
struct DosStamp {
    uint16_t date = 0;
    uint16_t time = 0;
    bool operator==(const DosStamp&) const = default;
};

/// A directory line of the full form (not BRIEF): its first cluster, its
/// date and time, and whether it is the "." or ".." entry.
struct DirectoryLine {
    int32_t cluster = 0;
    DosStamp stamp;
    bool dot = false;
    bool dotDot = false;
};
/// Nothing for a line that is no such directory line.
std::optional<DirectoryLine> directoryLine(std::string_view line);

/// A directory named by a line of a section, and the date and time there.
struct NamedStamp {
    int32_t cluster = 0;
    DosStamp stamp;
};

struct SearchLogSection {
    int32_t cluster = 0;
    std::string path;  // the long path line with long names, else the short one
    bool hasErrNum = false;  // an entry with a wrong cluster count
    bool hasFiles = false;   // a file entry
    std::optional<DosStamp> dotStamp;  // of its "." line
    std::vector<NamedStamp> subdirectories;  // its other directory lines but ".."
};

/// Reads the rest of a section whose first line was startLine: its two path
/// lines and its body up to and including the first line without a blank, or
/// the end of the file. afterLine runs after every line read; false from it
/// stops the reading, and readSection returns false.
bool readSection(LineReader& reader, std::string_view startLine, bool longNames, SearchLogSection& section,
                 const std::function<bool()>& afterLine);

/// Whether the section belongs to a request whose directory has foundPath,
/// and its target below the start directory ("" for the start directory
/// itself); nothing when it does not belong.
std::optional<std::string> sectionTarget(CopyForm form, std::string_view foundPath, std::string_view sectionPath);

/// A path that names an unknown ancestor ("?" and its cluster): the
/// directory's way up to the root was not found.
bool isLost(std::string_view path);

/// A section's exact long path from the twin, and whether it is lost (its
/// path does not reach the root), which the twin records as such.
struct ExactSectionPath {
    std::string_view path;
    bool lost = false;
};

/// The same choice on exact long paths, where names the code page lacks
/// still tell directories apart: DIR takes the sections whose path is the
/// found one; TREE those below it, or every full-path (+LOST: also every
/// lost, LOST: only the lost) section when the found path is the root.
bool takesExactSection(CopyForm form, std::string_view foundPath, const ExactSectionPath& section);

}  // namespace salvor

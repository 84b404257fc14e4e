/*
 * Reads a search log back from its text: marker words and fixed columns tell sections, entries and
 * time stamps apart, and a section's path decides whether a request takes it. A line must be known
 * as a section start before its cluster or the body after it is read. The choice by path comes in
 * two forms, one on printed path lines, where a "?" marks a lost directory, and one on exact
 * paths, which carry a flag for that. No state is kept between calls; the reader's position is
 * what moves.
 */
#include "app/CopySections.h"

#include "app/LineReader.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr std::string_view ROOT_PATH = "\\";

/// The path is the directory's own or lies below it; paths end in "\", but
/// one without it still needs the separator, so "A" holds no "AB\".
bool withinDirectory(std::string_view path, std::string_view directory) {
    if (path == directory) return true;
    // An empty directory holds nothing but the equally empty path accepted above; without this
    // test it would be a prefix of every path, and back() needs a character.
    if (directory.empty() || path.substr(0, directory.size()) != directory) return false;
    return directory.back() == '\\' || (path.size() > directory.size() && path[directory.size()] == '\\');
}

}  // namespace

bool isLost(std::string_view path) { return path.find('?') != std::string_view::npos; }

bool startsSection(std::string_view line) { return line.substr(0, SECTION_START.size()) == SECTION_START; }

// The line must have passed startsSection: substr throws when the line is shorter than the
// 18-character marker.
int32_t sectionCluster(std::string_view line) { return leadingInteger(line.substr(SECTION_START.size())); }

namespace {

constexpr std::string_view DIRECTORY_FIELD = "      <DIR>  ";
// Columns of the full entry line: name and extension, size or kind, date, time, cluster.
constexpr size_t KIND_AT = 12, DATE_AT = 25, TIME_AT = 37, CLUSTER_AT = 45, CLUSTER_WIDTH = 8;

/// The decimal number of count digits at text[at], or -1.
int digitsAt(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<DirectoryLine> directoryLine(std::string_view line) {
    // The length test must come first, because digitsAt indexes the text unchecked. The last
    // column read is 52, so 53 characters are enough.
    if (line.size() < CLUSTER_AT + CLUSTER_WIDTH || line.substr(KIND_AT, DIRECTORY_FIELD.size()) != DIRECTORY_FIELD) {
        return std::nullopt;
    }
    // "MM-DD-YYYY  HH.MM.SS", as the listing writes the words back.
    const int month = digitsAt(line, DATE_AT, 2), day = digitsAt(line, DATE_AT + 3, 2),
              year = digitsAt(line, DATE_AT + 6, 4);
    const int hours = digitsAt(line, TIME_AT, 2), minutes = digitsAt(line, TIME_AT + 3, 2),
              seconds = digitsAt(line, TIME_AT + 6, 2);
    if (month < 0 || day < 0 || year < 1980 || hours < 0 || minutes < 0 || seconds < 0) return std::nullopt;
    DirectoryLine entry;
    entry.cluster = leadingInteger(line.substr(CLUSTER_AT, CLUSTER_WIDTH));
    // Packs the DOS words: 03-07-1995 gives 15 << 9 | 3 << 5 | 7 = 7783, and 14.30.21 gives 14 <<
    // 11 | 30 << 5 | 10 = 29642. Seconds are kept in steps of two, so 21 comes back as 20.
    entry.stamp.date = uint16_t((year - 1980) << 9 | month << 5 | day);
    entry.stamp.time = uint16_t(hours << 11 | minutes << 5 | seconds / 2);
    // Comparing the whole 12-column name field keeps ".." from passing as ".".
    entry.dot = line.substr(0, 12) == ".           ";
    entry.dotDot = line.substr(0, 12) == "..          ";
    return entry;
}

bool readSection(LineReader& reader, std::string_view startLine, bool longNames, SearchLogSection& section,
                 const std::function<bool()>& afterLine) {
    section = SearchLogSection{};
    section.cluster = sectionCluster(startLine);
    std::string line;
    if (reader.next(line)) {
        if (!afterLine()) return false;
        section.path = line;
    }
    // With long names the second path line replaces the first; if the log ends before it, the
    // first one stays. Without them the line is still read, so that it is not taken for an entry.
    if (reader.next(line)) {
        if (!afterLine()) return false;
        if (longNames) section.path = line;
    }
    while (reader.next(line)) {
        if (!afterLine()) return false;
        if (line.find(' ') == std::string::npos) break;  // the empty line before the next section
        // A line with "Err Num" sets hasErrNum alone, so hasFiles stays false when no other file
        // line follows.
        if (line.find("Err Num") != std::string::npos) {
            section.hasErrNum = true;
        } else if (line.find('-') != std::string::npos && line.find('<') == std::string::npos) {
            section.hasFiles = true;  // directory and volume lines carry "<"
        }
        if (std::optional<DirectoryLine> directory = directoryLine(line)) {
            if (directory->dot) {
                // Only the first "." line counts; a later one does not overwrite its stamp.
                if (!section.dotStamp) section.dotStamp = directory->stamp;
            } else if (!directory->dotDot) {
                section.subdirectories.push_back({directory->cluster, directory->stamp});
            }
        }
    }
    return true;
}

// An empty text and nothing differ here: "" takes the section into the start directory itself,
// nothing leaves it out.
std::optional<std::string> sectionTarget(CopyForm form, std::string_view foundPath, std::string_view sectionPath) {
    const bool foundIsRoot = foundPath == ROOT_PATH;
    if (form == CopyForm::directory) {
        if (foundIsRoot) return sectionPath == ROOT_PATH ? std::optional<std::string>("") : std::nullopt;
        if (sectionPath == foundPath) return std::string(sectionPath);
        return std::nullopt;
    }
    if (foundIsRoot) {
        if (!isLost(sectionPath)) {
            if (!takesDirectoriesNotLost(form)) return std::nullopt;
            return sectionPath == ROOT_PATH ? std::string() : std::string(sectionPath);
        }
        if (takesLostDirectories(form)) return std::string(sectionPath);
        return std::nullopt;
    }
    // A plain prefix test, which relies on the found path ending in "\": "DOCS\" takes "DOCS\OLD\"
    // but not "DOCS2\".
    if (sectionPath.substr(0, foundPath.size()) == foundPath) return std::string(sectionPath);
    return std::nullopt;
}

// For a tree below any directory but the root the lost flag is not consulted; the path alone
// decides.
bool takesExactSection(CopyForm form, std::string_view foundPath, const ExactSectionPath& section) {
    if (form == CopyForm::directory) return section.path == foundPath;
    if (foundPath == ROOT_PATH) return section.lost ? takesLostDirectories(form) : takesDirectoriesNotLost(form);
    return withinDirectory(section.path, foundPath);
}

}  // namespace salvor

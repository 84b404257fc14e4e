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
    if (directory.empty() || path.substr(0, directory.size()) != directory) return false;
    return directory.back() == '\\' || (path.size() > directory.size() && path[directory.size()] == '\\');
}

}  // namespace

bool isLost(std::string_view path) { return path.find('?') != std::string_view::npos; }

bool startsSection(std::string_view line) { return line.substr(0, SECTION_START.size()) == SECTION_START; }

int32_t sectionCluster(std::string_view line) { return leadingInteger(line.substr(SECTION_START.size())); }

bool readSection(LineReader& reader, std::string_view startLine, bool longNames, SearchLogSection& section,
                 const std::function<bool()>& afterLine) {
    section = SearchLogSection{};
    section.cluster = sectionCluster(startLine);
    std::string line;
    if (reader.next(line)) {
        if (!afterLine()) return false;
        section.path = line;
    }
    if (reader.next(line)) {
        if (!afterLine()) return false;
        if (longNames) section.path = line;
    }
    while (reader.next(line)) {
        if (!afterLine()) return false;
        if (line.find(' ') == std::string::npos) break;  // the empty line before the next section
        if (line.find("Err Num") != std::string::npos) {
            section.hasErrNum = true;
        } else if (line.find('-') != std::string::npos && line.find('<') == std::string::npos) {
            section.hasFiles = true;  // directory and volume lines carry "<"
        }
    }
    return true;
}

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
    if (sectionPath.substr(0, foundPath.size()) == foundPath) return std::string(sectionPath);
    return std::nullopt;
}

bool takesExactSection(CopyForm form, std::string_view foundPath, const ExactSectionPath& section) {
    if (form == CopyForm::directory) return section.path == foundPath;
    if (foundPath == ROOT_PATH) return section.lost ? takesLostDirectories(form) : takesDirectoriesNotLost(form);
    return withinDirectory(section.path, foundPath);
}

}  // namespace salvor

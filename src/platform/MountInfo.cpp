/*
 * Finds how a device is mounted by reading the mount table line by line until one parses and
 * carries the wanted device number. Each line is cut at blanks first and its names are decoded
 * afterwards, so a blank written as \040 cannot split a name.
 */
#include "platform/MountInfo.h"

#include "platform/BlockPlacement.h"

#include <fstream>
#include <vector>

namespace salvor {

namespace {

/// A machine has a few thousand mounts at most; a longer table is not read to its end.
constexpr int MAX_MOUNT_LINES = 100000;

std::vector<std::string_view> splitBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

/// The kernel writes blanks, tabs, newlines and backslashes in names as \ooo.
std::string unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs three octal digits after the backslash; anything else is copied as it stands. For
        // \040 the sum is 0 * 64 + 4 * 8 + 0 = 32, a blank.
        if (text[i] == '\\' && i + 3 < text.size() && isOctalDigit(text[i + 1]) && isOctalDigit(text[i + 2]) &&
            isOctalDigit(text[i + 3])) {
            out.push_back(char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

// id parent major:minor root mount-point options [optional fields...] - type source super-options
std::optional<MountEntry> parseMountInfoLine(std::string_view line) {
    std::vector<std::string_view> fields = splitBlanks(line);
    constexpr size_t MOUNT_POINT = 4, FIRST_OPTIONAL = 6;
    // The shortest line has no optional fields: six fixed ones, the dash, type and source make
    // nine.
    if (fields.size() < FIRST_OPTIONAL + 3) return std::nullopt;
    std::optional<DeviceNumber> device = parseDeviceNumber(fields[2]);
    if (!device) return std::nullopt;
    size_t separator = FIRST_OPTIONAL;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // Also catches a line without a dash, where separator has reached fields.size().
    if (separator + 2 >= fields.size()) return std::nullopt;
    return MountEntry{*device, unescape(fields[MOUNT_POINT]), unescape(fields[separator + 1]),
                      unescape(fields[separator + 2])};
}

std::optional<MountEntry> findMount(const std::string& mountInfoPath, DeviceNumber device) {
    std::ifstream table(mountInfoPath);
    std::string line;
    // A file that did not open fails the first getline, so the result is empty.
    for (int read = 0; read < MAX_MOUNT_LINES && std::getline(table, line); ++read) {
        std::optional<MountEntry> entry = parseMountInfoLine(line);
        if (entry && entry->device == device) return entry;
    }
    return std::nullopt;
}

bool isFatFileSystemType(std::string_view fsType) { return fsType == "vfat" || fsType == "msdos"; }

}  // namespace salvor

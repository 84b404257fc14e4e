#pragma once
// The names a directory stream holds, for the look-ups of a path and of a
// directory held open alike.

#include <dirent.h>

#include <optional>
#include <string>
#include <vector>

namespace salvor {

/// Every name of the stream except "." and "..", in directory order; the
/// stream is closed. Nothing when there is no stream.
inline std::optional<std::vector<std::string>> readDirectoryNames(DIR* dir) {
    if (dir == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

}  // namespace salvor

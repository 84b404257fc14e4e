#include "copy/FileService.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "copy/HostNames.h"
#include "platform/LocalTime.h"

namespace salvor {

namespace {

constexpr size_t SHORT_NAME_CHARACTERS = 12;

/// Characters, not bytes: a UTF-8 name counts each character once.
size_t characterCount(std::string_view utf8) {
    size_t count = 0;
    for (unsigned char c : utf8) count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

}  // namespace

std::unique_ptr<DirectoryHandle> FileService::enterDirectory(DirectoryHandle& dir, const std::string& name) {
    if (!hostNameAllowed(name)) return nullptr;
    dir.makeDirectory(name);  // an existing directory is normal
    return dir.openDirectory(name);
}

FoundFile FileService::findFirst(const DirectoryHandle& dir, const std::string& name) const {
    FoundFile result;
    if (!hostNameAllowed(name)) return result;
    const EntryKind kind = dir.kind(name);
    if (kind != EntryKind::file && kind != EntryKind::link) return result;
    result.found = true;
    result.longName = dir.find(name).value_or(name);
    if (characterCount(result.longName) <= SHORT_NAME_CHARACTERS) result.shortName = result.longName;
    return result;
}

NewFile FileService::createNewFile(DirectoryHandle& dir, const std::string& name) {
    if (!hostNameAllowed(name)) return {};
    return dir.createNew(name);
}

bool FileService::deleteFile(DirectoryHandle& dir, const std::string& name) {
    return hostNameAllowed(name) && dir.remove(name);
}

void FileService::setTimeStamp(DirectoryHandle& dir, const std::string& name, uint16_t date, uint16_t time) {
    // date: bits 15..9 year-1980 | 8..5 month | 4..0 day
    // time: bits 15..11 hour | 10..5 minute | 4..0 seconds / 2
    std::optional<int64_t> seconds = localTimeToSeconds(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                                                        time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    if (seconds && hostNameAllowed(name)) dir.setModificationTime(name, *seconds);
}

std::optional<bool> FileService::holdsNoFiles(const DirectoryHandle& dir) const {
    std::optional<std::vector<std::string>> names = dir.list();
    if (!names) return std::nullopt;
    // A link to a directory passes as one, as it did before the copy held
    // its directories open; it is never entered all the same.
    for (const std::string& name : *names) {
        if (dir.followedKind(name) != EntryKind::directory) return false;
    }
    return true;
}

std::optional<bool> FileService::holdsNoFiles(const std::string& directory,
                                              const std::vector<std::string>& notCounted) const {
    std::optional<std::vector<std::string>> names = files_.list(directory);
    if (!names) return std::nullopt;
    for (const std::string& name : *names) {
        const std::string path = directory + "/" + name;
        if (std::find(notCounted.begin(), notCounted.end(), files_.resolve(path)) != notCounted.end()) continue;
        if (files_.kind(path) != EntryKind::directory) return false;
    }
    return true;
}

}  // namespace salvor

#pragma once
// Files and directories of the working drive on a POSIX host. Look-ups fall
// back to a case-insensitive ASCII match per path component, as on DOS, so
// salv.txt is found whatever its case on a case-sensitive file system.

#include <optional>
#include <string>

#include "platform/Platform.h"

namespace salvor {

class PosixFileSystem : public FileSystem {
public:
    EntryKind kind(const std::string& path) const override;
    std::string resolve(const std::string& path) const override;
    std::unique_ptr<InputFile> openRead(const std::string& path) override;
    /// Also fails when a name differing only in ASCII case exists.
    std::unique_ptr<OutputFile> createNew(const std::string& path) override;
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override;
    /// Sorted by bytes, so runs do not depend on the order of the directory.
    std::optional<std::vector<std::string>> list(const std::string& path) const override;
    std::optional<std::string> currentDirectory() const override;
    std::optional<std::string> currentMountPoint() const override;
    std::unique_ptr<DirectoryHandle> openDirectory(const std::string& path) override;
};

/// The topmost directory above an absolute path that lies on the same device:
/// the mount point holding it. Nothing when the path cannot be examined.
std::optional<std::string> mountPointOf(const std::string& absolutePath);

}  // namespace salvor

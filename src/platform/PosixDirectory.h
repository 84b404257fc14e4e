#pragma once
// A directory of the working drive held open by its descriptor: every name
// is made, opened and entered relative to it with no symbolic link followed,
// so a link planted in the tree being written cannot lead the writes out of it.

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace salvor {

class PosixDirectory : public DirectoryHandle {
public:
    /// The directory a path names (links on the way followed); null when it
    /// cannot be opened.
    static std::unique_ptr<PosixDirectory> open(const std::string& path);

    explicit PosixDirectory(int fd) : fd_(fd) {}
    ~PosixDirectory() override;
    PosixDirectory(const PosixDirectory&) = delete;
    PosixDirectory& operator=(const PosixDirectory&) = delete;

    std::optional<std::string> find(const std::string& name) const override;
    EntryKind kind(const std::string& name) const override;
    EntryKind followedKind(const std::string& name) const override;
    std::optional<std::vector<std::string>> list() const override;
    std::unique_ptr<DirectoryHandle> openDirectory(const std::string& name) const override;
    bool makeDirectory(const std::string& name) override;
    NewFile createNew(const std::string& name) override;
    NewFile createOwn(const std::string& name) override;
    bool remove(const std::string& name) override;
    bool setModificationTime(const std::string& name, int64_t seconds) override;
    RenameResult renameNoReplace(const std::string& from, const std::string& to) override;
    /// An advisory lock on the directory (flock): shared while in use,
    /// exclusive while this process has it alone.
    bool takeAlone() override;
    void share() override;
    bool syncFileSystem() override;

private:
    std::optional<std::vector<std::string>> readNames() const;

    int fd_;
};

}  // namespace salvor

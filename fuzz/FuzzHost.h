#pragma once
// Host services held in memory for the fuzz targets: no disk, no file and no
// terminal of the machine is ever touched.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/Fakes.h"
#include "support/MemoryLogFiles.h"
#include "testing/MemoryHostDisks.h"

namespace salvor::fuzz {

/// A current directory in memory: new files are created there and can be
/// appended to, nothing else exists.
class MemoryFileSystem : public test::NoFiles {
public:
    std::map<std::string, std::shared_ptr<test::WrittenFile>> written;

    EntryKind kind(const std::string& path) const override {
        return written.count(path) ? EntryKind::file : EntryKind::missing;
    }
    std::unique_ptr<OutputFile> createNew(const std::string& path) override {
        if (written.count(path)) return nullptr;
        auto state = std::make_shared<test::WrittenFile>();
        written[path] = state;
        return std::make_unique<test::MemoryOutputFile>(state);
    }
    std::unique_ptr<OutputFile> openAppend(const std::string& path) override {
        auto it = written.find(path);
        if (it == written.end()) return nullptr;
        return std::make_unique<test::MemoryOutputFile>(it->second);
    }
    std::optional<std::vector<std::string>> list(const std::string&) const override {
        return std::vector<std::string>{};
    }
    std::optional<std::string> currentDirectory() const override { return "/work"; }
    std::optional<std::string> currentMountPoint() const override { return "/"; }
};

}  // namespace salvor::fuzz

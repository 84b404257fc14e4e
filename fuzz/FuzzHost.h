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

/// A disk image in memory behind the block device interface.
class MemoryBlockDevice : public BlockDevice {
public:
    explicit MemoryBlockDevice(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        if (offset < 0 || uint64_t(offset) + out.size() > bytes_.size()) return false;
        std::copy_n(bytes_.begin() + offset, out.size(), out.begin());
        return true;
    }
    int64_t size() const override { return int64_t(bytes_.size()); }
    bool isRegularFile() const override { return true; }  // read through the image block cache

private:
    std::vector<uint8_t> bytes_;
};

/// BIOS disk 1 is the image; there are no others.
class MemoryHostDisks : public HostDisks {
public:
    explicit MemoryHostDisks(std::vector<uint8_t> image) : image_(std::move(image)) {}
    HostDiskOpen open(int n) override {
        HostDiskOpen result;
        result.path = "memory" + std::to_string(n);
        if (n != 1 || image_.empty()) {
            result.reason = "not present";
            return result;
        }
        result.device = std::make_unique<MemoryBlockDevice>(std::move(image_));
        image_.clear();
        return result;
    }

private:
    std::vector<uint8_t> image_;
};

}  // namespace salvor::fuzz

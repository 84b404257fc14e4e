#pragma once
// A host disk opened read-only: a regular file (a disk image) or a block device.

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace salvor {

class PosixBlockDevice : public BlockDevice {
public:
    /// Opens the path read-only. Null when it is not a regular file or block
    /// device of at least one sector; reason then says why ("No such file or
    /// directory", "is a directory", "is empty", ...).
    static std::unique_ptr<PosixBlockDevice> open(const std::string& path, std::string& reason);
    ~PosixBlockDevice() override;
    PosixBlockDevice(const PosixBlockDevice&) = delete;
    PosixBlockDevice& operator=(const PosixBlockDevice&) = delete;

    bool readAt(int64_t offset, std::span<uint8_t> out) override;
    int64_t size() const override { return size_; }
    bool isRegularFile() const override { return regular_; }
    // pread keeps no file position, so two threads may read at once.
    bool allowsConcurrentReads() const override { return true; }

private:
    PosixBlockDevice(int fd, int64_t size, bool regular) : fd_(fd), size_(size), regular_(regular) {}
    int fd_;
    int64_t size_;
    bool regular_;
};

}  // namespace salvor

#pragma once
// A file whose chosen bytes cannot be read, for the tests of a failing disk:
// a FUSE file system of one file, "disk.img", served on a thread of the test
// from an image file, in which every read that touches a chosen range fails
// with EIO, as a disk's bad sectors do. A loop device over it is a failing
// block device. Only as root where /dev/fuse and the kernel's fuse work.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace salvor::test {

class FailingFuseFile {
public:
    /// Mounts on mountPoint (an empty directory) a file with the image's
    /// bytes; reads that touch one of the byte ranges [first, end) fail.
    /// Nothing on failure, with the reason in error.
    static std::unique_ptr<FailingFuseFile> mount(const std::string& image, const std::string& mountPoint,
                                                  std::vector<std::pair<int64_t, int64_t>> failing,
                                                  std::string& error);
    /// Unmounts and stops the thread.
    ~FailingFuseFile();
    FailingFuseFile(const FailingFuseFile&) = delete;
    FailingFuseFile& operator=(const FailingFuseFile&) = delete;

    /// The file's path below the mount point.
    const std::string& path() const { return path_; }
    /// Reads that failed so far.
    int failedReads() const { return failedReads_; }

private:
    FailingFuseFile() = default;
    void serve();
    /// One request of the kernel answered; false when the connection is gone.
    bool answer(const uint8_t* request, size_t length);
    void reply(uint64_t unique, int error, const void* payload = nullptr, size_t size = 0);
    bool failsAt(uint64_t offset, uint64_t size) const;

    int fuse_ = -1;   // /dev/fuse
    int image_ = -1;  // the bytes served
    int64_t size_ = 0;
    std::string mountPoint_;
    std::string path_;
    std::vector<std::pair<int64_t, int64_t>> failing_;
    std::atomic<int> failedReads_{0};
    std::atomic<bool> stopping_{false};
    std::thread server_;
};

}  // namespace salvor::test

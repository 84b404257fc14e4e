#pragma once
// Real loop devices for the few tests that need the kernel's own view of a
// mounted file system: a loop device over a stretch of an image file, a fresh
// file system on it, mounted on a directory. Only where the test runs as root
// and the tools work; everything is undone in every case.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace salvor::test {

/// Why loop devices cannot be used here, for the skip message; empty when
/// they can (root, and losetup, mkfs.ext4 and mount work on a scratch image).
/// Tried once per test program.
const std::string& loopDevicesUnavailable();

/// A read-only loop device over a whole file, detached by the destructor.
class LoopDevice {
public:
    /// Nothing on failure, with losetup's output in error.
    static std::unique_ptr<LoopDevice> attach(const std::string& file, std::string& error);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& path() const { return path_; }

private:
    explicit LoopDevice(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

class LoopMount {
public:
    /// A loop device over size bytes of the image from offset on, mkfs (a tool
    /// and its options, the device is added last) run on it, mounted on
    /// mountPoint. Nothing on failure, with the tools' output in error, and
    /// nothing left behind.
    static std::unique_ptr<LoopMount> create(const std::string& image, int64_t offset, int64_t size,
                                             const std::vector<std::string>& mkfs, const std::string& mountPoint,
                                             std::string& error);
    /// A loop device over size bytes of the image from offset on, with nothing
    /// made on it or mounted: a disk given as a block device.
    static std::unique_ptr<LoopMount> attach(const std::string& image, int64_t offset, int64_t size,
                                             std::string& error);
    /// Unmounts and detaches.
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    const std::string& device() const { return device_; }

private:
    LoopMount(std::string device, std::string mountPoint) : device_(std::move(device)), mountPoint_(std::move(mountPoint)) {}
    std::string device_;
    std::string mountPoint_;  // empty while not mounted
};

/// True when the running kernel lists the file system type in /proc/filesystems.
bool kernelMounts(const std::string& fsType);

/// The tool's path in the system directories (root's PATH is not always set
/// in a test's environment); the name itself when it is in none of them.
std::string systemTool(const std::string& name);

}  // namespace salvor::test

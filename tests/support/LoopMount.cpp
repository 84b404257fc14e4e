/*
 * Runs losetup, mkfs and mount as child processes to put a stretch of an image file behind a loop
 * device and, in create, mount a fresh file system made on it. The owner object exists as soon as
 * the device does, and its destructor undoes only what has been reached, so later steps can simply
 * return on failure. The availability check goes through create itself, so it exercises the same
 * tools that the tests need.
 */
#include "support/LoopMount.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/ChildProcess.h"
#include "support/MkfsImage.h"

namespace salvor::test {

namespace {

// The limit of 60 seconds is set for each tool, so create, which runs three, may take longer in
// total.
ChildResult run(const std::vector<std::string>& argv) {
    ChildOptions options;
    options.timeout = std::chrono::seconds(60);
    return runChild(argv, options);
}

bool succeeded(const ChildResult& result) { return result.started && result.exitStatus == 0; }

std::string describe(const std::vector<std::string>& argv, const ChildResult& result) {
    std::string line;
    for (const std::string& word : argv) line += (line.empty() ? "" : " ") + word;
    return line + ": " + (result.started ? result.output : std::string("could not be started"));
}

/// losetup --show prints the device it set up.
std::string loopDeviceIn(const std::string& output) {
    // Text before the device name is skipped and the line end is cut off: "/dev/loop7\n" gives
    // "/dev/loop7". An error message may name a device too, so callers also check the exit status.
    size_t at = output.find("/dev/loop");
    if (at == std::string::npos) return {};
    size_t end = output.find_first_of("\r\n", at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The result is dropped because the destructors calling this cannot report it.
void detach(const std::string& device) { run({systemTool("losetup"), "-d", device}); }

std::string probe() {
    if (::geteuid() != 0) return "not running as root";
    // Declared before the mount, so it is destroyed after it: the file system is unmounted before
    // its directory is removed.
    ScratchDirectory scratch("salvor-loop-probe");
    std::string image = scratch / "probe.img", mountPoint = scratch / "mnt";
    std::error_code error;
    std::filesystem::create_directory(mountPoint, error);
    { std::ofstream create(image, std::ios::binary); }
    std::filesystem::resize_file(image, 4 << 20, error);
    if (error) return "no scratch image: " + error.message();
    std::string why;
    std::unique_ptr<LoopMount> mount = LoopMount::create(image, 0, 4 << 20, {systemTool("mkfs.ext4"), "-q", "-F"},
                                                         mountPoint, why);
    return mount ? std::string() : why;
}

}  // namespace

std::string systemTool(const std::string& name) {
    for (const char* directory : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::string path = directory + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return name;
}

bool kernelMounts(const std::string& fsType) {
    std::ifstream table("/proc/filesystems");
    std::string line;
    // The tab is at 5 in "nodev\tsysfs", so the name starts at 6; without a tab, npos + 1 wraps to
    // 0 and the whole line is compared.
    while (std::getline(table, line)) {
        // "nodev\tsysfs" or "\text4"
        if (line.substr(line.find('\t') + 1) == fsType) return true;
    }
    return false;
}

const std::string& loopDevicesUnavailable() {
    // A function-local static runs the probe on the first call only; later calls return the same
    // string.
    static const std::string reason = probe();
    return reason;
}

std::unique_ptr<LoopMount> LoopMount::attach(const std::string& image, int64_t offset, int64_t size,
                                             std::string& error) {
    std::vector<std::string> setup = {systemTool("losetup"), "--find",          "--show", "--offset",
                                      std::to_string(offset), "--sizelimit", std::to_string(size), image};
    ChildResult attached = run(setup);
    std::string device = loopDeviceIn(attached.output);
    // Success without a device name also counts as failure, as there would be nothing to format,
    // mount or detach.
    if (!succeeded(attached) || device.empty()) {
        error = describe(setup, attached);
        return nullptr;
    }
    // The empty mount point makes the destructor skip umount and only detach.
    return std::unique_ptr<LoopMount>(new LoopMount(device, {}));
}

std::unique_ptr<LoopMount> LoopMount::create(const std::string& image, int64_t offset, int64_t size,
                                             const std::vector<std::string>& mkfs, const std::string& mountPoint,
                                             std::string& error) {
    std::unique_ptr<LoopMount> loop = attach(image, offset, size, error);
    if (!loop) return nullptr;
    const std::string& device = loop->device();
    std::vector<std::string> format = mkfs;
    format.push_back(device);
    ChildResult formatted = run(format);
    if (!succeeded(formatted)) {
        error = describe(format, formatted);
        return nullptr;
    }
    std::vector<std::string> mount = {systemTool("mount"), device, mountPoint};
    ChildResult mounted = run(mount);
    if (!succeeded(mounted)) {
        error = describe(mount, mounted);
        return nullptr;
    }
    // Set only once mount has succeeded, because the destructor takes a non-empty value as the
    // sign that there is something to unmount.
    loop->mountPoint_ = mountPoint;
    return loop;
}

std::unique_ptr<LoopDevice> LoopDevice::attach(const std::string& file, std::string& error) {
    const std::vector<std::string> setup = {systemTool("losetup"), "--find", "--show", "--read-only", file};
    ChildResult attached = run(setup);
    std::string device = loopDeviceIn(attached.output);
    if (!succeeded(attached) || device.empty()) {
        error = describe(setup, attached);
        return nullptr;
    }
    return std::unique_ptr<LoopDevice>(new LoopDevice(device));
}

LoopDevice::~LoopDevice() { detach(path_); }

LoopMount::~LoopMount() {
    if (!mountPoint_.empty() && !succeeded(run({systemTool("umount"), mountPoint_}))) {
        // Something still holds it: detached now, gone once it lets go.
        run({systemTool("umount"), "-l", mountPoint_});
    }
    // Comes after umount, since a mounted file system keeps the device in use.
    detach(device_);
}

}  // namespace salvor::test

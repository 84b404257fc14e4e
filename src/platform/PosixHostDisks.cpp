/*
 * Turns a disk number into a device path and opens that device. A variable set for the number
 * wins; otherwise the number picks, counting from 1, from the sorted names under the sysfs root.
 * Both open() and pathOf() go through resolve(), which signals failure by an empty path plus a
 * reason; open() hands the reason on and pathOf() drops it. The directory is listed afresh
 * whenever it is needed, so a number can move when devices come or go.
 */
#include "platform/PosixHostDisks.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "platform/PosixBlockDevice.h"

namespace salvor {

namespace {

/// A machine lists a few dozen block devices; more are not looked at.
constexpr size_t MAX_LISTED_DEVICES = 4096;

// Matched against the start of the name, so "sr" drops sr0, while mmcblk0 and sda begin with none
// of these.
constexpr std::array<std::string_view, 8> LEFT_OUT_PREFIXES = {"loop", "ram", "zram", "sr", "fd", "md", "nbd", "dm-"};

bool leftOut(std::string_view name) {
    for (std::string_view prefix : LEFT_OUT_PREFIXES) {
        if (name.starts_with(prefix)) return true;
    }
    // eMMC boot areas: mmcblk0boot0, mmcblk0boot1
    return name.starts_with("mmcblk") && name.find("boot") != std::string_view::npos;
}

/// The kernel lists a device whose name holds "/" (cciss/c0d0) with "!" instead.
std::string devicePath(std::string sysBlockName) {
    std::replace(sysBlockName.begin(), sysBlockName.end(), '!', '/');
    return sysBlockName;
}

}  // namespace

std::vector<std::string> PosixHostDisks::listWholeDisks(const std::string& sysBlockRoot) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(sysBlockRoot, error), end;
    // The error_code overloads keep a missing or unreadable root from throwing: the loop ends and
    // the names gathered so far are returned. Left-out devices count towards the limit too.
    for (size_t seen = 0; !error && it != end && seen < MAX_LISTED_DEVICES; it.increment(error), ++seen) {
        std::string name = it->path().filename().string();
        if (!leftOut(name)) names.push_back(std::move(name));
    }
    // Directory order is unspecified, and the position here becomes the disk's number. Byte order
    // puts sdaa between sda and sdb, so sdb is then disk 3.
    std::sort(names.begin(), names.end());
    return names;
}

std::string PosixHostDisks::resolve(int n, std::string& reason) const {
    std::string variable = "SALVOR_DISK" + std::to_string(n);
    std::optional<std::string> named = env_.get(variable);
    if (named && named->empty()) {
        // Set but empty names no disk: never the system's n-th disk instead.
        reason = variable + " is set but empty";
        return {};
    }
    if (named) return *named;
    std::vector<std::string> disks = listWholeDisks(sysBlockRoot_);
    // The test for n < 1 must come first: 0 would pass the size comparison and then index from -1.
    if (n < 1 || size_t(n) > disks.size()) {
        reason = variable + " is not set and " + sysBlockRoot_ + " lists " + std::to_string(disks.size()) +
                 (disks.size() == 1 ? " disk" : " disks");
        return {};
    }
    return devRoot_ + "/" + devicePath(disks[size_t(n - 1)]);
}

std::string PosixHostDisks::pathOf(int n) {
    std::string ignored;
    return resolve(n, ignored);
}

HostDiskOpen PosixHostDisks::open(int n) {
    HostDiskOpen result;
    result.path = resolve(n, result.reason);
    if (result.path.empty()) return result;
    result.device = PosixBlockDevice::open(result.path, result.reason);
    return result;
}

}  // namespace salvor

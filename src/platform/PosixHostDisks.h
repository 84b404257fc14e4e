#pragma once
// BIOS disk n on a Linux host: the path in SALVOR_DISK<n>, else the n-th whole
// disk the system lists under /sys/block.

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

class PosixHostDisks : public HostDisks {
public:
    /// The roots are injectable so that tests never see the machine's disks.
    explicit PosixHostDisks(const Environment& env, std::string sysBlockRoot = "/sys/block",
                            std::string devRoot = "/dev")
        : env_(env), sysBlockRoot_(std::move(sysBlockRoot)), devRoot_(std::move(devRoot)) {}

    HostDiskOpen open(int n) override;
    std::string pathOf(int n) override;

    /// The whole disks under the root, in byte order, without loop, RAM,
    /// optical, floppy, RAID, network, device-mapper and eMMC boot devices.
    static std::vector<std::string> listWholeDisks(const std::string& sysBlockRoot);

private:
    /// The path of disk n; empty, with the reason, when nothing names it.
    std::string resolve(int n, std::string& reason) const;

    const Environment& env_;
    std::string sysBlockRoot_;
    std::string devRoot_;
};

}  // namespace salvor

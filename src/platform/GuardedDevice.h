#pragma once
// A disk's device behind a list of the places where its reads failed. On a
// failing disk each failed read can cost a long time-out in the kernel, and a
// large read fails whole for one bad sector: so a read of more than one
// sector that comes within NEAR_BYTES of a listed failure is refused without
// reaching the device, and its caller reads the sectors it needs one by one.
// A block that failed is then never read whole again, and a bad area costs
// one failed large read (one per thread that was reading there) and the
// reads of its sectors.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>

#include "base/SectorSize.h"
#include "platform/Platform.h"

namespace salvor {

class GuardedDevice : public BlockDevice {
public:
    static constexpr int64_t NEAR_BYTES = int64_t(1) << 20;

    explicit GuardedDevice(BlockDevice& device) : device_(device) {}

    /// False on a failed read, and without a read for more than one sector
    /// near a listed failure. Any thread may call it where the device allows.
    bool readAt(int64_t offset, std::span<uint8_t> out) override;
    int64_t size() const override { return device_.size(); }
    bool isRegularFile() const override { return device_.isRegularFile(); }
    bool allowsConcurrentReads() const override { return device_.allowsConcurrentReads(); }

    /// Whether a listed failure lies within NEAR_BYTES of the length bytes at offset.
    bool nearFailure(int64_t offset, int64_t length) const;
    /// Bytes the device was asked for (refused reads not counted).
    int64_t bytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }

private:
    void listFailure(int64_t offset, int64_t length);

    BlockDevice& device_;
    std::atomic<bool> anyFailure_{false};  // spares a healthy disk the lock
    std::atomic<int64_t> bytesRead_{0};
    mutable std::mutex mutex_;
    std::map<int64_t, int64_t> failures_;  // start to end of each failed run, apart and not touching
};

}  // namespace salvor

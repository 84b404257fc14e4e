#pragma once
// Host disks held in memory: BIOS disk 1 is a byte vector, no other disk is
// there, and no disk or file of the machine is ever touched.

#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "testing/MemoryBlockDevice.h"

namespace salvor {

class MemoryHostDisks : public HostDisks {
public:
    explicit MemoryHostDisks(std::vector<uint8_t> image) : image_(std::move(image)) {}

    /// Disk 1 can be opened once: its bytes move into the device.
    HostDiskOpen open(int n) override {
        HostDiskOpen result;
        result.path = pathOf(n);
        if (n != 1 || image_.empty()) {
            result.reason = "not present";
            return result;
        }
        result.device = std::make_unique<MemoryBlockDevice>(std::move(image_));
        image_.clear();
        return result;
    }
    std::string pathOf(int n) override { return n == 1 ? "memory1" : ""; }

private:
    std::vector<uint8_t> image_;
};

}  // namespace salvor

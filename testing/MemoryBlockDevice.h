#pragma once
// A disk held in a byte vector, for the emulated hardware and the memory disks
// of tests, fuzz targets and benchmarks.

#include <algorithm>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

class MemoryBlockDevice : public BlockDevice {
public:
    explicit MemoryBlockDevice(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        if (offset < 0 || offset > size() || int64_t(out.size()) > size() - offset) return false;
        std::copy_n(bytes_.begin() + offset, out.size(), out.begin());
        return true;
    }
    int64_t size() const override { return int64_t(bytes_.size()); }
    bool isRegularFile() const override { return true; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace salvor

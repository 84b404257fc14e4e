#pragma once
// A disk image in memory for the host-side disk tests: sector s begins with
// the 64-bit number s, chosen sectors fail, and every read is recorded.

#include <cstring>
#include <vector>

#include "platform/Platform.h"

namespace salvor::test {

class RecordingDevice : public BlockDevice {
public:
    RecordingDevice(int64_t bytes, bool regular) : bytes_(size_t(bytes)), regular_(regular) {
        for (int64_t s = 0; s < bytes / 512; ++s) std::memcpy(&bytes_[size_t(s * 512)], &s, sizeof s);
    }
    struct Read {
        int64_t offset;
        size_t length;
    };
    std::vector<Read> reads;
    std::vector<int64_t> badSectors;

    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        reads.push_back({offset, out.size()});
        for (int64_t bad : badSectors) {
            if (bad * 512 < offset + int64_t(out.size()) && offset < (bad + 1) * 512) return false;
        }
        if (offset + int64_t(out.size()) > int64_t(bytes_.size())) return false;
        std::memcpy(out.data(), &bytes_[size_t(offset)], out.size());
        return true;
    }
    int64_t size() const override { return int64_t(bytes_.size()); }
    bool isRegularFile() const override { return regular_; }

private:
    std::vector<uint8_t> bytes_;
    bool regular_;
};

inline int64_t stamp(const uint8_t* sector) {
    int64_t s;
    std::memcpy(&s, sector, sizeof s);
    return s;
}

}  // namespace salvor::test

#pragma once
// Fixtures for the IDE tests: IDENTIFY word tables with only the words that
// matter set, and a disk of any size whose sectors carry their own number.

#include <cstring>
#include <memory>

#include "base/SectorSize.h"
#include "testing/EmulatedIdeController.h"
#include "support/Fakes.h"

namespace salvor::test {

/// The IDENTIFY words that disk selection reads.
struct IdentifySetup {
    uint16_t cylinders = 16383, heads = 16, sectors = 63;  // words 1, 3, 6
    uint32_t capacity = 0;                                  // words 60 and 61
    uint16_t majorVersion = 0;                              // word 80; bit 4: ATA-4
    bool lba48 = false;                                     // word 83 bit 10
    uint64_t capacity48 = 0;                                // words 100 to 103
    uint8_t multiple = 0;                                   // word 59: bit 8 and the count, when not 0
    bool currentGeometry = false;                           // word 53 bit 0, words 54 to 56
    uint16_t currentCylinders = 0, currentHeads = 0, currentSectors = 0;
};

inline IdentifyWords identifyWords(const IdentifySetup& s) {
    IdentifyWords w{};
    w[0] = 0x0040;  // fixed device
    w[1] = s.cylinders;
    w[3] = s.heads;
    w[6] = s.sectors;
    if (s.multiple != 0) w[59] = uint16_t(0x0100 | s.multiple);
    if (s.multiple != 0) w[47] = uint16_t(0x8000 | s.multiple);
    if (s.currentGeometry) {
        w[53] = 0x0001;
        w[54] = s.currentCylinders;
        w[55] = s.currentHeads;
        w[56] = s.currentSectors;
    }
    w[60] = uint16_t(s.capacity);
    w[61] = uint16_t(s.capacity >> 16);
    w[80] = s.majorVersion;
    if (s.lba48) {
        w[83] = 0x0400;
        for (int i = 0; i < 4; ++i) w[size_t(100 + i)] = uint16_t(s.capacity48 >> (16 * i));
    }
    return w;
}

inline std::array<uint8_t, SECTOR_SIZE> identifyBytes(const IdentifyWords& words) {
    std::array<uint8_t, SECTOR_SIZE> bytes{};
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = uint8_t(words[i]);
        bytes[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    return bytes;
}

/// A disk of any size that takes no memory: sector s begins with the 64-bit
/// number s, the rest is zero.
class StampedDevice : public BlockDevice {
public:
    explicit StampedDevice(int64_t sectors) : sectors_(sectors) {}
    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        if (offset < 0 || offset % 512 != 0 || out.size() % 512 != 0) return false;
        if (offset / 512 + int64_t(out.size() / 512) > sectors_) return false;
        std::fill(out.begin(), out.end(), uint8_t(0));
        for (size_t at = 0; at < out.size(); at += 512) {
            int64_t s = offset / 512 + int64_t(at / 512);
            std::memcpy(out.data() + at, &s, sizeof s);
        }
        return true;
    }
    int64_t size() const override { return sectors_ * 512; }
    bool isRegularFile() const override { return true; }

private:
    int64_t sectors_;
};

inline int64_t sectorStamp(std::span<const uint8_t> buffer, size_t sectorIndex) {
    int64_t s;
    std::memcpy(&s, buffer.data() + sectorIndex * 512, sizeof s);
    return s;
}

/// A device serving a stamped disk of the given size.
inline EmulatedIdeDevice stampedDevice(const IdentifySetup& setup, int64_t sectors) {
    EmulatedIdeDevice device;
    device.identify = identifyWords(setup);
    device.image = std::make_unique<StampedDevice>(sectors);
    return device;
}

}  // namespace salvor::test

#pragma once
// The ports of a host that keeps them, for runs that never reach an IDE device.

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/Platform.h"

namespace salvor {

/// Port I/O on a host that keeps its ports: every acquire fails, so IDE device
/// codes are refused through the ordinary messages.
class NoPortIo : public PortIo {
public:
    bool acquire() override { return false; }
    uint8_t inByte(uint16_t) override { return 0xFF; }
    uint16_t inWord(uint16_t) override { return 0xFFFF; }
    void outByte(uint16_t, uint8_t) override {}
    void outWord(uint16_t, uint16_t) override {}
    void inWords(uint16_t, std::span<uint8_t> out) override { std::fill(out.begin(), out.end(), uint8_t(0xFF)); }
    uint8_t pciConfigByte(int, int) override { return 0xFF; }
};

}  // namespace salvor

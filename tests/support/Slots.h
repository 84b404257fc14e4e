#pragma once
// 32-byte directory slots built in tests: a short entry or one long-name piece.

#include <array>
#include <cstdint>
#include <string_view>

namespace salvor::test {

using Slot = std::array<uint8_t, 32>;

/// A short entry; name11 is the 8 name and 3 extension bytes, blank-padded by the caller.
Slot shortSlot(std::string_view name11, uint8_t attr, uint32_t cluster = 0, int32_t size = 0,
               uint16_t time = 0, uint16_t date = 0);

/// A long-name slot (attr 0x0F) holding up to 13 units; a shorter piece gets
/// the end mark 0 and then 0xFFFF filler, as on disk. checksum: that of the
/// short name the piece belongs to.
Slot longNameSlot(uint8_t sequence, std::u16string_view units, uint8_t checksum = 0);

/// The checksum long-name pieces carry for a short name of 11 bytes.
uint8_t checksumOf(std::string_view name11);

}  // namespace salvor::test

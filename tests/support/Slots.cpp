/*
 * Fills zeroed 32-byte slots field by field at the fixed FAT offsets, low byte first, so the
 * result does not depend on the host's byte order.
 */
#include "support/Slots.h"

namespace salvor::test {

namespace {

void putLe16(Slot& slot, int at, uint16_t value) {
    slot[at] = static_cast<uint8_t>(value);
    slot[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// The cluster is split: 0x00012345 puts 0x0001 at byte 20 and 0x2345 at byte 26. A name under 11
// bytes leaves zeros, not blanks.
Slot shortSlot(std::string_view name11, uint8_t attr, uint32_t cluster, int32_t size, uint16_t time,
               uint16_t date) {
    Slot slot{};
    for (size_t i = 0; i < 11 && i < name11.size(); ++i) slot[i] = static_cast<uint8_t>(name11[i]);
    slot[11] = attr;
    putLe16(slot, 20, static_cast<uint16_t>(cluster >> 16));
    putLe16(slot, 22, time);
    putLe16(slot, 24, date);
    putLe16(slot, 26, static_cast<uint16_t>(cluster));
    const auto bits = static_cast<uint32_t>(size);
    putLe16(slot, 28, static_cast<uint16_t>(bits));
    putLe16(slot, 30, static_cast<uint16_t>(bits >> 16));
    return slot;
}

Slot longNameSlot(uint8_t sequence, std::u16string_view units, uint8_t checksum) {
    // The gaps leave room for the attribute, type, checksum and the cluster word at 26, which
    // stays 0.
    constexpr int UNIT_OFFSETS[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    Slot slot{};
    slot[0] = sequence;
    slot[11] = 0x0F;
    slot[13] = checksum;
    for (size_t i = 0; i < 13; ++i) {
        const uint16_t unit = i < units.size() ? units[i] : i == units.size() ? 0 : 0xFFFF;
        putLe16(slot, UNIT_OFFSETS[i], unit);
    }
    return slot;
}

uint8_t checksumOf(std::string_view name11) {
    uint8_t sum = 0;
    // Rotates the sum right by one bit, then adds the byte modulo 256. Missing characters count as
    // blanks.
    for (size_t i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(i < name11.size() ? name11[i] : ' '));
    return sum;
}

}  // namespace salvor::test

/*
 * Finds IDE channels in PCI configuration space and turns device numbers into register ports. The
 * scan appends an 8-byte BAR pair for each channel it accepts, and the lookup indexes that flat
 * byte list, so the order of discovery fixes which device number belongs to which channel. Numbers
 * up to 4 resolve to the fixed legacy ports and need no scan; higher ones give zeros until a scan
 * has added their channel.
 */
#include "disk/IdeChannels.h"

#include <array>

#include "base/ByteOrder.h"

namespace salvor {

namespace {

constexpr int PCI_DEVICES = 32;
constexpr int CONFIG_BYTES = 64;
constexpr int CONFIG_VENDOR = 0x00, CONFIG_SUBCLASS = 0x0A, CONFIG_CLASS = 0x0B;
constexpr int CONFIG_BAR0 = 0x10, CONFIG_BAR2 = 0x18;
constexpr uint8_t NO_DEVICE = 0xFF;
constexpr uint8_t CLASS_MASS_STORAGE = 0x01, SUBCLASS_IDE = 0x01, SUBCLASS_RAID = 0x04;
// The lowest byte of an I/O BAR that takes part: bit 0 (I/O space) and nothing else.
constexpr uint8_t IO_BAR_LOW_BYTE = 0x01;

constexpr uint16_t PRIMARY_BASE = 0x1F0, PRIMARY_CONTROL = 0x3F6;
constexpr uint16_t SECONDARY_BASE = 0x170, SECONDARY_CONTROL = 0x376;
// The control block BAR names a 4-port block whose third port is the
// alternate status / device control register.
constexpr uint16_t CONTROL_REGISTER_OFFSET = 2;
constexpr uint16_t BAR_ADDRESS_MASK = 0xFFFE;

using ConfigBytes = std::array<uint8_t, CONFIG_BYTES>;

bool isIdeController(const ConfigBytes& config) {
    return config[CONFIG_CLASS] == CLASS_MASS_STORAGE &&
           (config[CONFIG_SUBCLASS] == SUBCLASS_IDE || config[CONFIG_SUBCLASS] == SUBCLASS_RAID);
}

bool isIoPair(const ConfigBytes& config, int firstBar) {
    return config[size_t(firstBar)] == IO_BAR_LOW_BYTE && config[size_t(firstBar) + 4] == IO_BAR_LOW_BYTE;
}

}  // namespace

void IdeChannelList::search(PortIo& ports) {
    if (searched_) return;
    searched_ = true;
    for (int device = 0; device < PCI_DEVICES; ++device) {
        ConfigBytes config;
        for (int reg = 0; reg < CONFIG_BYTES; ++reg) config[size_t(reg)] = ports.pciConfigByte(device, reg);
        if (config[CONFIG_VENDOR] == NO_DEVICE) continue;
        if (!isIdeController(config)) continue;
        for (int firstBar : {CONFIG_BAR0, CONFIG_BAR2}) {
            if (!isIoPair(config, firstBar)) continue;
            bytes_.insert(bytes_.end(), config.begin() + firstBar, config.begin() + firstBar + CHANNEL_BYTES);
        }
    }
}

IdeChannelBases IdeChannelList::basesOf(int16_t deviceNumber) const {
    // Numbers below 1 would also land here; IdePath::fillPorts turns them away before it calls.
    if (deviceNumber <= 2) return {PRIMARY_BASE, PRIMARY_CONTROL};
    if (deviceNumber <= LEGACY_IDE_DEVICES) return {SECONDARY_BASE, SECONDARY_CONTROL};
    // Two device numbers share an entry: 5 and 6 both give 0, while 7 gives 1 and so byte offset
    // 8.
    size_t at = size_t((deviceNumber - LEGACY_IDE_DEVICES - 1) / 2) * CHANNEL_BYTES;
    if (at + CHANNEL_BYTES > bytes_.size()) return {};
    // The mask drops the I/O space bit: a command BAR of C001h gives base C000h, and a control BAR
    // of C101h gives C100h + 2 = C102h.
    uint16_t commandBar = uint16_t(readLe32(bytes_.data(), int(at)) & BAR_ADDRESS_MASK);
    uint16_t controlBar = uint16_t(readLe32(bytes_.data(), int(at + 4)) & BAR_ADDRESS_MASK);
    return {commandBar, uint16_t(controlBar + CONTROL_REGISTER_OFFSET)};
}

}  // namespace salvor

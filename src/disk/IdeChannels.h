#pragma once
// The PCI IDE channels beyond the two legacy ones: found once per run by a
// scan of PCI bus 0, kept as the BAR pairs read from configuration space.

#include <cstdint>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

/// Devices 1 to 4 sit on the legacy channels; PCI channels add two each.
constexpr int16_t LEGACY_IDE_DEVICES = 4;

/// A channel's register ports.
struct IdeChannelBases {
    uint16_t commandBase = 0;
    uint16_t controlPort = 0;
};

class IdeChannelList {
public:
    /// Scans function 0 of every device on bus 0, the first time only, and
    /// appends the channels of mass-storage controllers of sub-class IDE or
    /// RAID whose BAR pair is an I/O pair.
    void search(PortIo& ports);
    bool searched() const { return searched_; }
    /// Marks the search done without a scan: a host without port access has
    /// no channel to use.
    void markSearched() { searched_ = true; }

    /// 4 + 2 × the channels found.
    int16_t deviceCount() const { return int16_t(LEGACY_IDE_DEVICES + 2 * (bytes_.size() / CHANNEL_BYTES)); }
    /// The ports of device 1 to deviceCount(); all 0 past the channels found.
    IdeChannelBases basesOf(int16_t deviceNumber) const;
    /// Per channel the command block BAR, then the control block BAR, 4 bytes
    /// each, little-endian, bit 0 still set.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    static constexpr size_t CHANNEL_BYTES = 8;

private:
    std::vector<uint8_t> bytes_;
    bool searched_ = false;
};

}  // namespace salvor

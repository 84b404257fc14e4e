#pragma once
// An IDE controller in software behind the port interface, so that the IDE
// path runs in tests and fuzzers without real ports. It models the task-file
// registers of each channel, the status bits BSY, DRDY, DRQ and ERR, IDENTIFY
// from a word table, READ SECTORS and READ MULTIPLE with their EXT forms in
// CHS, LBA28 and LBA48 over a disk image, a floating bus where no device
// answers, a device that stays busy, and PCI functions whose BARs announce
// further channels. Every register write and data transfer is recorded.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

constexpr int IDENTIFY_WORD_COUNT = 256;
using IdentifyWords = std::array<uint16_t, IDENTIFY_WORD_COUNT>;

/// One emulated ATA device.
struct EmulatedIdeDevice {
    IdentifyWords identify{};
    /// The sectors served; a read that reaches past its end fails with ERR
    /// (sector not found). None: every read fails so.
    std::unique_ptr<BlockDevice> image;
    /// Sectors that end a read with ERR (uncorrectable data).
    std::set<int64_t> unreadable;
    /// BSY never clears: a hung device.
    bool stuckBusy = false;
    /// Status reads that still show BSY after a command and between blocks.
    int busyReads = 1;
};

/// Where a channel's registers answer: the command block and the alternate
/// status / device control port.
struct IdeChannelPorts {
    uint16_t commandBase = 0;
    uint16_t controlPort = 0;
};
inline constexpr IdeChannelPorts PRIMARY_IDE_CHANNEL{0x1F0, 0x3F6};
inline constexpr IdeChannelPorts SECONDARY_IDE_CHANNEL{0x170, 0x376};

constexpr int PCI_CONFIG_SIZE = 64;
using PciConfigBytes = std::array<uint8_t, PCI_CONFIG_SIZE>;

/// Configuration bytes 0 to 63 of a PCI IDE controller: a vendor, class 01h
/// (mass storage), the sub-class given (01h IDE, 04h RAID) and BAR0 to BAR3.
PciConfigBytes pciIdeConfig(uint32_t bar0, uint32_t bar1, uint32_t bar2, uint32_t bar3, uint8_t subclass = 0x01);

class EmulatedIdeController : public PortIo {
public:
    EmulatedIdeController();
    ~EmulatedIdeController() override;
    EmulatedIdeController(const EmulatedIdeController&) = delete;
    EmulatedIdeController& operator=(const EmulatedIdeController&) = delete;

    /// A channel with no device yet: its registers read FFh.
    void addChannel(IdeChannelPorts ports);
    /// Attaches a device as master (position 0) or slave (1), adding the
    /// channel when it is not there yet.
    void attach(IdeChannelPorts channel, int position, EmulatedIdeDevice device);
    /// A device that hangs now, or recovers.
    void setStuckBusy(IdeChannelPorts channel, int position, bool stuck);
    /// Function 0 of PCI device slot (0 to 31) on bus 0.
    void addPciFunction(int slot, const PciConfigBytes& config);
    /// acquire() fails from now on, as on a host that keeps its ports.
    void refuseAcquire() { acquireRefused_ = true; }

    bool acquire() override;
    uint8_t inByte(uint16_t port) override;
    uint16_t inWord(uint16_t port) override;
    void outByte(uint16_t port, uint8_t value) override;
    void outWord(uint16_t port, uint16_t value) override;
    void inWords(uint16_t port, std::span<uint8_t> out) override;
    uint8_t pciConfigByte(int device, int reg) override;

    struct PortWrite {
        uint16_t port = 0;
        uint16_t value = 0;
        bool word = false;
        bool operator==(const PortWrite&) const = default;
    };
    /// Every byte and word written, in order.
    const std::vector<PortWrite>& writes() const { return writes_; }
    /// The length in words of each repeated input from a data port.
    const std::vector<size_t>& dataTransfers() const { return dataTransfers_; }
    /// Reads of a status or alternate status port.
    int64_t statusReads() const { return statusReads_; }
    /// Data words read while the device offered none: a fault of the host side.
    int64_t strayDataReads() const { return strayDataReads_; }
    /// Port accesses before a successful acquire: a fault of the host side.
    int64_t unacquiredAccesses() const { return unacquiredAccesses_; }
    int acquireCalls() const { return acquireCalls_; }
    void clearRecords();

private:
    struct Device;
    struct Channel;
    Channel* channelAt(uint16_t port, int& registerIndex);
    Channel& channelFor(IdeChannelPorts ports);
    uint16_t wordAt(uint16_t port);
    void noteAccess();

    std::vector<std::unique_ptr<Channel>> channels_;
    std::array<std::optional<PciConfigBytes>, 32> pci_;
    bool acquireRefused_ = false;
    bool acquired_ = false;
    int acquireCalls_ = 0;
    std::vector<PortWrite> writes_;
    std::vector<size_t> dataTransfers_;
    int64_t statusReads_ = 0;
    int64_t strayDataReads_ = 0;
    int64_t unacquiredAccesses_ = 0;
};

}  // namespace salvor

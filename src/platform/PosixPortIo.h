#pragma once
// The processor's I/O ports on x86 Linux, and the PCI configuration bytes from
// sysfs. The ports need the raw-I/O privilege (iopl, else ioperm for the
// legacy range); without it, or on another processor, acquire fails and the
// IDE device codes are refused in the ordinary way.

#include <array>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace salvor {

class PosixPortIo : public PortIo {
public:
    static constexpr int PCI_DEVICES = 32;
    static constexpr int CONFIG_BYTES = 64;

    /// pciDevicesRoot holds one directory per function, "0000:00:DD.0"; tests
    /// give a directory of their own.
    explicit PosixPortIo(std::string pciDevicesRoot = "/sys/bus/pci/devices")
        : pciDevicesRoot_(std::move(pciDevicesRoot)) {}

    bool acquire() override;
    uint8_t inByte(uint16_t port) override;
    uint16_t inWord(uint16_t port) override;
    void outByte(uint16_t port, uint8_t value) override;
    void outWord(uint16_t port, uint16_t value) override;
    void inWords(uint16_t port, std::span<uint8_t> out) override;
    uint8_t pciConfigByte(int device, int reg) override;

private:
    enum class Access { notAsked, refused, legacyPorts, allPorts };
    /// A port outside what was granted reads as a floating bus instead of
    /// ending the process with a protection fault.
    bool usable(uint16_t port, unsigned width) const;
    using Config = std::array<uint8_t, CONFIG_BYTES>;
    const Config& configOf(int device);

    std::string pciDevicesRoot_;
    Access access_ = Access::notAsked;
    std::array<std::optional<Config>, PCI_DEVICES> configs_;  // read once per device
};

}  // namespace salvor

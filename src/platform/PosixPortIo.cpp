/*
 * Gives access to x86 I/O ports and to cached PCI configuration bytes. acquire() must succeed
 * before port calls reach the hardware; until then, and for ports outside the grant, reads give
 * all ones and writes are dropped. Configuration bytes come from sysfs files and do not depend on
 * acquire().
 */
#include "platform/PosixPortIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define SALVOR_HAS_PORTS 1
#else
#define SALVOR_HAS_PORTS 0
#endif

namespace salvor {

namespace {

// ioperm reaches only the ports below 400h: the legacy channels, not the
// PCI channels' BAR ports.
constexpr unsigned LEGACY_PORT_END = 0x400;

// Device 31 gives "0000:00:1f.0", 12 characters and the terminator, which fits the buffer; the
// caller has already limited the number to two hex digits.
std::string functionDirectory(int device) {
    char name[16];
    std::snprintf(name, sizeof name, "0000:00:%02x.0", unsigned(device));
    return name;
}

}  // namespace

bool PosixPortIo::acquire() {
    if (access_ != Access::notAsked) return access_ != Access::refused;
    // Refusal is recorded first, so a failed attempt, or a build without ports, is remembered and
    // later calls do not ask again.
    access_ = Access::refused;
#if SALVOR_HAS_PORTS
    if (::iopl(3) == 0) {
        access_ = Access::allPorts;
    } else if (::ioperm(0, LEGACY_PORT_END, 1) == 0) {
        access_ = Access::legacyPorts;
    }
#endif
    return access_ != Access::refused;
}

bool PosixPortIo::usable(uint16_t port, unsigned width) const {
    if (access_ == Access::allPorts) return true;
    // The whole access must lie below the limit: a word at 3FEh ends at 400h and passes, one at
    // 3FFh would end at 401h and does not.
    return access_ == Access::legacyPorts && unsigned(port) + width <= LEGACY_PORT_END;
}

#if SALVOR_HAS_PORTS
uint8_t PosixPortIo::inByte(uint16_t port) { return usable(port, 1) ? ::inb(port) : 0xFF; }
uint16_t PosixPortIo::inWord(uint16_t port) { return usable(port, 2) ? ::inw(port) : 0xFFFF; }
void PosixPortIo::outByte(uint16_t port, uint8_t value) {
    // The library's outb takes the value first and the port second, the reverse of this method's
    // order.
    if (usable(port, 1)) ::outb(value, port);
}
void PosixPortIo::outWord(uint16_t port, uint16_t value) {
    if (usable(port, 2)) ::outw(value, port);
}
void PosixPortIo::inWords(uint16_t port, std::span<uint8_t> out) {
    // Each word comes from the same port, so checking one word's width covers the whole transfer.
    if (!usable(port, 2)) {
        std::fill(out.begin(), out.end(), uint8_t(0xFF));
        return;
    }
    // x86 is little-endian: the string input stores each word low byte first.
    ::insw(port, out.data(), out.size() / 2);
}
#else
uint8_t PosixPortIo::inByte(uint16_t) { return 0xFF; }
uint16_t PosixPortIo::inWord(uint16_t) { return 0xFFFF; }
void PosixPortIo::outByte(uint16_t, uint8_t) {}
void PosixPortIo::outWord(uint16_t, uint16_t) {}
void PosixPortIo::inWords(uint16_t, std::span<uint8_t> out) { std::fill(out.begin(), out.end(), uint8_t(0xFF)); }
#endif

uint8_t PosixPortIo::pciConfigByte(int device, int reg) {
    // configOf() indexes its array unchecked, so the range is tested here.
    if (device < 0 || device >= PCI_DEVICES || reg < 0 || reg >= CONFIG_BYTES) return 0xFF;
    return configOf(device)[size_t(reg)];
}

// Fills the device's entry on first use and keeps it, even when the file cannot be opened, so
// later calls do not touch the file again.
const PosixPortIo::Config& PosixPortIo::configOf(int device) {
    std::optional<Config>& config = configs_[size_t(device)];
    if (config) return *config;
    // An absent function, or bytes the file does not hold, read as a bus
    // where nothing answers.
    config.emplace();
    config->fill(0xFF);
    std::string path = pciDevicesRoot_ + "/" + functionDirectory(device) + "/config";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return *config;
    Config bytes;
    ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    // A failed read returns -1 and copies nothing; after a short one the remaining bytes stay FFh.
    for (ssize_t i = 0; i < got; ++i) (*config)[size_t(i)] = bytes[size_t(i)];
    return *config;
}

}  // namespace salvor

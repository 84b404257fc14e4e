#pragma once
// Stand-ins for the host services in tests.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "disk/SectorReads.h"
#include "platform/Platform.h"

namespace salvor::test {

class FakeEnvironment : public Environment {
public:
    std::map<std::string, std::string> vars;
    std::optional<std::string> get(const std::string& name) const override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
};

/// Collects what reaches the screen.
class CaptureConsole : public Console {
public:
    std::string text;
    void write(std::string_view utf8) override { text.append(utf8); }
    void flush() override {}
};

class NoKeyboard : public Keyboard {
public:
    int poll() override { return 0; }
};

class NoPorts : public PortIo {
public:
    bool acquire() override { return false; }
    uint8_t inByte(uint16_t) override { return 0xFF; }
    uint16_t inWord(uint16_t) override { return 0xFFFF; }
    void outByte(uint16_t, uint8_t) override {}
    uint8_t pciConfigByte(int, int) override { return 0xFF; }
};

/// A BIOS that has no disks.
class NoBios : public BiosDiskService {
public:
    void int13(Registers& regs, LowMemory&) override { regs.flags |= CARRY_FLAG; }
    std::string describeDisk(int n) override { return "Disk " + std::to_string(n) + ": none"; }
    std::string prepareDisk(int) override { return {}; }
};

/// A disk held in memory, read by absolute sector; chosen sectors fail.
class MemoryDiskPath : public SectorPath {
public:
    std::vector<uint8_t> image;
    std::set<int32_t> failing;
    int reads = 0;  // calls that reached the disk
    bool read(const DiskInfo&, int32_t sector, int count, std::span<uint8_t> buffer) override {
        ++reads;
        for (int i = 0; i < count; ++i) {
            if (failing.count(sector + i)) return false;
        }
        size_t from = size_t(sector) * 512, length = size_t(count) * 512;
        if (from + length > image.size()) return false;
        std::copy(image.begin() + from, image.begin() + from + length, buffer.begin());
        return true;
    }
};

}  // namespace salvor::test

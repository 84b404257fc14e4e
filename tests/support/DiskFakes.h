#pragma once
// Stand-ins for the disk tests: a BIOS whose answers are set by the test and
// which records every call, and a run context over any BiosDiskService.

#include <functional>
#include <vector>

#include "app/RunContext.h"
#include "fat/DirEntry.h"
#include "platform/BiosRecords.h"
#include "support/Fakes.h"

namespace salvor::test {

/// The calls reach this BIOS as they would reach a real one; it answers with
/// the geometry and counts the test sets.
class ScriptedBios : public BiosDiskService {
public:
    // function 08h
    uint8_t driveCount = 1;
    int cylinders08 = 1024, heads08 = 255, sectors08 = 63;
    bool failDriveParameters = false;
    // function 41h
    bool extensions = true;
    // function 48h
    uint32_t cylinders48 = 0, heads48 = 0, sectors48 = 0, totalLow = 0, totalHigh = 0;
    // functions 42h and 02h: the first byte of each sector is its number's low byte
    std::function<bool(uint64_t sector)> readable = [](uint64_t) { return true; };

    struct Call {
        Registers in;
        std::vector<uint8_t> packet;  // 42h: the 16 bytes at DS:SI
    };
    std::vector<Call> calls;

    std::vector<uint8_t> functions() const {
        std::vector<uint8_t> list;
        for (const Call& call : calls) list.push_back(highByte(call.in.ax));
        return list;
    }

    void int13(Registers& regs, LowMemory& memory) override {
        Call call{regs, {}};
        if (highByte(regs.ax) == BIOS_EXTENDED_READ) {
            std::span<uint8_t> p = memory.at(regs.ds, regs.si, PACKET_SIZE);
            call.packet.assign(p.begin(), p.end());
        }
        calls.push_back(call);
        regs.flags &= uint16_t(~CARRY_FLAG);
        switch (highByte(regs.ax)) {
        case BIOS_DRIVE_PARAMETERS: answerParameters(regs); break;
        case BIOS_EXTENSIONS_CHECK:
            if (extensions && regs.bx == EXTENSIONS_ASK) regs.bx = EXTENSIONS_ANSWER;
            else regs.flags |= CARRY_FLAG;
            break;
        case BIOS_EXTENDED_PARAMETERS: answerExtended(regs, memory); break;
        case BIOS_EXTENDED_READ: {
            const uint8_t* p = call.packet.data();
            uint64_t first = uint64_t(readLe32(p, PACKET_SECTOR_HIGH)) << 32 | readLe32(p, PACKET_SECTOR_LOW);
            fill(regs, memory.at(readLe16(p, PACKET_BUFFER_SEGMENT), readLe16(p, PACKET_BUFFER_OFFSET),
                                 uint32_t(p[PACKET_COUNT]) * 512),
                 first, p[PACKET_COUNT]);
            break;
        }
        case BIOS_READ_SECTORS: {
            uint8_t cl = lowByte(regs.cx);
            uint64_t c = highByte(regs.cx) | (cl & 0xC0) << 2;
            uint64_t first = (c * uint64_t(heads08) + highByte(regs.dx)) * uint64_t(sectors08) + (cl & 0x3F) - 1;
            fill(regs, memory.at(regs.es, regs.bx, uint32_t(lowByte(regs.ax)) * 512), first, lowByte(regs.ax));
            break;
        }
        default: regs.flags |= CARRY_FLAG;
        }
    }
    FollowUpRule followUp;  // the head follow-up rule noted last
    void noteHeadFollowUp(FollowUpRule rule) override { followUp = std::move(rule); }
    std::string describeDisk(int n) override { return "Disk " + std::to_string(n) + ": scripted"; }
    std::string prepareDisk(int) override { return {}; }

private:
    void answerParameters(Registers& regs) {
        int highest = cylinders08 - 1;
        regs.cx = makeWord(uint8_t(highest & 0xFF), uint8_t((highest >> 8 & 3) << 6 | sectors08));
        regs.dx = makeWord(uint8_t(heads08 - 1), driveCount);
        if (failDriveParameters) regs.flags |= CARRY_FLAG;
    }
    void answerExtended(Registers& regs, LowMemory& memory) {
        std::span<uint8_t> out = memory.at(regs.ds, regs.si, PARAMETERS_SIZE);
        writeLe32(out, PARAMETERS_CYLINDERS, cylinders48);
        writeLe32(out, PARAMETERS_HEADS, heads48);
        writeLe32(out, PARAMETERS_SECTORS, sectors48);
        writeLe32(out, PARAMETERS_TOTAL_LOW, totalLow);
        writeLe32(out, PARAMETERS_TOTAL_HIGH, totalHigh);
    }
    void fill(Registers& regs, std::span<uint8_t> out, uint64_t first, int count) {
        for (int i = 0; i < count; ++i) {
            if (!readable(first + uint64_t(i))) {
                regs.flags |= CARRY_FLAG;
                return;
            }
            out[size_t(i) * 512] = uint8_t(first + uint64_t(i));
        }
    }
};

/// A run context over the given BIOS and the environment it reads, with the
/// screen at hand.
struct DiskContext : FakeHostServices {
    explicit DiskContext(BiosDiskService& bios, FakeEnvironment& environment)
        : host(hostWith(environment, files, bios)), ctx(host) {}
    /// BIOS disks read through diskPath instead of the context's own BIOS path.
    DiskContext(BiosDiskService& bios, FakeEnvironment& environment, SectorPath& diskPath)
        : host(hostWith(environment, files, bios)), ctx(host, diskPath) {}
    NoFiles files;
    Host host;
    RunContext ctx;
};

}  // namespace salvor::test

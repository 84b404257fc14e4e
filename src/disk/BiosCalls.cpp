/*
 * Asks the BIOS for a drive's geometry and for its extended services. Each function loads the
 * registers, raises interrupt 13h through the service passed in, and decodes what comes back in
 * the registers or in low memory. No state is kept between calls.
 */
#include "disk/BiosCalls.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "platform/BiosRecords.h"

namespace salvor {

namespace {

// Interrupt 13h takes the function number in AH and the drive in DL.
Registers callFor(uint8_t function, uint8_t drive) {
    Registers regs;
    regs.ax = makeWord(function, 0);
    regs.dx = makeWord(0, drive);
    return regs;
}

}  // namespace

BiosDriveParameters getDriveParameters(BiosDiskService& bios, LowMemory& memory, uint8_t drive) {
    Registers regs = callFor(BIOS_DRIVE_PARAMETERS, drive);
    bios.int13(regs, memory);
    // The cylinder number is split over two registers: CH = FFh and CL = FFh mean cylinder 1023,
    // so 1024 cylinders, with 63 sectors per track.
    uint8_t cl = lowByte(regs.cx), ch = highByte(regs.cx);
    BiosDriveParameters result;
    result.failed = (regs.flags & CARRY_FLAG) != 0;
    result.sectors = int16_t(cl & 0x3F);
    // DH holds the highest head number, counted from 0.
    result.heads = int16_t(highByte(regs.dx) + 1);
    // CL bits 7..6 are cylinder bits 9..8
    result.cylinders = int16_t((cl & 0xC0) * 4 + ch + 1);
    result.driveCount = uint8_t(lowByte(regs.dx) & 0x3F);
    return result;
}

bool extensionsPresent(BiosDiskService& bios, LowMemory& memory, uint8_t drive) {
    Registers regs = callFor(BIOS_EXTENSIONS_CHECK, drive);
    regs.bx = EXTENSIONS_ASK;
    bios.int13(regs, memory);
    return regs.bx == EXTENSIONS_ANSWER;
}

ExtendedDriveParameters getExtendedParameters(BiosDiskService& bios, LowMemory& memory, uint8_t drive) {
    std::span<uint8_t> buffer = memory.at(PARAMETERS_SEGMENT, PARAMETERS_OFFSET, PARAMETERS_SIZE);
    // Clears what an earlier call left in the shared area. The carry flag is not tested below, so
    // stale values would pass for this drive's.
    std::fill(buffer.begin(), buffer.end(), uint8_t(0));
    // The caller states the buffer's size in the record before the call, so the BIOS knows how
    // much it may fill.
    buffer[PARAMETERS_LENGTH] = PARAMETERS_SIZE;
    Registers regs = callFor(BIOS_EXTENDED_PARAMETERS, drive);
    regs.ds = PARAMETERS_SEGMENT;
    regs.si = PARAMETERS_OFFSET;
    bios.int13(regs, memory);
    const uint8_t* b = buffer.data();
    ExtendedDriveParameters result;
    result.cylinders = readLe32(b, PARAMETERS_CYLINDERS);
    result.heads = readLe32(b, PARAMETERS_HEADS);
    result.sectors = readLe32(b, PARAMETERS_SECTORS);
    result.totalLow = readLe32(b, PARAMETERS_TOTAL_LOW);
    result.totalHigh = readLe32(b, PARAMETERS_TOTAL_HIGH);
    return result;
}

}  // namespace salvor

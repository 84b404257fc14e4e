#include "disk/BiosDisk.h"

#include <cstring>

#include "disk/BiosRecords.h"

namespace salvor {

namespace {

uint8_t driveOf(const DiskInfo& disk) { return uint8_t(disk.diskNumber); }

bool extendedRead(BiosDiskService& bios, LowMemory& memory, const DiskInfo& disk, int32_t sector, int count) {
    std::span<uint8_t> packet = memory.at(PACKET_SEGMENT, PACKET_OFFSET, PACKET_SIZE);
    std::memset(packet.data(), 0, packet.size());
    packet[PACKET_LENGTH] = PACKET_SIZE;
    packet[PACKET_COUNT] = uint8_t(count);
    writeLe16(packet, PACKET_BUFFER_OFFSET, TRANSFER_OFFSET);
    writeLe16(packet, PACKET_BUFFER_SEGMENT, TRANSFER_SEGMENT);
    writeLe32(packet, PACKET_SECTOR_LOW, uint32_t(sector));
    writeLe32(packet, PACKET_SECTOR_HIGH, 0);
    Registers regs;
    regs.ax = makeWord(BIOS_EXTENDED_READ, 0);
    regs.dx = makeWord(0, driveOf(disk));
    regs.ds = PACKET_SEGMENT;
    regs.si = PACKET_OFFSET;
    bios.int13(regs, memory);
    return (regs.flags & CARRY_FLAG) == 0;
}

/// Addresses the sector in the BIOS's own geometry, which reaches 1024 cylinders at most.
bool chsRead(BiosDiskService& bios, LowMemory& memory, const DiskInfo& disk, int32_t sector, int count) {
    if (disk.biosSectors <= 0 || disk.biosHeads <= 0) return false;
    int32_t s = sector % disk.biosSectors + 1;
    int32_t track = sector / disk.biosSectors;
    int32_t h = track % disk.biosHeads;
    int32_t c = track / disk.biosHeads;
    if (c + 1 > disk.biosCylinders) return false;
    Registers regs;
    regs.ax = makeWord(BIOS_READ_SECTORS, uint8_t(count));
    // CL bits 7..6 carry cylinder bits 9..8, bits 5..0 the sector
    regs.cx = makeWord(uint8_t(c & 0xFF), uint8_t(((c / 256) & 3) * 64 + s));
    regs.dx = makeWord(uint8_t(h), driveOf(disk));
    regs.es = TRANSFER_SEGMENT;
    regs.bx = TRANSFER_OFFSET;
    bios.int13(regs, memory);
    return (regs.flags & CARRY_FLAG) == 0;
}

}  // namespace

bool BiosPath::read(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer) {
    if (count < 1 || count > MAX_EXTENDED_COUNT || sector < 0) return false;
    size_t bytes = size_t(count) * SECTOR_SIZE;
    if (buffer.size() < bytes) return false;
    bool read = disk.biosExtensions ? extendedRead(bios_, memory_, disk, sector, count)
                                    : chsRead(bios_, memory_, disk, sector, count);
    if (!read) return false;
    std::memcpy(buffer.data(), memory_.at(TRANSFER_SEGMENT, TRANSFER_OFFSET, uint32_t(bytes)).data(), bytes);
    return true;
}

}  // namespace salvor

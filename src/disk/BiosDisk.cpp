/*
 * Reads sectors through interrupt 13h for BiosPath. A read checks its arguments, picks a real-mode
 * target address, issues the extended or the CHS call as the disk's biosExtensions says, and
 * copies the data out only when it went through the transfer area. The low-memory slots handed out
 * as block storage are recognised later by their address, so reads into them need no copy. The
 * in-place and stride calls bypass all this and go to the BIOS service, but only for disks with
 * extensions.
 */
#include "disk/BiosDisk.h"

#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "base/ByteOrder.h"
#include "platform/BiosRecords.h"

namespace salvor {

namespace {

/// A real-mode segment:offset address.
struct FarAddress {
    // Counts units of 16 bytes: the linear address is segment × 16 + offset.
    uint16_t segment;
    uint16_t offset;
};

uint8_t driveOf(const DiskInfo& disk) { return disk.id.biosDrive(); }

// blockStorage and inPlaceAddress both take their areas from these two functions, so storage
// handed out by the one is what the other recognises.
std::span<uint8_t> inPlaceArea(LowMemory& memory) { return memory.at(CACHE_BLOCKS_SEGMENT, 0, IN_PLACE_AREA_BYTES); }
std::span<uint8_t> passBlockArea(LowMemory& memory) { return memory.at(PASS_BLOCK_SEGMENT, 0, PASS_BLOCK_BYTES); }

/// The address of a buffer that lies wholly in an area handed out for
/// in-place reads, so that the BIOS can read straight into it; nothing for any
/// other buffer.
std::optional<FarAddress> inPlaceAddress(LowMemory& memory, std::span<const uint8_t> buffer) {
    // The buffer may belong to an unrelated object. std::less_equal still gives a total order
    // there, which the built-in <= does not promise.
    std::less_equal<const uint8_t*> notAfter;
    const std::pair<uint16_t, std::span<uint8_t>> areas[] = {{CACHE_BLOCKS_SEGMENT, inPlaceArea(memory)},
                                                             {PASS_BLOCK_SEGMENT, passBlockArea(memory)}};
    for (const auto& [segment, area] : areas) {
        // Both ends must lie inside: a buffer that only overlaps an area goes through the transfer
        // area instead.
        if (!notAfter(area.data(), buffer.data()) || !notAfter(buffer.data() + buffer.size(), area.data() + area.size())) {
            continue;
        }
        // The address is normalised so that the offset stays below 16, leaving nearly the whole 64
        // KB segment for the data. With segment 5000h and a distance of 1234h, linear is 51234h,
        // giving 5123h:0004h.
        uint32_t linear = uint32_t(segment) * 16 + uint32_t(buffer.data() - area.data());
        return FarAddress{uint16_t(linear >> 4), uint16_t(linear & 0xF)};
    }
    return std::nullopt;
}

bool extendedRead(BiosDiskService& bios, LowMemory& memory, const DiskInfo& disk, int32_t sector, int count,
                  FarAddress target) {
    std::span<uint8_t> packet = memory.at(PACKET_SEGMENT, PACKET_OFFSET, PACKET_SIZE);
    // Clears what the previous call left, including the packet bytes not set below.
    std::memset(packet.data(), 0, packet.size());
    packet[PACKET_LENGTH] = PACKET_SIZE;
    packet[PACKET_COUNT] = uint8_t(count);
    writeLe16(packet, PACKET_BUFFER_OFFSET, target.offset);
    writeLe16(packet, PACKET_BUFFER_SEGMENT, target.segment);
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
bool chsRead(BiosDiskService& bios, LowMemory& memory, const DiskInfo& disk, int32_t sector, int count,
             FarAddress target) {
    if (disk.biosSectors <= 0 || disk.biosHeads <= 0) return false;
    // Sectors count from 1, heads and cylinders from 0. With 63 sectors and 16 heads, sector 5000
    // gives s = 24, track 79, h = 15 and c = 4.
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
    regs.es = target.segment;
    regs.bx = target.offset;
    bios.int13(regs, memory);
    return (regs.flags & CARRY_FLAG) == 0;
}

}  // namespace

bool BiosPath::read(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer) {
    if (count < 1 || count > MAX_EXTENDED_COUNT || sector < 0) return false;
    size_t bytes = size_t(count) * SECTOR_SIZE;
    if (buffer.size() < bytes) return false;
    // Only the bytes this read fills need to lie in the area, not the whole buffer.
    std::optional<FarAddress> inPlace = inPlaceAddress(memory_, buffer.first(bytes));
    FarAddress target = inPlace.value_or(FarAddress{TRANSFER_SEGMENT, TRANSFER_OFFSET});
    bool read = disk.biosExtensions ? extendedRead(bios_, memory_, disk, sector, count, target)
                                    : chsRead(bios_, memory_, disk, sector, count, target);
    // After a failure an ordinary buffer is still untouched, as the copy comes later.
    if (!read) return false;
    if (!inPlace) {
        std::memcpy(buffer.data(), memory_.at(TRANSFER_SEGMENT, TRANSFER_OFFSET, uint32_t(bytes)).data(), bytes);
    }
    return true;
}

const uint8_t* BiosPath::readInPlace(const DiskInfo& disk, int32_t sector, int count) {
    // A negative sector must stop here: the cast to uint64_t would turn it into a huge one.
    if (!disk.biosExtensions || sector < 0) return nullptr;
    return bios_.sectorsInPlace(driveOf(disk), uint64_t(sector), count);
}

HeldStride BiosPath::heldStride(const DiskInfo& disk, int32_t sector, int32_t stride, int count) {
    if (!disk.biosExtensions || sector < 0) return {};
    return bios_.heldStride(driveOf(disk), uint64_t(sector), stride, count);
}

void BiosPath::takeStride(const DiskInfo& disk, int32_t sector, int32_t stride, int count) {
    if (disk.biosExtensions && sector >= 0) bios_.takeStride(driveOf(disk), uint64_t(sector), stride, count);
}

std::span<uint8_t> BiosPath::blockStorage(int slot, size_t bytes) {
    // An empty span is the answer to each refusal: slot out of range, too many bytes, or slot
    // already given.
    if (slot < 0 || slot > PASS_BLOCK_SLOT) return {};
    const bool directSector = slot == DIRECT_SECTOR_SLOT, passBlock = slot == PASS_BLOCK_SLOT;
    if (bytes > (passBlock ? PASS_BLOCK_BYTES : directSector ? DIRECT_SECTOR_BYTES : CACHE_BLOCK_SLOT_BYTES)) return {};
    unsigned bit = 1u << slot;
    // Bits are never cleared, so a slot stays taken for the life of the path. The size was checked
    // earlier, so a request refused for its size does not use up the slot.
    if (slotsGiven_ & bit) return {};
    slotsGiven_ |= bit;
    if (passBlock) return passBlockArea(memory_).first(bytes);
    // The direct-sector slot is placed by the same step as the cache blocks; only its size limit
    // differs.
    return inPlaceArea(memory_).subspan(size_t(slot) * CACHE_BLOCK_SLOT_BYTES, bytes);
}

}  // namespace salvor

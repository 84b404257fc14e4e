/*
 * Answers BIOS disk calls from the host's disks. int13 picks a handler by the function number in
 * AH; the handler takes its arguments from the registers and low memory records, and answers with
 * AH and the carry flag. Handlers reach a disk through diskFor, which opens and prepares its slot
 * on first use and keeps the outcome, good or bad. The in-place and stride calls skip the
 * registers but take the same way to the disk.
 */
#include "platform/BiosEmulation.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "platform/BiosRecords.h"
#include "platform/PosixMapfile.h"

namespace salvor {

namespace {

// Ten bits of CX hold the cylinder in function 08h, so 1023 is the highest number it can report.
constexpr int64_t MAX_BIOS_CYLINDERS = 1024;

constexpr uint8_t STATUS_BAD_COMMAND = 0x01;
constexpr uint8_t STATUS_SECTOR_NOT_FOUND = 0x04;
constexpr uint8_t STATUS_NO_DRIVE = 0x07;
constexpr uint8_t STATUS_READ_ERROR = 0x10;
constexpr uint8_t EXTENSIONS_VERSION = 0x30;
constexpr uint16_t EXTENSIONS_DISK_ACCESS = 0x0001;

// The status goes into AH; AL stays as the caller left it.
void fail(Registers& regs, uint8_t status) {
    regs.ax = makeWord(status, lowByte(regs.ax));
    regs.flags |= CARRY_FLAG;
}

void succeed(Registers& regs, uint16_t ax) {
    regs.ax = ax;
    regs.flags &= uint16_t(~CARRY_FLAG);
}

/// A variable's value; an empty one counts as not set.
std::optional<std::string> setting(const Environment& env, const std::string& name) {
    std::optional<std::string> value = env.get(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

// Null only for a number outside 1..DISK_COUNT. A failed open is remembered as well: the slot
// counts as opened, keeps the reason and is not tried again.
BiosEmulation::Slot* BiosEmulation::slotFor(int n) {
    if (n < 1 || n > DISK_COUNT) return nullptr;
    Slot& slot = slots_[size_t(n - 1)];
    if (!slot.opened) {
        HostDiskOpen found = disks_.open(n);
        slot.opened = true;
        slot.device = std::move(found.device);
        slot.path = std::move(found.path);
        slot.reason = std::move(found.reason);
        // Noted here because prepareDisk moves the device out of the slot. Only whole sectors
        // count: 1300 bytes make 2.
        if (slot.device) slot.totalSectors = slot.device->size() / int64_t(SECTOR_SIZE);
    }
    return &slot;
}

// Gives the highest present number, not how many disks there are: with disks 1 and 3 it is 3, so
// that drive 82h lies within the reported range. The first call opens every slot.
int BiosEmulation::presentCount() {
    int highest = 0;
    for (int n = 1; n <= DISK_COUNT; ++n) {
        if (slotFor(n)->totalSectors > 0) highest = n;
    }
    return highest;
}

EmulatedDisk* BiosEmulation::diskFor(uint8_t drive) {
    // Drive 80h gives 1 and 82h gives 3; numbers below 80h give 0 or less, which slotFor refuses.
    int n = int(drive) - FIRST_BIOS_DRIVE + 1;
    Slot* slot = slotFor(n);
    if (!slot) return nullptr;
    // The problem text is not passed on here; it stays in the slot, and the caller sees a null
    // disk.
    if (!slot->prepared) prepareDisk(n);
    return slot->disk.get();
}

// Uses only what opening the disk left in the slot, so it reads no settings and works before and
// after prepareDisk.
std::string BiosEmulation::describeDisk(int n) {
    std::string head = "Disk " + std::to_string(n) + ": ";
    Slot* slot = slotFor(n);
    if (!slot) return head + "no such BIOS disk";
    if (slot->totalSectors > 0) return head + slot->path + ", " + std::to_string(slot->totalSectors) + " sectors.";
    if (slot->path.empty()) return head + slot->reason;
    return head + slot->path + ": " + slot->reason;
}

// Returns the problem text. Without the variable both the text and the map stay empty, which is no
// error.
std::string BiosEmulation::loadMap(int n, std::optional<DdrescueMap>& map) {
    std::optional<std::string> path = setting(env_, "SALVOR_MAP" + std::to_string(n));
    if (!path) return {};
    MapfileLoad loaded = loadMapfile(*path);
    map = std::move(loaded.map);
    return loaded.problem;
}

std::string BiosEmulation::prepareDisk(int n) {
    Slot* slot = slotFor(n);
    if (!slot) return {};
    if (slot->prepared) return slot->problem;
    // Set before the steps that can fail, so a later call returns the same problem instead of
    // reading the settings again.
    slot->prepared = true;

    EmulatedGeometry geometry;
    std::string geometryName = "SALVOR_GEOMETRY" + std::to_string(n);
    if (std::optional<std::string> text = setting(env_, geometryName)) {
        std::optional<EmulatedGeometry> parsed = parseGeometrySetting(*text);
        // Checked before the device, so a bad geometry setting is reported even for a disk that is
        // not present.
        if (!parsed) return slot->problem = "Invalid " + geometryName + ".";
        geometry = *parsed;
    }
    if (!slot->device) return {};
    std::optional<DdrescueMap> map;
    slot->problem = loadMap(n, map);
    if (!slot->problem.empty()) return slot->problem;
    // From here on the EmulatedDisk owns the device and slot->device is null; the prepared flag
    // keeps this from running twice.
    slot->disk = std::make_unique<EmulatedDisk>(std::move(slot->device), geometry, std::move(map),
                                                processors_.usable());
    // Catches up with a rule that was noted before this disk was prepared.
    slot->disk->noteHeadFollowUp(headFollowUp_);
    return {};
}

void BiosEmulation::noteHeadFollowUp(FollowUpRule rule) {
    headFollowUp_ = std::move(rule);
    for (Slot& slot : slots_) {
        if (slot.disk) slot.disk->noteHeadFollowUp(headFollowUp_);
    }
}

const uint8_t* BiosEmulation::sectorsInPlace(uint8_t drive, uint64_t first, int count) {
    EmulatedDisk* disk = diskFor(drive);
    // The limits of the extended read it stands for.
    if (!disk || count < 1 || count > MAX_EXTENDED_COUNT) return nullptr;
    // The count is compared with what remains after first, since first + count could wrap around.
    // On 1000 sectors, 11 from sector 990 are refused because only 10 remain.
    if (first >= uint64_t(disk->totalSectors()) || uint64_t(count) > uint64_t(disk->totalSectors()) - first) return nullptr;
    return disk->sectorsInPlace(int64_t(first), count);
}

HeldStride BiosEmulation::heldStride(uint8_t drive, uint64_t first, int64_t stride, int count) {
    EmulatedDisk* disk = diskFor(drive);
    if (!disk || first >= uint64_t(disk->totalSectors())) return {};
    return disk->heldStride(int64_t(first), stride, count);
}

void BiosEmulation::takeStride(uint8_t drive, uint64_t first, int64_t stride, int count) {
    if (EmulatedDisk* disk = diskFor(drive)) disk->takeStride(int64_t(first), stride, count);
}

// Does not prepare the disk: null until prepareDisk has succeeded, and where no map was given.
const DdrescueMap* BiosEmulation::mapfile(int n) {
    Slot* slot = slotFor(n);
    return slot && slot->disk ? slot->disk->map() : nullptr;
}

void BiosEmulation::int13(Registers& regs, LowMemory& memory) {
    switch (highByte(regs.ax)) {
    case BIOS_READ_SECTORS: chsRead(regs, memory); break;
    case BIOS_DRIVE_PARAMETERS: driveParameters(regs); break;
    case BIOS_EXTENSIONS_CHECK: extensionsCheck(regs); break;
    case BIOS_EXTENDED_READ: extendedRead(regs, memory); break;
    case BIOS_EXTENDED_PARAMETERS: extendedParameters(regs, memory); break;
    default: fail(regs, STATUS_BAD_COMMAND); break;
    }
}

void BiosEmulation::driveParameters(Registers& regs) {
    uint8_t drive = lowByte(regs.dx);
    uint8_t count = uint8_t(presentCount());
    EmulatedDisk* disk = diskFor(drive);
    if (!disk) {
        // The number of disks is the answer for drive 80h even when disk 1
        // itself is missing: disks are named by number, gaps are possible.
        if (drive == FIRST_BIOS_DRIVE && count > 0) {
            regs.cx = 0;
            regs.dx = makeWord(0, count);
            succeed(regs, 0);
        } else {
            fail(regs, STATUS_NO_DRIVE);
        }
        return;
    }
    const EmulatedGeometry& g = disk->geometry();
    // A disk of 5000 cylinders reports 1023, and one of none reports 0 instead of wrapping.
    // Cylinder 500 (1F4h) with 63 sectors per track gives CH = F4h and CL = 40h | 3Fh = 7Fh.
    uint16_t highestCylinder = uint16_t(std::clamp<int64_t>(disk->cylinders(), 1, MAX_BIOS_CYLINDERS) - 1);
    // CL bits 7..6 carry cylinder bits 9..8, bits 5..0 the sectors per track
    regs.cx = makeWord(uint8_t(highestCylinder & 0xFF), uint8_t((highestCylinder >> 8 & 3) << 6 | g.sectorsPerTrack));
    // DH is the highest head number, not the number of heads; DL is the disk count.
    regs.dx = makeWord(uint8_t(g.heads - 1), count);
    succeed(regs, 0);
}

void BiosEmulation::extensionsCheck(Registers& regs) {
    if (regs.bx != EXTENSIONS_ASK || !diskFor(lowByte(regs.dx))) {
        fail(regs, STATUS_BAD_COMMAND);
        return;
    }
    regs.bx = EXTENSIONS_ANSWER;
    regs.cx = EXTENSIONS_DISK_ACCESS;
    succeed(regs, makeWord(EXTENSIONS_VERSION, 0));
}

void BiosEmulation::extendedParameters(Registers& regs, LowMemory& memory) {
    EmulatedDisk* disk = diskFor(lowByte(regs.dx));
    // Only the size word is mapped first, because the caller's stated size decides how much may be
    // written.
    std::span<uint8_t> sizeWord = memory.at(regs.ds, regs.si, 2);
    if (!disk || sizeWord.empty() || readLe16(sizeWord.data(), 0) < PARAMETERS_MIN_SIZE) {
        fail(regs, STATUS_BAD_COMMAND);
        return;
    }
    // A stated size of 26 to 29 gets the 26-byte form, 30 or more the 30-byte one; bytes beyond
    // that are left alone.
    int length = readLe16(sizeWord.data(), 0) >= PARAMETERS_SIZE ? PARAMETERS_SIZE : PARAMETERS_MIN_SIZE;
    std::span<uint8_t> out = memory.at(regs.ds, regs.si, uint32_t(length));
    if (out.empty()) {
        fail(regs, STATUS_BAD_COMMAND);
        return;
    }
    uint64_t total = uint64_t(disk->totalSectors());
    writeLe16(out, PARAMETERS_LENGTH, uint16_t(length));
    writeLe16(out, PARAMETERS_FLAGS, 0);
    writeLe32(out, PARAMETERS_CYLINDERS, uint32_t(std::min<int64_t>(disk->cylinders(), UINT32_MAX)));
    writeLe32(out, PARAMETERS_HEADS, uint32_t(disk->geometry().heads));
    writeLe32(out, PARAMETERS_SECTORS, uint32_t(disk->geometry().sectorsPerTrack));
    writeLe32(out, PARAMETERS_TOTAL_LOW, uint32_t(total));
    writeLe32(out, PARAMETERS_TOTAL_HIGH, uint32_t(total >> 32));
    writeLe16(out, PARAMETERS_BYTES_PER_SECTOR, uint16_t(SECTOR_SIZE));
    // All ones means that there is no configuration pointer; the short form has no room for the
    // field.
    if (length == PARAMETERS_SIZE) writeLe32(out, PARAMETERS_CONFIGURATION, 0xFFFFFFFF);
    succeed(regs, 0);
}

void BiosEmulation::extendedRead(Registers& regs, LowMemory& memory) {
    EmulatedDisk* disk = diskFor(lowByte(regs.dx));
    std::span<uint8_t> packet = memory.at(regs.ds, regs.si, PACKET_SIZE);
    if (!disk || packet.empty() || packet[PACKET_LENGTH] < PACKET_SIZE) {
        fail(regs, STATUS_BAD_COMMAND);
        return;
    }
    const uint8_t* p = packet.data();
    // Taken before the field is cleared below; from then on only this copy holds the requested
    // count.
    int count = p[PACKET_COUNT];
    uint64_t first = uint64_t(readLe32(p, PACKET_SECTOR_HIGH)) << 32 | readLe32(p, PACKET_SECTOR_LOW);
    std::span<uint8_t> target = memory.at(readLe16(p, PACKET_BUFFER_SEGMENT), readLe16(p, PACKET_BUFFER_OFFSET),
                                          uint32_t(count) * int64_t(SECTOR_SIZE));
    // The packet's count tells the caller how many sectors arrived.
    packet[PACKET_COUNT] = 0;
    // The order of the tests decides the status: a malformed request first, then a range beyond
    // the disk, and only then a failed read.
    if (count < 1 || count > MAX_EXTENDED_COUNT || target.empty()) {
        fail(regs, STATUS_BAD_COMMAND);
    } else if (first >= uint64_t(disk->totalSectors()) || uint64_t(count) > uint64_t(disk->totalSectors()) - first) {
        fail(regs, STATUS_SECTOR_NOT_FOUND);
    } else if (!disk->readSectors(int64_t(first), count, target, area_)) {
        fail(regs, STATUS_READ_ERROR);
    } else {
        packet[PACKET_COUNT] = uint8_t(count);
        succeed(regs, 0);
    }
}

void BiosEmulation::chsRead(Registers& regs, LowMemory& memory) {
    EmulatedDisk* disk = diskFor(lowByte(regs.dx));
    int count = lowByte(regs.ax);
    std::span<uint8_t> target = memory.at(regs.es, regs.bx, uint32_t(count) * int64_t(SECTOR_SIZE));
    if (!disk || count < 1 || target.empty()) {
        fail(regs, STATUS_BAD_COMMAND);
        return;
    }
    const EmulatedGeometry& g = disk->geometry();
    uint8_t cl = lowByte(regs.cx);
    int sector = cl & 0x3F;
    int head = highByte(regs.dx);
    // Bits 7..6 of CL become bits 9..8: CH = F4h and CL = 41h give 100h | F4h = 500, sector 1.
    int64_t cylinder = highByte(regs.cx) | (cl & 0xC0) << 2;
    // Sectors count from 1 within a track, hence the - 1. With 255 heads and 63 sectors per track,
    // cylinder 1, head 0, sector 1 is 255 * 63 = 16065.
    int64_t first = (cylinder * g.heads + head) * g.sectorsPerTrack + sector - 1;
    // Signed arithmetic: a first sector at or beyond the end leaves 0 or less, which any count
    // exceeds. The read may run on past the end of its track.
    if (sector < 1 || sector > g.sectorsPerTrack || head >= g.heads || count > disk->totalSectors() - first) {
        fail(regs, STATUS_SECTOR_NOT_FOUND);
    } else if (!disk->readSectors(first, count, target, area_)) {
        fail(regs, STATUS_READ_ERROR);
    } else {
        succeed(regs, makeWord(0, uint8_t(count)));
    }
}

}  // namespace salvor

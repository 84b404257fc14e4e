/*
 * Drives IDE devices through their I/O ports: locates a device's registers, identifies it and
 * reads sectors by polling. A read fills the port numbers, selects the device, loads the address
 * registers, issues the command, moves the data blocks and drains leftovers, and each step relies
 * on the state the one before left in the device. Byte-wide status waits leave the last status in
 * IdePorts, where the callers test it. The port claim and the channel list belong to the path, are
 * obtained at first need and serve all later calls.
 */
#include "disk/IdeDisk.h"

#include "base/ByteOrder.h"

namespace salvor {

namespace {

constexpr uint8_t ATA_IDENTIFY = 0xEC;
constexpr uint8_t ATA_READ_SECTORS = 0x21;  // without retry
constexpr uint8_t ATA_READ_MULTIPLE = 0xC4;
constexpr uint8_t ATA_READ_SECTORS_EXT = 0x24;
constexpr uint8_t ATA_READ_MULTIPLE_EXT = 0x29;

constexpr uint16_t MASTER_BIT = 0x00, SLAVE_BIT = 0x10;
// The two differ in bit 6, which tells the device that the address registers hold a sector number
// rather than cylinder, head and sector.
constexpr uint8_t CHS_DRIVE_HEAD = 0xA0, LBA_DRIVE_HEAD = 0xE0;
constexpr uint8_t SELECT_MASK = IDE_BSY | IDE_DRQ;
constexpr uint8_t DATA_OR_ERROR = IDE_DRQ | IDE_ERR;
// ideBlockRead reads the status port as a word; the status is the low byte and the high byte is
// ignored.
constexpr uint16_t STATUS_WORD_BSY = 0x0080, STATUS_WORD_ERR = 0x0001;

/// From this many sectors on, the disk is addressed with 48 bits.
constexpr int32_t LBA48_DISK_SECTORS = 0x10000000;

constexpr int WORDS_PER_SECTOR = SECTOR_SIZE / 2;
/// No read this path issues (8-bit count) leaves more than 256 sectors of
/// words behind: a device that keeps DRQ up past that is not draining.
constexpr int32_t DRAIN_WORD_LIMIT = 256 * WORDS_PER_SECTOR;

// IDENTIFY words of the plausibility test.
constexpr int ID_CYLINDERS = 1, ID_HEADS = 3, ID_SECTORS = 6;

uint16_t identifyWord(const IdentifyData& data, int word) { return readLe16(data.data(), 2 * word); }

// Rejects blocks that a missing device may produce. All FFFFh fails since the cylinders are
// negative as int16_t; all 0 fails since sectors equals cylinders. 16383 cylinders, 16 heads and
// 63 sectors pass on the heads alone.
bool looksLikeDisk(const IdentifyData& data) {
    uint16_t cylinders = identifyWord(data, ID_CYLINDERS);
    uint16_t heads = identifyWord(data, ID_HEADS);
    uint16_t sectors = identifyWord(data, ID_SECTORS);
    return heads == 15 || heads == 16 || sectors == 63 || (int16_t(cylinders) >= 0 && sectors != cylinders);
}

// Decided by the size of the disk, not by the sector read, so a low sector on a large disk is
// addressed with 48 bits too.
bool uses48Bits(const DiskInfo& disk) { return disk.ideLba && disk.totalSectors >= LBA48_DISK_SECTORS; }

// Both the choice of command and the block size of the transfer come from here, so they agree on
// how many sectors arrive per block. A setting of 0 or 1 means single sectors.
int sectorsPerBlock(const DiskInfo& disk) { return disk.ideMultiple > 1 ? disk.ideMultiple : 1; }

uint8_t readCommand(const DiskInfo& disk) {
    bool multiple = sectorsPerBlock(disk) > 1;
    if (disk.totalSectors < LBA48_DISK_SECTORS) return multiple ? ATA_READ_MULTIPLE : ATA_READ_SECTORS;
    return multiple ? ATA_READ_MULTIPLE_EXT : ATA_READ_SECTORS_EXT;
}

// Index 0 is the lowest byte: byteOf(12345678h, 1) is 56h.
uint8_t byteOf(int32_t value, int index) { return uint8_t(uint32_t(value) >> (8 * index)); }

}  // namespace

template <class Read, class Done>
bool IdePath::waitUntil(Read read, Done done, uint16_t& status) {
    int64_t start = clock_.milliseconds();
    for (;;) {
        status = read();
        if (done(status)) return true;
        // The clock is looked at only after the status has failed the test, so there is at least
        // one read, and a status that turns good on the last poll still counts.
        if (clock_.milliseconds() - start >= IDE_WAIT_LIMIT_MS) return false;
    }
}

template <class Done>
bool IdePath::waitStatus(IdePorts& ports, Done done) {
    return waitUntil([&] { return uint16_t(ports_.inByte(ports.statusPort)); }, done, ports.lastStatus);
}

bool IdePath::portsUsable() {
    // The claim is made once and its answer kept, a refusal included.
    if (!portsAcquired_) portsAcquired_ = ports_.acquire();
    return *portsAcquired_;
}

void IdePath::search() {
    // Without the ports no channel could be used, so none is looked for.
    if (portsUsable()) channels_.search(ports_);
    // Set even when the scan was skipped, so that later calls do not try again.
    channels_.markSearched();
}

bool IdePath::fillPorts(int16_t deviceNumber, IdePorts& ports) {
    // The boot sector check measures the disk before the disk check has run
    // the search, so a PCI device number runs it here on first need.
    if (deviceNumber > LEGACY_IDE_DEVICES && !channels_.searched()) search();
    // Must follow the search, which can raise deviceCount().
    if (deviceNumber < 1 || deviceNumber > channels_.deviceCount()) return false;
    IdeChannelBases bases = channels_.basesOf(deviceNumber);
    ports.dataPort = bases.commandBase;
    ports.errorPort = uint16_t(bases.commandBase + 1);
    ports.countPort = uint16_t(bases.commandBase + 2);
    ports.sectorPort = uint16_t(bases.commandBase + 3);
    ports.cylLowPort = uint16_t(bases.commandBase + 4);
    ports.cylHighPort = uint16_t(bases.commandBase + 5);
    ports.driveHeadPort = uint16_t(bases.commandBase + 6);
    // One port with two uses: reading gives the status, writing starts a command.
    ports.statusPort = uint16_t(bases.commandBase + 7);
    ports.controlPort = bases.controlPort;
    // Odd numbers are masters: device 5 is the master of the first PCI channel, device 6 its
    // slave.
    ports.deviceBit = deviceNumber % 2 == 1 ? MASTER_BIT : SLAVE_BIT;
    return true;
}

bool IdePath::selectDevice(IdePorts& ports) {
    // Without a control port there is no alternate status to read for the delays.
    if (ports.controlPort == 0) return false;
    auto idle = [](uint16_t status) { return (status & SELECT_MASK) == 0; };
    // The alternate status is read once and thrown away: it gives the device
    // the 400 ns it needs before its status is valid.
    ports_.inByte(ports.controlPort);
    // This wait concerns the device selected so far; the drive/head register may be written only
    // once it is idle. The wait at the end is for the newly selected one.
    if (!waitStatus(ports, idle)) return false;
    ports_.outByte(ports.driveHeadPort, uint8_t(ports.deviceBit));
    ports_.inByte(ports.controlPort);
    return waitStatus(ports, idle);
}

bool IdePath::waitNotBusy(IdePorts& ports) {
    ports_.inByte(ports.controlPort);
    // The no-device status ends the wait as a success too, so true does not prove that a device is
    // there; ideIdentify tests lastStatus for it.
    return waitStatus(ports, [](uint16_t status) { return !(status & IDE_BSY) || status == IDE_NO_DEVICE; });
}

// deviceNumber is input for portno and output for search, which sets it to the highest device
// number. The other two operations need ports already filled by portno.
bool IdePath::idePortOp(int16_t& deviceNumber, IdePortOperation operation, IdePorts& ports) {
    switch (operation) {
    case IdePortOperation::search:
        if (!channels_.searched()) search();
        deviceNumber = channels_.deviceCount();
        return true;
    case IdePortOperation::portno: return fillPorts(deviceNumber, ports);
    case IdePortOperation::selectdevice: return portsUsable() && selectDevice(ports);
    case IdePortOperation::waitffnb: return portsUsable() && waitNotBusy(ports);
    }
    return false;
}

std::optional<IdentifyData> IdePath::ideIdentify(int16_t deviceNumber) {
    IdePorts ports;
    if (!idePortOp(deviceNumber, IdePortOperation::portno, ports)) return std::nullopt;
    if (!idePortOp(deviceNumber, IdePortOperation::waitffnb, ports)) return std::nullopt;
    ports_.outByte(ports.driveHeadPort, uint8_t(ports.deviceBit));
    if (!waitNotBusy(ports)) return std::nullopt;
    // The wait only showed that BSY is clear; the device must also report ready before it gets a
    // command.
    if (!(ports.lastStatus & IDE_DRDY) || ports.lastStatus == IDE_NO_DEVICE) return std::nullopt;
    ports_.outByte(ports.statusPort, ATA_IDENTIFY);
    if (!waitNotBusy(ports)) return std::nullopt;
    if ((ports.lastStatus & IDE_ERR) || !(ports.lastStatus & IDE_DRQ) || ports.lastStatus == IDE_NO_DEVICE) {
        return std::nullopt;
    }
    IdentifyData data;
    // The whole block is taken before it is judged, so a rejected device is not left with data
    // waiting.
    for (int word = 0; word < WORDS_PER_SECTOR; ++word) {
        uint16_t value = ports_.inWord(ports.dataPort);
        // Low byte first, the order in which identifyWord reads the words back.
        data[size_t(2 * word)] = lowByte(value);
        data[size_t(2 * word + 1)] = highByte(value);
    }
    if (!looksLikeDisk(data)) return std::nullopt;
    return data;
}

bool IdePath::ideReadSectors(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer) {
    if (count < 1 || buffer.size() < size_t(count) * SECTOR_SIZE) return false;
    // CHS needs a geometry to address by; IDENTIFY data may have given none.
    if (!disk.ideLba && (disk.ideHeads < 1 || disk.ideSectors < 1)) return false;
    // A local copy, since idePortOp takes the number by reference.
    int16_t deviceNumber = disk.id.ideDevice();
    IdePorts ports;
    if (!idePortOp(deviceNumber, IdePortOperation::portno, ports)) return false;
    if (!idePortOp(deviceNumber, IdePortOperation::selectdevice, ports)) return false;
    ideSetTaskFile(disk, ports, sector, count);
    // ideIssueRead returns true for an error, this method true for success.
    return !ideIssueRead(disk, ports, buffer, count);
}

void IdePath::ideSetTaskFile(const DiskInfo& disk, const IdePorts& ports, int32_t sector, int count) {
    uint8_t device = uint8_t(ports.deviceBit);
    uint8_t sectors = uint8_t(count);
    if (!disk.ideLba) {
        // Uses the device's own heads and sectors, not the logical geometry. With 16 heads and 63
        // sectors, sector 10000 gives track 158, s = 47, h = 14 and c = 9.
        int32_t track = sector / disk.ideSectors;
        int32_t s = sector % disk.ideSectors + 1;
        int32_t h = track % disk.ideHeads;
        int32_t c = track / disk.ideHeads;
        ports_.outByte(ports.driveHeadPort, uint8_t(device | h | CHS_DRIVE_HEAD));
        ports_.outByte(ports.countPort, sectors);
        ports_.outByte(ports.sectorPort, uint8_t(s));
        ports_.outByte(ports.cylLowPort, uint8_t(c & 0xFF));
        ports_.outByte(ports.cylHighPort, uint8_t(c / 256));
    } else if (!uses48Bits(disk)) {
        // The sector number has 28 bits here, and the top four share the drive/head register.
        // Sector 0A123456h puts Ah there, then 56h, 34h and 12h in the three address registers.
        ports_.outByte(ports.driveHeadPort, uint8_t(device | (byteOf(sector, 3) & 0x0F) | LBA_DRIVE_HEAD));
        ports_.outByte(ports.countPort, sectors);
        ports_.outByte(ports.sectorPort, byteOf(sector, 0));
        ports_.outByte(ports.cylLowPort, byteOf(sector, 1));
        ports_.outByte(ports.cylHighPort, byteOf(sector, 2));
    } else {
        // Each register takes its high byte (address bits 24 to 47) first.
        ports_.outByte(ports.driveHeadPort, uint8_t(device | LBA_DRIVE_HEAD));
        ports_.outByte(ports.countPort, 0);
        ports_.outByte(ports.countPort, sectors);
        ports_.outByte(ports.sectorPort, byteOf(sector, 3));
        // Address bits 32 to 47 are 0, as the sector number is an int32_t.
        ports_.outByte(ports.cylLowPort, 0);
        ports_.outByte(ports.cylHighPort, 0);
        ports_.outByte(ports.sectorPort, byteOf(sector, 0));
        ports_.outByte(ports.cylLowPort, byteOf(sector, 1));
        ports_.outByte(ports.cylHighPort, byteOf(sector, 2));
    }
}

bool IdePath::ideIssueRead(const DiskInfo& disk, IdePorts& ports, std::span<uint8_t> buffer, int count) {
    // Writing the command starts the read, so the address registers must be complete by now.
    ports_.outByte(ports.statusPort, readCommand(disk));
    ports_.inByte(ports.controlPort);
    auto dataOrError = [](uint16_t status) { return (status & DATA_OR_ERROR) != 0 && !(status & IDE_BSY); };
    // A device that never gets there has stopped answering: reading blocks
    // from it would only wait again for each of them.
    if (!waitStatus(ports, dataOrError)) return true;
    // Saved at once, because drain overwrites lastStatus.
    bool error = (ports.lastStatus & IDE_ERR) != 0;
    // The transfer runs even after ERR, so the device is left without data
    // waiting; the result is an error all the same.
    if (ideBlockRead(ports.dataPort, ports.statusPort, buffer, count, sectorsPerBlock(disk)).error) error = true;
    // Runs after a failed block transfer as well, to take what the device still offers.
    if (!drain(ports)) error = true;
    return error;
}

// True only when the device had nothing left over. Words found here mean it offered more than was
// asked for, so the read counts as failed even if draining succeeds.
bool IdePath::drain(IdePorts& ports) {
    bool clean = true;
    for (int32_t words = 0;; ++words) {
        ports_.inByte(ports.controlPort);
        if (!waitStatus(ports, [](uint16_t status) { return !(status & IDE_BSY); })) return false;
        if (!(ports.lastStatus & IDE_DRQ)) return clean;
        // Tested before the next word is taken, so at most DRAIN_WORD_LIMIT words are discarded.
        if (words == DRAIN_WORD_LIMIT) return false;
        clean = false;
        ports_.inWord(ports.dataPort);
    }
}

IdeBlockResult IdePath::ideBlockRead(uint16_t dataPort, uint16_t statusPort, std::span<uint8_t> buffer, int count,
                                     int blockSectors) {
    IdeBlockResult result;
    if (count < 1 || blockSectors < 1 || buffer.size() < size_t(count) * SECTOR_SIZE) {
        result.error = true;
        return result;
    }
    // With 20 sectors in blocks of 8, two full blocks are followed by one of 4.
    int fullBlocks = count / blockSectors, remainder = count % blockSectors;
    auto readStatusWord = [&] { return ports_.inWord(statusPort); };
    auto notBusy = [](uint16_t status) { return !(status & STATUS_WORD_BSY); };
    // False means a timeout only. An ERR status is recorded in result, but the block is still
    // moved.
    auto moveBlock = [&](int sectors) {
        uint16_t status = 0;
        if (!waitUntil(readStatusWord, notBusy, status)) return false;
        if (status & STATUS_WORD_ERR) result.error = true;
        size_t bytes = size_t(sectors) * SECTOR_SIZE;
        // wordsMoved doubles as the write position, two bytes per word, so each block lands right
        // behind the one before.
        ports_.inWords(dataPort, buffer.subspan(size_t(result.wordsMoved) * 2, bytes));
        result.wordsMoved += sectors * WORDS_PER_SECTOR;
        return true;
    };
    for (int block = 0; block < fullBlocks; ++block) {
        // Stops at the first timeout instead of waiting out the limit for each remaining block;
        // wordsMoved then tells how far the transfer came.
        if (!moveBlock(blockSectors)) {
            result.error = true;
            return result;
        }
    }
    if (remainder > 0 && !moveBlock(remainder)) result.error = true;
    return result;
}

}  // namespace salvor

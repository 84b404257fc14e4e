/*
 * Plays IDE channels and their disks at the level of port reads and writes. A port is matched to a
 * channel and a register index; writes fill the channel's registers, and a write to the command
 * register starts work on the device selected at that moment. A device offers its answer block by
 * block, from its IDENTIFY words or its image, and the host drains each block through the data
 * register. Status reads drive time: a device stays busy for a set number of them, so the host
 * must poll before it takes data. Port accesses, writes and stray data reads are recorded along
 * the way, and accesses before a successful acquire are counted but still carried out.
 */
#include "testing/EmulatedIdeController.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "base/SectorSize.h"

namespace salvor {

namespace {

// Register indices: the command block from its base, then the control port.
constexpr int REG_DATA = 0, REG_ERROR = 1, REG_COUNT = 2, REG_SECTOR = 3, REG_CYL_LOW = 4, REG_CYL_HIGH = 5,
              REG_DRIVE_HEAD = 6, REG_STATUS = 7, REG_CONTROL = 8;

constexpr uint8_t BSY = 0x80, DRDY = 0x40, DSC = 0x10, DRQ = 0x08, ERR = 0x01;
// As bytes these are 50h, 51h and D0h; STUCK keeps BSY set, so a host waiting for BSY to clear
// never sees it happen.
constexpr uint8_t READY = DRDY | DSC, FAILED = DRDY | DSC | ERR, STUCK = BSY | DRDY | DSC;
constexpr uint8_t FLOATING_BUS = 0xFF, NO_SECOND_DEVICE = 0x00;
constexpr uint8_t ERROR_ABORTED = 0x04, ERROR_NOT_FOUND = 0x10, ERROR_UNCORRECTABLE = 0x40;
constexpr uint8_t DRIVE_HEAD_LBA = 0x40, DRIVE_HEAD_SLAVE = 0x10;

constexpr uint8_t CMD_IDENTIFY = 0xEC, CMD_READ_SECTORS = 0x20, CMD_READ_SECTORS_NO_RETRY = 0x21,
                  CMD_READ_SECTORS_EXT = 0x24, CMD_READ_MULTIPLE = 0xC4, CMD_READ_MULTIPLE_EXT = 0x29;

// IDENTIFY words the device itself works by.
constexpr int ID_HEADS = 3, ID_SECTORS = 6, ID_MULTIPLE = 59, ID_CURRENT_VALID = 53, ID_CURRENT_HEADS = 55,
              ID_CURRENT_SECTORS = 56;

// PCI configuration offsets.
constexpr int PCI_VENDOR = 0x00, PCI_SUBCLASS = 0x0A, PCI_CLASS = 0x0B, PCI_BAR0 = 0x10;

}  // namespace

// Registers not set here stay zero. The four base addresses go in exactly as given, low byte
// first, at 10h, 14h, 18h and 1Ch, so any flag bits must already be in the arguments.
PciConfigBytes pciIdeConfig(uint32_t bar0, uint32_t bar1, uint32_t bar2, uint32_t bar3, uint8_t subclass) {
    PciConfigBytes bytes{};
    writeLe16(bytes, PCI_VENDOR, 0x8086);
    writeLe16(bytes, PCI_VENDOR + 2, 0x7010);
    bytes[PCI_CLASS] = 0x01;
    bytes[PCI_SUBCLASS] = subclass;
    uint32_t bars[] = {bar0, bar1, bar2, bar3};
    for (int i = 0; i < 4; ++i) writeLe32(bytes, PCI_BAR0 + 4 * i, bars[i]);
    return bytes;
}

// One attached disk: its fixed setup, and the state of the command it is working on.
struct EmulatedIdeController::Device {
    EmulatedIdeDevice setup;
    uint8_t status = READY;
    uint8_t error = 0;
    // Status reads still to be answered with BSY. Only readStatus counts it down, so a host that
    // never polls never gets data when the setup asks for busy reads.
    int busyLeft = 0;
    // The data request in progress: the block offered and what follows it.
    std::vector<uint8_t> block;
    // Byte offset of the next word in block; it moves in steps of two and returns to 0 with each
    // new block.
    size_t blockAt = 0;
    int64_t nextSector = 0;
    int64_t sectorsLeft = 0;
    int64_t blockSectors = 1;

    // A partial last sector does not count. Without an image the size is 0, so a read command
    // fails as address not found.
    int64_t imageSectors() const { return setup.image ? setup.image->size() / SECTOR_SIZE : 0; }

    // With busyReads at 2, two reads give BSY and the third gives the real status, which was
    // already set when the command ran.
    uint8_t readStatus() {
        if (setup.stuckBusy) return STUCK;
        if (busyLeft > 0) {
            --busyLeft;
            return BSY;
        }
        return status;
    }
    bool offersData() const { return !setup.stuckBusy && busyLeft == 0 && (status & DRQ) && blockAt < block.size(); }

    // Leaves busyLeft alone: callers set it, so that the failure shows only after the busy reads
    // have passed.
    void fail(uint8_t errorBits) {
        status = FAILED;
        error = errorBits;
        block.clear();
        blockAt = 0;
        sectorsLeft = 0;
    }
    // Busy reads start anew for each block, not just for each command.
    void offer(std::vector<uint8_t> bytes) {
        block = std::move(bytes);
        blockAt = 0;
        status = READY | DRQ;
        busyLeft = setup.busyReads;
    }
    /// The next block of a read, or the end of the command.
    void nextBlock() {
        // Also ends IDENTIFY, which leaves sectorsLeft at 0. READY shows at once here, with no
        // busy reads.
        if (sectorsLeft == 0) {
            block.clear();
            blockAt = 0;
            status = READY;
            return;
        }
        // The last block may be short: 10 sectors in blocks of 8 come as 8, then 2.
        int64_t n = std::min(blockSectors, sectorsLeft);
        std::vector<uint8_t> bytes(size_t(n) * SECTOR_SIZE);
        // One unreadable sector fails its whole block and none of that block is offered; blocks
        // already drained stay delivered.
        for (int64_t s = nextSector; s < nextSector + n; ++s) {
            if (setup.unreadable.count(s)) {
                busyLeft = setup.busyReads;
                fail(ERROR_UNCORRECTABLE);
                return;
            }
        }
        if (!setup.image || !setup.image->readAt(nextSector * SECTOR_SIZE, bytes)) {
            busyLeft = setup.busyReads;
            fail(ERROR_UNCORRECTABLE);
            return;
        }
        nextSector += n;
        sectorsLeft -= n;
        offer(std::move(bytes));
    }
    // Needs offersData to hold. Taking the last word, the 256th of a one-sector block, at once
    // prepares the next block or ends the command.
    uint16_t readData() {
        uint16_t word = readLe16(block.data(), int(blockAt));
        blockAt += 2;
        if (blockAt == block.size()) nextBlock();
        return word;
    }
    // Bit 8 marks the setting as valid: 0110h gives 16 sectors per block, 0010h gives 0, which
    // startRead answers with an abort.
    int64_t multipleSetting() const {
        uint16_t word = setup.identify[ID_MULTIPLE];
        return (word & 0x100) ? (word & 0xFF) : 0;
    }
};

// Two device positions behind one set of registers. Both share the address registers, so changing
// the selected device keeps the address written before.
struct EmulatedIdeController::Channel {
    IdeChannelPorts ports;
    std::array<std::unique_ptr<Device>, 2> devices;
    // Each address register keeps its previous value too: the EXT commands
    // take that as the high byte (a two-deep FIFO).
    std::array<uint8_t, 2> count{}, sector{}, cylLow{}, cylHigh{};
    uint8_t features = 0;
    // Device 0, CHS addressing, head 0.
    uint8_t driveHead = 0xA0;
    uint8_t control = 0;

    int selected() const { return (driveHead & DRIVE_HEAD_SLAVE) ? 1 : 0; }
    Device* device() { return devices[size_t(selected())].get(); }
    /// What the registers read when the selected device is absent: the other
    /// device answers 00h for it; with none, the bus floats.
    uint8_t absentValue() const { return devices[size_t(1 - selected())] ? NO_SECOND_DEVICE : FLOATING_BUS; }

    // Writing 01h and then 80h to the count leaves 80h as the short count (128) and 0180h as the
    // EXT count (384).
    static void push(std::array<uint8_t, 2>& fifo, uint8_t value) {
        fifo[1] = fifo[0];
        fifo[0] = value;
    }

    // A command runs within this call, so the address, count and drive registers must be written
    // before it.
    void writeRegister(int index, uint8_t value) {
        switch (index) {
        case REG_ERROR: features = value; break;
        case REG_COUNT: push(count, value); break;
        case REG_SECTOR: push(sector, value); break;
        case REG_CYL_LOW: push(cylLow, value); break;
        case REG_CYL_HIGH: push(cylHigh, value); break;
        case REG_DRIVE_HEAD: driveHead = value; break;
        case REG_STATUS: command(value); break;
        case REG_CONTROL: control = value; break;
        default: break;  // data written: the device takes no write command
        }
    }

    // Status and alternate status behave alike: both are counted, and both use up one busy read of
    // the selected device.
    uint8_t readRegister(int index, EmulatedIdeController& owner) {
        Device* d = device();
        if (index == REG_STATUS || index == REG_CONTROL) {
            ++owner.statusReads_;
            return d ? d->readStatus() : absentValue();
        }
        if (!d) return absentValue();
        switch (index) {
        case REG_ERROR: return d->error;
        case REG_COUNT: return count[0];
        case REG_SECTOR: return sector[0];
        case REG_CYL_LOW: return cylLow[0];
        case REG_CYL_HIGH: return cylHigh[0];
        case REG_DRIVE_HEAD: return driveHead;
        default: return FLOATING_BUS;
        }
    }

    // A read with no data on offer is counted and yields FFFFh, without moving the device's
    // position.
    uint16_t readData(EmulatedIdeController& owner) {
        Device* d = device();
        if (!d || !d->offersData()) {
            ++owner.strayDataReads_;
            return 0xFFFF;
        }
        return d->readData();
    }

    /// The address of a 28-bit or CHS command, or nothing when CHS names no sector.
    std::optional<int64_t> shortAddress(const Device& d) const {
        // The low four bits of the drive register are address bits 24 to 27: E1h, 02h, 03h, 04h
        // give sector 1020304h.
        if (driveHead & DRIVE_HEAD_LBA) {
            return int64_t(driveHead & 0x0F) << 24 | int64_t(cylHigh[0]) << 16 | int64_t(cylLow[0]) << 8 | sector[0];
        }
        const IdentifyWords& id = d.setup.identify;
        bool current = id[ID_CURRENT_VALID] & 1;
        int64_t heads = current ? id[ID_CURRENT_HEADS] : id[ID_HEADS];
        int64_t sectors = current ? id[ID_CURRENT_SECTORS] : id[ID_SECTORS];
        int64_t cylinder = int64_t(cylHigh[0]) << 8 | cylLow[0];
        int64_t head = driveHead & 0x0F;
        // CHS sectors count from 1 and heads from 0. The cylinder is not checked here; one too
        // large is caught by the image size in startRead.
        if (sector[0] == 0 || sector[0] > sectors || head >= heads) return std::nullopt;
        // With 16 heads and 63 sectors, cylinder 1, head 2, sector 3 is (16 + 2) * 63 + 3 - 1 =
        // 1136.
        return (cylinder * heads + head) * sectors + sector[0] - 1;
    }
    // The host must write the high bytes first and the low bytes second: 01h then 02h in the
    // sector register alone gives 01000002h.
    int64_t longAddress() const {
        return int64_t(cylHigh[1]) << 40 | int64_t(cylLow[1]) << 32 | int64_t(sector[1]) << 24 |
               int64_t(cylHigh[0]) << 16 | int64_t(cylLow[0]) << 8 | sector[0];
    }

    // Sets the busy reads first, so that refusals are delayed too. The whole range must fit before
    // any data is offered: on 100 sectors, 4 from sector 96 pass and 5 fail.
    void startRead(Device& d, std::optional<int64_t> first, int64_t sectors, int64_t blockSectors) {
        d.busyLeft = d.setup.busyReads;
        if (blockSectors == 0) return d.fail(ERROR_ABORTED);
        if (!first || *first + sectors > d.imageSectors()) return d.fail(ERROR_NOT_FOUND);
        d.error = 0;
        d.nextSector = *first;
        d.sectorsLeft = sectors;
        d.blockSectors = blockSectors;
        d.nextBlock();
    }

    void command(uint8_t code) {
        Device* d = device();
        // A missing or stuck device drops the command, and its earlier state stays as it was.
        if (!d || d->setup.stuckBusy) return;
        // A zero count stands for the largest one: 256 sectors here, 65536 for the EXT commands.
        int64_t shortCount = count[0] == 0 ? 256 : count[0];
        int64_t longCount = int64_t(count[1]) << 8 | count[0];
        if (longCount == 0) longCount = 65536;
        switch (code) {
        case CMD_IDENTIFY: {
            std::vector<uint8_t> bytes(SECTOR_SIZE);
            for (int i = 0; i < IDENTIFY_WORD_COUNT; ++i) writeLe16(bytes, 2 * i, d->setup.identify[size_t(i)]);
            d->error = 0;
            // Drops what is left of an earlier read; otherwise its sectors would follow once the
            // IDENTIFY block is drained.
            d->sectorsLeft = 0;
            d->offer(std::move(bytes));
            break;
        }
        case CMD_READ_SECTORS:
        case CMD_READ_SECTORS_NO_RETRY: startRead(*d, shortAddress(*d), shortCount, 1); break;
        case CMD_READ_MULTIPLE: startRead(*d, shortAddress(*d), shortCount, d->multipleSetting()); break;
        case CMD_READ_SECTORS_EXT: startRead(*d, longAddress(), longCount, 1); break;
        case CMD_READ_MULTIPLE_EXT: startRead(*d, longAddress(), longCount, d->multipleSetting()); break;
        default:
            d->busyLeft = d->setup.busyReads;
            d->fail(ERROR_ABORTED);
        }
    }
};

// Defined here, where Device and Channel are complete types, as the owning pointers need for
// deletion.
EmulatedIdeController::EmulatedIdeController() = default;
EmulatedIdeController::~EmulatedIdeController() = default;

// Finds a channel by its command base alone, or adds it. For a base already present, the control
// port given first stays in force.
EmulatedIdeController::Channel& EmulatedIdeController::channelFor(IdeChannelPorts ports) {
    for (auto& channel : channels_) {
        if (channel->ports.commandBase == ports.commandBase) return *channel;
    }
    channels_.push_back(std::make_unique<Channel>());
    channels_.back()->ports = ports;
    return *channels_.back();
}

void EmulatedIdeController::addChannel(IdeChannelPorts ports) { channelFor(ports); }

// Replaces any device at that position, with fresh state. Only the lowest bit of position counts.
void EmulatedIdeController::attach(IdeChannelPorts channel, int position, EmulatedIdeDevice device) {
    auto state = std::make_unique<Device>();
    state->setup = std::move(device);
    channelFor(channel).devices[size_t(position & 1)] = std::move(state);
}

// Does nothing to an empty position. Commands written while the device is stuck are lost, and
// clearing the flag brings back its earlier status.
void EmulatedIdeController::setStuckBusy(IdeChannelPorts channel, int position, bool stuck) {
    if (Device* d = channelFor(channel).devices[size_t(position & 1)].get()) d->setup.stuckBusy = stuck;
}

void EmulatedIdeController::addPciFunction(int slot, const PciConfigBytes& config) {
    if (slot >= 0 && slot < int(pci_.size())) pci_[size_t(slot)] = config;
}

// Leaves the devices, the registers, the acquired state and the count of acquire calls untouched.
void EmulatedIdeController::clearRecords() {
    writes_.clear();
    dataTransfers_.clear();
    statusReads_ = strayDataReads_ = unacquiredAccesses_ = 0;
}

// Sets registerIndex only when a channel matches. With a command base of 1F0h, port 1F7h gives
// index 7.
EmulatedIdeController::Channel* EmulatedIdeController::channelAt(uint16_t port, int& registerIndex) {
    for (auto& channel : channels_) {
        if (port == channel->ports.controlPort) {
            registerIndex = REG_CONTROL;
            return channel.get();
        }
        if (port >= channel->ports.commandBase && port < channel->ports.commandBase + 8) {
            registerIndex = port - channel->ports.commandBase;
            return channel.get();
        }
    }
    return nullptr;
}

void EmulatedIdeController::noteAccess() {
    if (!acquired_) ++unacquiredAccesses_;
}

bool EmulatedIdeController::acquire() {
    ++acquireCalls_;
    // A refused call also gives up an earlier acquisition, so later accesses count as unacquired.
    acquired_ = !acquireRefused_;
    return acquired_;
}

uint8_t EmulatedIdeController::inByte(uint16_t port) {
    noteAccess();
    int index = 0;
    Channel* channel = channelAt(port, index);
    if (!channel) return FLOATING_BUS;
    // Even a byte read takes a whole word from the block; its upper byte is dropped.
    if (index == REG_DATA) return uint8_t(channel->readData(*this));
    return channel->readRegister(index, *this);
}

uint16_t EmulatedIdeController::inWord(uint16_t port) {
    noteAccess();
    return wordAt(port);
}

// Kept apart from inWord so that a block transfer is noted as one access, not one per word.
uint16_t EmulatedIdeController::wordAt(uint16_t port) {
    int index = 0;
    Channel* channel = channelAt(port, index);
    if (!channel) return 0xFFFF;
    if (index == REG_DATA) return channel->readData(*this);
    // The upper byte comes from the next port, where nothing answers past the
    // command block.
    uint8_t high = index + 1 < 8 ? channel->readRegister(index + 1, *this) : FLOATING_BUS;
    // A word read at index 6 has already read the status register for its upper byte, using up a
    // busy read.
    return makeWord(high, channel->readRegister(index, *this));
}

void EmulatedIdeController::outByte(uint16_t port, uint8_t value) {
    noteAccess();
    // Recorded before the lookup, so writes to ports that no channel answers appear too.
    writes_.push_back({port, value, false});
    int index = 0;
    if (Channel* channel = channelAt(port, index)) channel->writeRegister(index, value);
}

void EmulatedIdeController::outWord(uint16_t port, uint16_t value) {
    noteAccess();
    writes_.push_back({port, value, true});
    int index = 0;
    Channel* channel = channelAt(port, index);
    if (!channel || index == REG_DATA) return;
    // The low byte goes first: a word written at index 6 selects the device and then gives that
    // device the command.
    channel->writeRegister(index, lowByte(value));
    if (index + 1 < 8) channel->writeRegister(index + 1, highByte(value));
}

// Records one transfer, in words, even if the device offers nothing. With no busy reads a transfer
// runs on into the next block; otherwise the words past the block's end are stray and read FFFFh.
// An odd last byte of out is left unchanged.
void EmulatedIdeController::inWords(uint16_t port, std::span<uint8_t> out) {
    noteAccess();
    int index = 0;
    Channel* channel = channelAt(port, index);
    if (channel && index == REG_DATA) dataTransfers_.push_back(out.size() / 2);
    for (size_t at = 0; at + 1 < out.size(); at += 2) writeLe16(out, int(at), wordAt(port));
}

uint8_t EmulatedIdeController::pciConfigByte(int device, int reg) {
    // Out-of-range numbers read FFh just like an empty slot, so a bus scan can run past the last
    // function.
    if (device < 0 || device >= int(pci_.size()) || reg < 0 || reg >= PCI_CONFIG_SIZE) return FLOATING_BUS;
    const std::optional<PciConfigBytes>& config = pci_[size_t(device)];
    return config ? (*config)[size_t(reg)] : FLOATING_BUS;
}

}  // namespace salvor

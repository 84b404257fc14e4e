#pragma once
// Direct IDE access: the ATA task-file registers of a device programmed
// through the processor's I/O ports, for IDENTIFY and the read commands. Only
// register values that select, address and command reads are ever written.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/SectorSize.h"
#include "disk/DiskInfo.h"
#include "disk/IdeChannels.h"
#include "disk/SectorReads.h"
#include "platform/Platform.h"

namespace salvor {

/// A status wait gives up after this long. It covers the 31 seconds a device
/// may stay busy after power-on or a reset while it spins up, and is above
/// the 30 seconds the host's own disk layer grants one command, so a drive
/// that is slowly retrying a weak sector still reports its own result; only a
/// device that has stopped answering reaches it.
constexpr int64_t IDE_WAIT_LIMIT_MS = 31'000;

/// Status bits; FFh is a floating bus, where no device answers.
constexpr uint8_t IDE_BSY = 0x80, IDE_DRDY = 0x40, IDE_DRQ = 0x08, IDE_ERR = 0x01, IDE_NO_DEVICE = 0xFF;

/// The ports of one device and its last status.
struct IdePorts {
    uint16_t dataPort = 0;       // command block base; 16-bit transfers
    uint16_t errorPort = 0;      // base + 1
    uint16_t countPort = 0;      // base + 2
    uint16_t sectorPort = 0;     // base + 3: sector number, LBA bits 0 to 7
    uint16_t cylLowPort = 0;     // base + 4: LBA bits 8 to 15
    uint16_t cylHighPort = 0;    // base + 5: LBA bits 16 to 23
    uint16_t driveHeadPort = 0;  // base + 6
    uint16_t statusPort = 0;     // base + 7: status read, command written
    uint16_t controlPort = 0;    // alternate status read, device control written
    uint16_t deviceBit = 0;      // 00h master (odd device number), 10h slave (even)
    uint16_t lastStatus = 0;     // the status byte read last
};

enum class IdePortOperation {
    search,        // find the PCI channels (first call); the device number becomes the device count
    portno,        // fill IdePorts for the device number
    selectdevice,  // select the device with BSY and DRQ clear before and after
    waitffnb,      // wait until BSY is clear or the bus floats
};

using IdentifyData = std::array<uint8_t, SECTOR_SIZE>;

struct IdeBlockResult {
    bool error = false;
    int32_t wordsMoved = 0;
};

/// The IDE path of readSectors, and the operations device selection measures
/// the device with. Holds the PCI channel list for the whole run.
class IdePath : public SectorPath {
public:
    IdePath(PortIo& ports, Clock& clock) : ports_(ports), clock_(clock) {}
    IdePath(const IdePath&) = delete;
    IdePath& operator=(const IdePath&) = delete;

    bool read(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer) override {
        return ideReadSectors(disk, sector, count, buffer);
    }

    /// True when the operation was carried out. False when the host gives no
    /// port access, for a device number outside 1 to the device count or a
    /// control port 0 (errors of the caller), and when a wait gave up.
    bool idePortOp(int16_t& deviceNumber, IdePortOperation operation, IdePorts& ports);
    /// IDENTIFY DEVICE: the 256 words in the order read, each little-endian;
    /// nothing when the device does not answer, refuses, or gives data that
    /// does not look like a disk's.
    std::optional<IdentifyData> ideIdentify(int16_t deviceNumber);
    /// True when all count sectors arrived without error.
    bool ideReadSectors(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer);
    /// Writes the address and count registers, in CHS, 28-bit or 48-bit LBA
    /// form as the disk is addressed.
    void ideSetTaskFile(const DiskInfo& disk, const IdePorts& ports, int32_t sector, int count);
    /// Issues the read command and moves the data: the error flag, true when
    /// the device reported an error, data was left over, or it stopped answering.
    bool ideIssueRead(const DiskInfo& disk, IdePorts& ports, std::span<uint8_t> buffer, int count);
    /// Moves count sectors in blocks of sectorsPerBlock, each as soon as BSY clears.
    IdeBlockResult ideBlockRead(uint16_t dataPort, uint16_t statusPort, std::span<uint8_t> buffer, int count,
                                int sectorsPerBlock);

    const IdeChannelList& channels() const { return channels_; }

private:
    /// Asks for the ports once; false for the rest of the run when the host refuses.
    bool portsUsable();
    void search();
    bool fillPorts(int16_t deviceNumber, IdePorts& ports);
    bool selectDevice(IdePorts& ports);
    bool waitNotBusy(IdePorts& ports);
    bool drain(IdePorts& ports);
    /// Polls read() into status until done(status); false when the limit passed first.
    template <class Read, class Done>
    bool waitUntil(Read read, Done done, uint16_t& status);
    /// The same on the status port, into lastStatus.
    template <class Done>
    bool waitStatus(IdePorts& ports, Done done);

    PortIo& ports_;
    Clock& clock_;
    IdeChannelList channels_;
    std::optional<bool> portsAcquired_;
};

}  // namespace salvor

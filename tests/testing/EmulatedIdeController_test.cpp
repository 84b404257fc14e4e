/*
 * Drives an emulated IDE controller through its I/O ports as a driver would, and checks the
 * status, error and data it answers. A read command follows one path: select the drive, fill the
 * count and address registers, write the command code, read the status until it offers data, then
 * take the words. Stamped disks carry each sector's number, so sectorStamp shows which sector
 * really arrived. The controller also keeps counts and logs of accesses, which the tests compare
 * with what they did.
 */
#include "testing/EmulatedIdeController.h"

#include <gtest/gtest.h>

#include "testing/MemoryBlockDevice.h"
#include "support/IdeFixtures.h"

namespace salvor {
namespace {

using test::IdentifySetup;
using test::sectorStamp;
using test::stampedDevice;

// Port 0x1F7 gives the status when read and takes the command code when written. Reading 0x3F6
// gives the same status by another port.
constexpr uint16_t DATA = 0x1F0, ERROR = 0x1F1, COUNT = 0x1F2, SECTOR = 0x1F3, CYL_LOW = 0x1F4, CYL_HIGH = 0x1F5,
                   DRIVE_HEAD = 0x1F6, STATUS = 0x1F7, CONTROL = 0x3F6;

/// A primary master over a stamped disk, answering without busy reads.
struct Primary {
    EmulatedIdeController ide;
    // busyReads is how many status reads after a command still show busy. It is set before the
    // device is moved into the controller.
    explicit Primary(IdentifySetup setup = {}, int64_t sectors = 100'000, int busyReads = 0) {
        EmulatedIdeDevice device = stampedDevice(setup, sectors);
        device.busyReads = busyReads;
        ide.attach(PRIMARY_IDE_CHANNEL, 0, std::move(device));
        ide.acquire();
    }
    // The code goes last, because writing it starts the command with the registers as they stand.
    void command(uint8_t driveHead, uint8_t count, uint8_t sector, uint8_t cylLow, uint8_t cylHigh, uint8_t code) {
        ide.outByte(DRIVE_HEAD, driveHead);
        ide.outByte(COUNT, count);
        ide.outByte(SECTOR, sector);
        ide.outByte(CYL_LOW, cylLow);
        ide.outByte(CYL_HIGH, cylHigh);
        ide.outByte(STATUS, code);
    }
    // Takes n * 256 words in one transfer without looking at the status, so n must not exceed the
    // block on offer.
    std::vector<uint8_t> sectors(int n) {
        std::vector<uint8_t> out(size_t(n) * 512);
        ide.inWords(DATA, out);
        return out;
    }
};

TEST(EmulatedIdeController, NobodyOnTheBusReadsFFh) {
    EmulatedIdeController ide;
    ide.acquire();
    // Nothing drives the bus, so all bits read as ones. 0x177 below is the status port of the
    // secondary channel.
    EXPECT_EQ(ide.inByte(STATUS), 0xFF);
    EXPECT_EQ(ide.inByte(CONTROL), 0xFF);
    EXPECT_EQ(ide.inWord(DATA), 0xFFFF);
    ide.addChannel(SECONDARY_IDE_CHANNEL);
    EXPECT_EQ(ide.inByte(0x177), 0xFF) << "a channel without devices floats";
}

TEST(EmulatedIdeController, AnAbsentSlaveReadsZeroBesideAMaster) {
    Primary p;
    // 0x50 is ready (0x40) with seek complete (0x10). Elsewhere 0x08 is added for data on offer
    // and 0x01 for an error, while 0x80 means busy.
    EXPECT_EQ(p.ide.inByte(STATUS), 0x50);
    // Bit 4 of the drive register selects the slave. With a master present the answer is 0, not
    // the 0xFF of an empty channel.
    p.ide.outByte(DRIVE_HEAD, 0xB0);
    EXPECT_EQ(p.ide.inByte(STATUS), 0x00);
    EXPECT_EQ(p.ide.inByte(CONTROL), 0x00);
}

TEST(EmulatedIdeController, IdentifyGivesTheWordTable) {
    IdentifySetup setup;
    setup.capacity = 123456;
    // The capacity set above differs from the 10 sectors behind the device, so a table built from
    // the disk's size would not match. The two busy reads are used up by one read of STATUS and
    // one of CONTROL.
    Primary p(setup, 10, 2);
    p.ide.outByte(DRIVE_HEAD, 0xA0);
    p.ide.outByte(STATUS, 0xEC);
    EXPECT_EQ(p.ide.inByte(STATUS), 0x80) << "busy first";
    EXPECT_EQ(p.ide.inByte(CONTROL), 0x80);
    EXPECT_EQ(p.ide.inByte(STATUS), 0x58) << "then data";
    IdentifyWords words = test::identifyWords(setup);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(p.ide.inWord(DATA), words[size_t(i)]) << "word " << i;
    EXPECT_EQ(p.ide.inByte(STATUS), 0x50) << "no data left";
    EXPECT_EQ(p.ide.strayDataReads(), 0);
    // All 256 words are taken, so this read finds no data on offer and is counted as stray.
    p.ide.inWord(DATA);
    EXPECT_EQ(p.ide.strayDataReads(), 1);
}

TEST(EmulatedIdeController, ReadsAddressTheSameSectorInEveryForm) {
    // 1000 sectors in 16 heads and 63 sectors per track: sector 1234 is
    // cylinder 1, head 3, sector 38.
    struct Case {
        const char* name;
        uint8_t driveHead, count, sector, cylLow, cylHigh, command;
        bool lba48;
    };
    // In CHS form head 3 sits in the low bits of 0xA3: (1 * 16 + 3) * 63 + 38 - 1 = 1234. In the
    // LBA forms 1234 is 0x4D2, split into 0xD2 and 0x04, and bit 0x40 of 0xE0 selects LBA.
    const Case cases[] = {
        {"CHS READ SECTORS", 0xA3, 2, 38, 1, 0, 0x20, false},
        {"CHS READ SECTORS without retry", 0xA3, 2, 38, 1, 0, 0x21, false},
        {"LBA28 READ SECTORS", 0xE0, 2, 0xD2, 0x04, 0, 0x21, false},
        {"LBA48 READ SECTORS EXT", 0xE0, 2, 0xD2, 0x04, 0, 0x24, true},
    };
    for (const Case& c : cases) {
        Primary p({}, 100'000);
        if (c.lba48) {
            // High bytes first: count 0, bits 24 to 47 all 0.
            p.ide.outByte(COUNT, 0);
            p.ide.outByte(SECTOR, 0);
            p.ide.outByte(CYL_LOW, 0);
            p.ide.outByte(CYL_HIGH, 0);
        }
        // For LBA48 these writes supply the low bytes, and the zeros written before them become
        // the high ones.
        p.command(c.driveHead, c.count, c.sector, c.cylLow, c.cylHigh, c.command);
        EXPECT_EQ(p.ide.inByte(STATUS), 0x58) << c.name;
        std::vector<uint8_t> first = p.sectors(1);
        EXPECT_EQ(sectorStamp(first, 0), 1234) << c.name;
        EXPECT_EQ(p.ide.inByte(STATUS), 0x58) << c.name << ": one sector per data request";
        std::vector<uint8_t> second = p.sectors(1);
        EXPECT_EQ(sectorStamp(second, 0), 1235) << c.name;
        EXPECT_EQ(p.ide.inByte(STATUS), 0x50) << c.name;
        EXPECT_EQ(p.ide.strayDataReads(), 0) << c.name;
    }
}

TEST(EmulatedIdeController, Lba48TakesTheHighBytesWrittenFirst) {
    // Sector 2^32 + 5 of a disk just larger than that.
    Primary p({}, (int64_t(1) << 32) + 10);
    p.ide.outByte(DRIVE_HEAD, 0xE0);
    // Each register keeps its previous value beside the latest one, so only the order within a
    // register matters. Were the earlier CYL_LOW write lost, sector 5 would be read instead.
    p.ide.outByte(COUNT, 0);
    p.ide.outByte(COUNT, 1);
    p.ide.outByte(SECTOR, 0);
    p.ide.outByte(CYL_LOW, 1);  // bit 32
    p.ide.outByte(CYL_HIGH, 0);
    p.ide.outByte(SECTOR, 5);
    p.ide.outByte(CYL_LOW, 0);
    p.ide.outByte(CYL_HIGH, 0);
    p.ide.outByte(STATUS, 0x24);
    EXPECT_EQ(p.ide.inByte(STATUS), 0x58);
    EXPECT_EQ(sectorStamp(p.sectors(1), 0), (int64_t(1) << 32) + 5);
}

TEST(EmulatedIdeController, ReadMultipleOffersBlocksOfTheMultipleSetting) {
    IdentifySetup setup;
    setup.multiple = 16;
    Primary p(setup);
    // 20 sectors at 16 per block come as 16 and then 4, so the last stamps are 15 and 19. The
    // transfers are logged in words: 4096 and 1024.
    p.command(0xE0, 20, 0, 0, 0, 0xC4);
    EXPECT_EQ(p.ide.inByte(STATUS), 0x58);
    std::vector<uint8_t> block = p.sectors(16);
    EXPECT_EQ(sectorStamp(block, 15), 15);
    EXPECT_EQ(p.ide.inByte(STATUS), 0x58) << "the rest is a shorter block";
    block = p.sectors(4);
    EXPECT_EQ(sectorStamp(block, 3), 19);
    EXPECT_EQ(p.ide.inByte(STATUS), 0x50);
    EXPECT_EQ(p.ide.dataTransfers(), (std::vector<size_t>{16 * 256, 4 * 256}));
    EXPECT_EQ(p.ide.strayDataReads(), 0);
}

TEST(EmulatedIdeController, FailuresSetErr) {
    struct Case {
        const char* name;
        uint8_t driveHead, count, sector, command;
        uint8_t status, error;
    };
    // The error register tells the causes apart: 0x04 is an aborted command, 0x10 an address not
    // found and 0x40 unreadable data. The disk has 100 sectors, so two from 99 run one past the
    // end, and the command fails before sector 99 is offered. CHS sectors count from 1.
    const Case cases[] = {
        {"READ MULTIPLE without a multiple setting", 0xE0, 1, 0, 0xC4, 0x51, 0x04},
        {"a command the device does not know", 0xE0, 1, 0, 0x30, 0x51, 0x04},
        {"past the end of the disk", 0xE0, 2, 99, 0x21, 0x51, 0x10},
        {"CHS sector 0", 0xA0, 1, 0, 0x21, 0x51, 0x10},
        {"an unreadable sector", 0xE0, 1, 7, 0x21, 0x51, 0x40},
    };
    for (const Case& c : cases) {
        EmulatedIdeController ide;
        EmulatedIdeDevice device = stampedDevice({}, 100);
        device.unreadable = {7};
        device.busyReads = 0;
        ide.attach(PRIMARY_IDE_CHANNEL, 0, std::move(device));
        ide.acquire();
        ide.outByte(DRIVE_HEAD, c.driveHead);
        ide.outByte(COUNT, c.count);
        ide.outByte(SECTOR, c.sector);
        ide.outByte(CYL_LOW, 0);
        ide.outByte(CYL_HIGH, 0);
        ide.outByte(STATUS, c.command);
        EXPECT_EQ(ide.inByte(STATUS), c.status) << c.name;
        EXPECT_EQ(ide.inByte(ERROR), c.error) << c.name;
    }
}

TEST(EmulatedIdeController, AStuckDeviceStaysBusyAndTakesNoCommand) {
    Primary p;
    p.ide.setStuckBusy(PRIMARY_IDE_CHANNEL, 0, true);
    // The command is dropped, not postponed: once the device is released the status is 0x50,
    // without the data request that IDENTIFY would raise.
    p.ide.outByte(STATUS, 0xEC);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(p.ide.inByte(STATUS) & 0x80);
    p.ide.setStuckBusy(PRIMARY_IDE_CHANNEL, 0, false);
    EXPECT_EQ(p.ide.inByte(STATUS), 0x50);
}

TEST(EmulatedIdeController, StatusAsAWordHasTheStatusInItsLowByte) {
    Primary p({}, 100, 1);
    p.command(0xE0, 1, 0, 0, 0, 0x21);
    // The high byte reads as 0xFF. A word read uses up a busy read just as a byte read does, so
    // the second one shows data on offer.
    EXPECT_EQ(p.ide.inWord(STATUS), 0xFF80);
    EXPECT_EQ(p.ide.inWord(STATUS), 0xFF58);
}

TEST(EmulatedIdeController, RecordsWritesAndAccessBeforeAcquire) {
    EmulatedIdeController ide;
    ide.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice({}, 10));
    ide.outByte(DRIVE_HEAD, 0xA0);
    ide.inByte(STATUS);
    // One write and one read came before acquire. Both are counted, and the write is still logged
    // below.
    EXPECT_EQ(ide.unacquiredAccesses(), 2);
    EXPECT_TRUE(ide.acquire());
    // No device is attached at 0x170, yet the write is logged, with true marking a word access.
    ide.outWord(0x170, 0x1234);
    EXPECT_EQ(ide.unacquiredAccesses(), 2);
    using W = EmulatedIdeController::PortWrite;
    EXPECT_EQ(ide.writes(), (std::vector<W>{{DRIVE_HEAD, 0xA0, false}, {0x170, 0x1234, true}}));
    ide.refuseAcquire();
    EXPECT_FALSE(ide.acquire());
    // The refused call counts as well.
    EXPECT_EQ(ide.acquireCalls(), 2);
}

TEST(EmulatedIdeController, ServesAByteVector) {
    std::vector<uint8_t> bytes(4 * 512);
    // The first byte of sector 2. Words arrive low byte first, so it is read back as 0x00AB.
    bytes[2 * 512] = 0xAB;
    EmulatedIdeController ide;
    EmulatedIdeDevice device;
    device.identify = test::identifyWords({});
    device.image = std::make_unique<MemoryBlockDevice>(bytes);
    device.busyReads = 0;
    ide.attach(PRIMARY_IDE_CHANNEL, 0, std::move(device));
    ide.acquire();
    ide.outByte(DRIVE_HEAD, 0xE0);
    ide.outByte(COUNT, 1);
    ide.outByte(SECTOR, 2);
    ide.outByte(CYL_LOW, 0);
    ide.outByte(CYL_HIGH, 0);
    ide.outByte(STATUS, 0x21);
    EXPECT_EQ(ide.inWord(DATA), 0x00AB);
}

TEST(EmulatedIdeController, PciFunctionsAnswerWithTheirConfiguration) {
    EmulatedIdeController ide;
    ide.addPciFunction(3, pciIdeConfig(0xEC01, 0xE801, 0xE401, 0xE001));
    // Class 1 with subclass 1 at 0x0A marks an IDE controller. The four base addresses start at
    // 0x10, low byte first, so 0x11 holds the 0xEC of 0xEC01 and 0x1D the 0xE0 of 0xE001.
    EXPECT_EQ(ide.pciConfigByte(3, 0x0B), 0x01);
    EXPECT_EQ(ide.pciConfigByte(3, 0x0A), 0x01);
    EXPECT_EQ(ide.pciConfigByte(3, 0x10), 0x01);
    EXPECT_EQ(ide.pciConfigByte(3, 0x11), 0xEC);
    EXPECT_EQ(ide.pciConfigByte(3, 0x1D), 0xE0);
    // An absent function reads as 0xFF, and so does offset 64, the first one past the standard
    // header.
    EXPECT_EQ(ide.pciConfigByte(4, 0x00), 0xFF);
    EXPECT_EQ(ide.pciConfigByte(3, 64), 0xFF);
}

}  // namespace
}  // namespace salvor

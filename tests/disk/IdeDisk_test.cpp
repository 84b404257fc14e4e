/*
 * Checks reading from IDE devices through their I/O ports, from finding the ports to moving the
 * data. An IdeRig joins the code to an emulated controller, which records port activity, and to a
 * clock that measures waiting. Stamped devices hold each sector's own number, so a buffer shows
 * which sectors arrived. The steps build on one another: idePortOp gives a device's ports and then
 * selects it, ideSetTaskFile writes the address, and a command starts the transfer. ideReadSectors
 * and ideIdentify run such a sequence whole.
 */
#include "disk/IdeDisk.h"

#include <gtest/gtest.h>

#include "support/IdeRig.h"

namespace salvor {
namespace {

using test::IdeRig;
using test::IdentifySetup;
using test::sectorStamp;
using test::stampedDevice;
using Write = EmulatedIdeController::PortWrite;

Write byteTo(uint16_t port, uint8_t value) { return {port, value, false}; }

// Two geometries stand side by side: 255 × 63 for the disk's layout, and 16 × 63 as the device's
// own, from which CHS addresses are built. A multiple of 1 leads to the single-sector commands, a
// larger one to READ MULTIPLE.
DiskInfo lbaDisk(int16_t deviceNumber, int32_t totalSectors, int16_t multiple) {
    DiskInfo disk;
    disk.id = DiskId::ide(deviceNumber);
    disk.ideLba = true;
    disk.totalSectors = totalSectors;
    disk.cylinders = totalSectors / (255 * 63);
    disk.heads = 255;
    disk.sectorsPerTrack = 63;
    disk.ideMultiple = multiple;
    disk.ideHeads = 16;
    disk.ideSectors = 63;
    return disk;
}

TEST(IdeReadSectors, Lba28WritesTheRegistersInOrder) {
    // Device 2 (PS) is the primary slave.
    IdeRig rig;
    rig.controller.attach(PRIMARY_IDE_CHANNEL, 1, stampedDevice({}, 20'000'000));
    DiskInfo disk = lbaDisk(2, 20'000'000, 1);
    std::vector<uint8_t> buffer(3 * 512);
    // 12,345,678 is BC614Eh, so the registers take 4Eh, 61h and BCh, lowest byte first. The top
    // four address bits, here 0, share the drive register with E0h for LBA and 10h for the slave,
    // which makes F0h.
    ASSERT_TRUE(rig.ide.ideReadSectors(disk, 12'345'678, 3, buffer));
    // The list holds each write since the rig was built. The command 21h must come last, because
    // the device acts on the other registers as soon as it arrives.
    EXPECT_EQ(rig.controller.writes(), (std::vector<Write>{
                                           byteTo(0x1F6, 0x10),  // selection: the device bit alone
                                           byteTo(0x1F6, 0xF0),
                                           byteTo(0x1F2, 3),
                                           byteTo(0x1F3, 0x4E),
                                           byteTo(0x1F4, 0x61),
                                           byteTo(0x1F5, 0xBC),
                                           byteTo(0x1F7, 0x21),
                                       }));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sectorStamp(buffer, i), 12'345'678 + int64_t(i));
    EXPECT_EQ(rig.controller.strayDataReads(), 0);
    EXPECT_EQ(rig.controller.unacquiredAccesses(), 0);
}

TEST(IdeReadSectors, ChsAndLba48Forms) {
    struct Case {
        const char* name;
        bool lba;
        int32_t totalSectors;
        int16_t multiple;
        int32_t sector;
        std::vector<Write> taskFile;  // after the selection write
    };
    // A cylinder has 16 × 63 = 1008 sectors here. Sector 1234 leaves 226 after cylinder 1, which
    // is head 3 and 37 more; sectors count from 1, hence 38. In LBA48 each address register takes
    // two bytes in turn: for 12345678h the high bytes 12h, 0 and 0 go first, then 78h, 56h and
    // 34h. Writing the low bytes first would swap the halves of the address.
    const Case cases[] = {
        {"CHS: cylinder 1, head 3, sector 38",
         false,
         1'000'000,
         1,
         1234,
         {byteTo(0x1F6, 0xA3), byteTo(0x1F2, 2), byteTo(0x1F3, 38), byteTo(0x1F4, 1), byteTo(0x1F5, 0),
          byteTo(0x1F7, 0x21)}},
        {"CHS: cylinder 300 spreads over both cylinder registers",
         false,
         1'000'000,
         1,
         300 * 16 * 63,
         {byteTo(0x1F6, 0xA0), byteTo(0x1F2, 2), byteTo(0x1F3, 1), byteTo(0x1F4, 300 - 256), byteTo(0x1F5, 1),
          byteTo(0x1F7, 0x21)}},
        {"LBA28 with READ MULTIPLE",
         true,
         1'000'000,
         16,
         0x0A1234,
         {byteTo(0x1F6, 0xE0), byteTo(0x1F2, 2), byteTo(0x1F3, 0x34), byteTo(0x1F4, 0x12), byteTo(0x1F5, 0x0A),
          byteTo(0x1F7, 0xC4)}},
        {"LBA48: each register's high byte first",
         true,
         0x12345700,
         1,
         0x12345678,
         {byteTo(0x1F6, 0xE0), byteTo(0x1F2, 0), byteTo(0x1F2, 2), byteTo(0x1F3, 0x12), byteTo(0x1F4, 0),
          byteTo(0x1F5, 0), byteTo(0x1F3, 0x78), byteTo(0x1F4, 0x56), byteTo(0x1F5, 0x34), byteTo(0x1F7, 0x24)}},
        {"LBA48 with READ MULTIPLE EXT",
         true,
         0x12345700,
         16,
         0x12345678,
         {byteTo(0x1F6, 0xE0), byteTo(0x1F2, 0), byteTo(0x1F2, 2), byteTo(0x1F3, 0x12), byteTo(0x1F4, 0),
          byteTo(0x1F5, 0), byteTo(0x1F3, 0x78), byteTo(0x1F4, 0x56), byteTo(0x1F5, 0x34), byteTo(0x1F7, 0x29)}},
    };
    for (const Case& c : cases) {
        IdeRig rig;
        IdentifySetup setup;
        // The device and the disk record have to agree on the block size, or data would come in
        // blocks of another length than the reader takes. A record value of 1 means no multiple
        // mode, which the device is given as 0.
        setup.multiple = uint8_t(c.multiple > 1 ? c.multiple : 0);
        rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice(setup, c.totalSectors));
        DiskInfo disk = lbaDisk(1, c.totalSectors, c.multiple);
        disk.ideLba = c.lba;
        std::vector<uint8_t> buffer(2 * 512);
        ASSERT_TRUE(rig.ide.ideReadSectors(disk, c.sector, 2, buffer)) << c.name;
        std::vector<Write> expected = {byteTo(0x1F6, 0x00)};
        expected.insert(expected.end(), c.taskFile.begin(), c.taskFile.end());
        EXPECT_EQ(rig.controller.writes(), expected) << c.name;
        EXPECT_EQ(sectorStamp(buffer, 0), c.sector) << c.name;
        EXPECT_EQ(sectorStamp(buffer, 1), c.sector + 1) << c.name;
    }
}

TEST(IdeReadSectors, ReadMultipleMovesWholeBlocksThenTheRest) {
    struct Case {
        const char* name;
        int count;
        std::vector<size_t> transfers;  // words per repeated input
    };
    // A full block is 16 sectors of 256 words, 4096 in all. For 20 sectors the second transfer
    // must shrink to the remaining 4, or 1024 words; a full one would read more than the device
    // offers, which strayDataReads would show.
    const Case cases[] = {
        {"8 sectors: one partial block", 8, {2048}},
        {"32 sectors: two full blocks", 32, {4096, 4096}},
        {"20 sectors: a full block and the rest", 20, {4096, 1024}},
    };
    for (const Case& c : cases) {
        IdeRig rig;
        IdentifySetup setup;
        setup.multiple = 16;
        rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice(setup, 10'000));
        DiskInfo disk = lbaDisk(1, 10'000, 16);
        std::vector<uint8_t> buffer(size_t(c.count) * 512);
        ASSERT_TRUE(rig.ide.ideReadSectors(disk, 100, c.count, buffer)) << c.name;
        EXPECT_EQ(rig.controller.writes().back(), byteTo(0x1F7, 0xC4)) << c.name;
        EXPECT_EQ(rig.controller.dataTransfers(), c.transfers) << c.name;
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(sectorStamp(buffer, size_t(i)), 100 + i) << c.name;
        EXPECT_EQ(rig.controller.strayDataReads(), 0) << c.name;
    }
}

TEST(IdeReadSectors, FailuresOfTheDevice) {
    IdeRig rig;
    EmulatedIdeDevice device = stampedDevice({}, 1000);
    device.unreadable = {50};
    rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, std::move(device));
    // The record claims 2000 sectors while the device has 1000, so the read past the end is turned
    // down by the device and not by the record's total.
    DiskInfo disk = lbaDisk(1, 2000, 1);
    std::vector<uint8_t> buffer(8 * 512);
    EXPECT_FALSE(rig.ide.ideReadSectors(disk, 46, 8, buffer)) << "ERR at a block";
    EXPECT_FALSE(rig.ide.ideReadSectors(disk, 996, 8, buffer)) << "past the end of the device";
    // Sectors 40 to 47 stop short of the unreadable 50, so success here shows that the two failed
    // reads left the device usable.
    EXPECT_TRUE(rig.ide.ideReadSectors(disk, 40, 8, buffer)) << "the device is ready again";
    EXPECT_EQ(sectorStamp(buffer, 7), 47);
    disk.ideLba = false;
    disk.ideHeads = 0;
    // Cleared so that the empty list below speaks for the CHS read alone. With 0 heads no cylinder
    // can be worked out, and the read must fail before it touches a port.
    rig.controller.clearRecords();
    EXPECT_FALSE(rig.ide.ideReadSectors(disk, 40, 1, buffer)) << "CHS without a geometry";
    EXPECT_TRUE(rig.controller.writes().empty());
}

TEST(IdeIssueRead, DataLeftOverIsDrainedAndAnError) {
    IdeRig rig;
    rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice({}, 1000));
    DiskInfo disk = lbaDisk(1, 1000, 1);
    // A variable is needed because idePortOp takes the number by reference: the search operation
    // returns the highest device number through it.
    int16_t device = 1;
    IdePorts ports;
    ASSERT_TRUE(rig.ide.idePortOp(device, IdePortOperation::portno, ports));
    ASSERT_TRUE(rig.ide.idePortOp(device, IdePortOperation::selectdevice, ports));
    // The device is asked for two sectors, the transfer takes one.
    rig.ide.ideSetTaskFile(disk, ports, 10, 2);
    std::vector<uint8_t> buffer(512);
    // The sense is the reverse of ideReadSectors: true is an error. The first sector has still
    // arrived, while the second was read off the device without entering the buffer, which has
    // room for one.
    EXPECT_TRUE(rig.ide.ideIssueRead(disk, ports, buffer, 1));
    EXPECT_EQ(sectorStamp(buffer, 0), 10);
    EXPECT_FALSE(ports.lastStatus & IDE_DRQ) << "nothing left behind";
    EXPECT_EQ(rig.controller.strayDataReads(), 0);
}

TEST(IdeBlockRead, CountsTheWordsMoved) {
    IdeRig rig;
    IdentifySetup setup;
    setup.multiple = 4;
    rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice(setup, 1000));
    DiskInfo disk = lbaDisk(1, 1000, 4);
    int16_t device = 1;
    IdePorts ports;
    ASSERT_TRUE(rig.ide.idePortOp(device, IdePortOperation::portno, ports));
    ASSERT_TRUE(rig.ide.idePortOp(device, IdePortOperation::selectdevice, ports));
    rig.ide.ideSetTaskFile(disk, ports, 0, 10);
    // ideBlockRead only moves data, so the test sends READ MULTIPLE itself. The command goes to
    // the same port that gives the status when read.
    rig.controller.outByte(ports.statusPort, 0xC4);
    std::vector<uint8_t> buffer(10 * 512);
    IdeBlockResult result = rig.ide.ideBlockRead(ports.dataPort, ports.statusPort, buffer, 10, 4);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.wordsMoved, 10 * 256);
    // 10 sectors in blocks of 4 move as 4, 4 and 2 sectors of 256 words.
    EXPECT_EQ(rig.controller.dataTransfers(), (std::vector<size_t>{1024, 1024, 512}));
    EXPECT_EQ(sectorStamp(buffer, 9), 9);
}

// ------------------------------------------------------------ ports and PCI

IdePorts portsOf(IdeRig& rig, int16_t device) {
    IdePorts ports;
    EXPECT_TRUE(rig.ide.idePortOp(device, IdePortOperation::portno, ports)) << "device " << device;
    return ports;
}

TEST(IdePortOp, LegacyDevices) {
    IdeRig rig;
    struct Case {
        int16_t device;
        uint16_t base, control, deviceBit;
    };
    // Devices come in pairs, master then slave, on each channel. The control port lies 206h above
    // the base: 1F0h gives 3F6h.
    const Case cases[] = {{1, 0x1F0, 0x3F6, 0x00}, {2, 0x1F0, 0x3F6, 0x10}, {3, 0x170, 0x376, 0x00}, {4, 0x170, 0x376, 0x10}};
    for (const Case& c : cases) {
        IdePorts p = portsOf(rig, c.device);
        EXPECT_EQ(p.dataPort, c.base);
        EXPECT_EQ(p.errorPort, c.base + 1);
        EXPECT_EQ(p.countPort, c.base + 2);
        EXPECT_EQ(p.sectorPort, c.base + 3);
        EXPECT_EQ(p.cylLowPort, c.base + 4);
        EXPECT_EQ(p.cylHighPort, c.base + 5);
        EXPECT_EQ(p.driveHeadPort, c.base + 6);
        EXPECT_EQ(p.statusPort, c.base + 7);
        EXPECT_EQ(p.controlPort, c.control);
        EXPECT_EQ(p.deviceBit, c.deviceBit);
    }
    EXPECT_FALSE(rig.ide.channels().searched()) << "the legacy devices need no search";
    // Working out these port numbers touches no hardware, so access is not requested yet.
    EXPECT_EQ(rig.controller.acquireCalls(), 0);
}

TEST(IdePortOp, PciChannelsFromTheBars) {
    struct Case {
        const char* name;
        uint32_t bar0, bar1, bar2, bar3;
        int16_t devices;
        uint16_t base5, control5, base7, control7;
    };
    // Bit 0 of a BAR marks I/O space and is not part of the address: EC01h gives the base EC00h.
    // The control port is 2 above the address in the channel's second BAR, so E801h gives E802h.
    // Each usable channel adds two devices to the four legacy ones. When the first channel is left
    // out, devices 5 and 6 belong to the second, so the numbers have no gap.
    const Case cases[] = {
        {"both channels", 0xEC01, 0xE801, 0xE401, 0xE001, 8, 0xEC00, 0xE802, 0xE400, 0xE002},
        {"BAR1 E805h leaves the first channel out", 0xEC01, 0xE805, 0xE401, 0xE001, 6, 0xE400, 0xE002, 0, 0},
    };
    for (const Case& c : cases) {
        IdeRig rig;
        rig.controller.addPciFunction(7, pciIdeConfig(c.bar0, c.bar1, c.bar2, c.bar3));
        int16_t devices = 0;
        IdePorts unused;
        ASSERT_TRUE(rig.ide.idePortOp(devices, IdePortOperation::search, unused)) << c.name;
        EXPECT_EQ(devices, c.devices) << c.name;
        for (int16_t d : {int16_t(5), int16_t(6)}) {
            IdePorts p = portsOf(rig, d);
            EXPECT_EQ(p.dataPort, c.base5) << c.name;
            EXPECT_EQ(p.statusPort, c.base5 + 7) << c.name;
            EXPECT_EQ(p.controlPort, c.control5) << c.name;
            EXPECT_EQ(p.deviceBit, d == 5 ? 0x00 : 0x10) << c.name;
        }
        if (c.devices == 8) {
            IdePorts p = portsOf(rig, 8);
            EXPECT_EQ(p.dataPort, c.base7) << c.name;
            EXPECT_EQ(p.controlPort, c.control7) << c.name;
        }
        int16_t beyond = int16_t(c.devices + 1);
        IdePorts p;
        EXPECT_FALSE(rig.ide.idePortOp(beyond, IdePortOperation::portno, p)) << c.name;
    }
}

TEST(IdePortOp, SearchTakesIdeAndRaidControllersInBusOrder) {
    IdeRig rig;
    // The functions are added as 9, 2, 4 and 5, but numbering follows the bus: 2 gets devices 5 to
    // 8 on its two channels, and 9, with one channel, gets 9 and 10.
    rig.controller.addPciFunction(9, pciIdeConfig(0xD001, 0xD401, 0, 0, 0x04));      // RAID: taken
    rig.controller.addPciFunction(2, pciIdeConfig(0xC001, 0xC401, 0xC801, 0xCC01));  // IDE: two channels
    rig.controller.addPciFunction(4, pciIdeConfig(0xB001, 0xB401, 0, 0, 0x06));      // SATA: not an IDE function
    PciConfigBytes network = pciIdeConfig(0xA001, 0xA401, 0, 0);
    // Byte 0Bh of the configuration space is the base class, and 02h is a network controller. The
    // function is passed over although its BARs look like those of an IDE channel.
    network[0x0B] = 0x02;
    rig.controller.addPciFunction(5, network);
    int16_t devices = 0;
    IdePorts unused;
    rig.ide.idePortOp(devices, IdePortOperation::search, unused);
    EXPECT_EQ(devices, 10);
    EXPECT_EQ(portsOf(rig, 5).dataPort, 0xC000);
    EXPECT_EQ(portsOf(rig, 7).dataPort, 0xC800);
    EXPECT_EQ(portsOf(rig, 7).controlPort, 0xCC02);
    EXPECT_EQ(portsOf(rig, 10).dataPort, 0xD000);
    // Three channels with two 4-byte BARs each make 24 bytes. The first is the low byte of C001h;
    // the flag bit is dropped only when ports are derived.
    EXPECT_EQ(rig.ide.channels().bytes().size(), 24u);
    EXPECT_EQ(rig.ide.channels().bytes()[0], 0x01) << "bit 0 is kept in the list";

    // One scan per run: a function that appears later is not seen.
    rig.controller.addPciFunction(20, pciIdeConfig(0x9001, 0x9401, 0, 0));
    rig.ide.idePortOp(devices, IdePortOperation::search, unused);
    EXPECT_EQ(devices, 10);
}

TEST(IdePortOp, SelectDeviceNeedsAControlPort) {
    IdeRig rig;
    // selectdevice works on ports that an earlier portno has filled in, and a control port of 0
    // makes it fail.
    IdePorts ports;  // all 0
    int16_t device = 1;
    EXPECT_FALSE(rig.ide.idePortOp(device, IdePortOperation::selectdevice, ports));
}

// ----------------------------------------------------------------- identify

TEST(IdeIdentify, GivesTheWordsInOrder) {
    IdeRig rig;
    IdentifySetup setup;
    setup.capacity = 78'165'360;
    rig.controller.attach(SECONDARY_IDE_CHANNEL, 1, stampedDevice(setup, 10));
    std::optional<IdentifyData> data = rig.ide.ideIdentify(4);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, test::identifyBytes(test::identifyWords(setup)));
    EXPECT_EQ(rig.controller.writes(), (std::vector<Write>{byteTo(0x176, 0x10), byteTo(0x177, 0xEC)}));
    EXPECT_EQ(rig.controller.unacquiredAccesses(), 0);
}

TEST(IdeIdentify, PlausibleData) {
    struct Case {
        const char* name;
        uint16_t cylinders, heads, sectors;
        bool accepted;
    };
    // FFFFh cylinders alone do not rule the data out. Both rejected rows have equal cylinder and
    // sector words, as when a port gives the same value at each read, and neither 15 or 16 heads
    // nor 63 sectors to speak for them.
    const Case cases[] = {
        {"16 heads", 0xFFFF, 16, 0, true},
        {"15 heads", 0xFFFF, 15, 0, true},
        {"63 sectors", 0xFFFF, 0, 63, true},
        {"cylinders and sectors differ", 100, 4, 17, true},
        {"cylinders equal sectors", 17, 4, 17, false},
        {"all words FFFFh", 0xFFFF, 0xFFFF, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        IdeRig rig;
        IdentifySetup setup;
        setup.cylinders = c.cylinders;
        setup.heads = c.heads;
        setup.sectors = c.sectors;
        rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice(setup, 10));
        EXPECT_EQ(rig.ide.ideIdentify(1).has_value(), c.accepted) << c.name;
    }
}

TEST(IdeIdentify, AbsentDevicesFailAtOnce) {
    struct Case {
        const char* name;
        bool masterThere;
        int16_t device;
    };
    const Case cases[] = {
        {"floating bus", false, 1},
        {"no slave beside the master", true, 2},
        {"nothing on the secondary channel", true, 3},
    };
    for (const Case& c : cases) {
        IdeRig rig;
        if (c.masterThere) rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice({}, 10));
        EXPECT_FALSE(rig.ide.ideIdentify(c.device)) << c.name;
        // An absent device has to be told from a busy one quickly, or each empty position would
        // cost the full wait.
        EXPECT_LE(rig.clock.now, 10) << c.name << ": no waiting";
        EXPECT_LE(rig.controller.statusReads(), 4) << c.name;
        // The single write is the selection, without which the status would not speak for the
        // chosen device.
        EXPECT_EQ(rig.controller.writes().size(), 1u) << c.name << ": no IDENTIFY sent";
    }
}

TEST(IdeIdentify, DeviceFiveRunsTheSearchOnFirstNeed) {
    IdeRig rig;
    rig.controller.addPciFunction(3, pciIdeConfig(0xEC01, 0xE801, 0xE401, 0xE001));
    // These are the base and control ports derived from the first two BARs. The test runs no
    // search itself, so ideIdentify has to start one to find device 5.
    rig.controller.attach({0xEC00, 0xE802}, 0, stampedDevice({}, 10));
    EXPECT_TRUE(rig.ide.ideIdentify(5));
    EXPECT_TRUE(rig.ide.channels().searched());
    EXPECT_EQ(rig.controller.writes().back(), byteTo(0xEC07, 0xEC));
    EXPECT_FALSE(rig.ide.ideIdentify(9)) << "past the channels found";
}

// ------------------------------------------------------------- giving up

TEST(IdeWaits, AStuckDeviceFailsIdentifyWithinTheBound) {
    IdeRig rig;
    EmulatedIdeDevice device = stampedDevice({}, 10);
    device.stuckBusy = true;
    rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, std::move(device));
    EXPECT_FALSE(rig.ide.ideIdentify(1));
    // Both bounds matter: a shorter time would give up on a device too early, and a second full
    // wait would overrun the 5 ms allowed on top.
    EXPECT_GE(rig.clock.now, IDE_WAIT_LIMIT_MS);
    EXPECT_LE(rig.clock.now, IDE_WAIT_LIMIT_MS + 5) << "one wait, then it gives up";
    EXPECT_TRUE(rig.controller.writes().empty()) << "nothing is sent to a busy device";
}

TEST(IdeWaits, ADeviceThatHangsMidRunFailsTheReadWithinTheBound) {
    IdeRig rig;
    rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice({}, 1000));
    DiskInfo disk = lbaDisk(1, 1000, 1);
    std::vector<uint8_t> buffer(8 * 512);
    ASSERT_TRUE(rig.ide.ideReadSectors(disk, 0, 8, buffer));
    rig.controller.setStuckBusy(PRIMARY_IDE_CHANNEL, 0, true);
    // The clock runs on through the test, so the wait is measured from here.
    int64_t before = rig.clock.now;
    EXPECT_FALSE(rig.ide.ideReadSectors(disk, 8, 8, buffer));
    EXPECT_GE(rig.clock.now - before, IDE_WAIT_LIMIT_MS);
    EXPECT_LE(rig.clock.now - before, IDE_WAIT_LIMIT_MS + 5);
    rig.controller.setStuckBusy(PRIMARY_IDE_CHANNEL, 0, false);
    EXPECT_TRUE(rig.ide.ideReadSectors(disk, 8, 8, buffer)) << "each read waits afresh";
}

TEST(IdeWaits, ASlowDeviceIsWaitedFor) {
    IdeRig rig;
    EmulatedIdeDevice device = stampedDevice({}, 1000);
    // Unlike stuckBusy this is a finite count, so the wait has to keep polling until the device
    // comes ready.
    device.busyReads = 5000;
    rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, std::move(device));
    DiskInfo disk = lbaDisk(1, 1000, 1);
    std::vector<uint8_t> buffer(2 * 512);
    EXPECT_TRUE(rig.ide.ideReadSectors(disk, 0, 2, buffer));
    EXPECT_EQ(sectorStamp(buffer, 1), 1);
}

// ---------------------------------------------------------- no port access

TEST(IdeAccess, RefusedPortsAreNeverTouched) {
    IdeRig rig;
    // Refused before the first use, because access is asked for once and the answer holds for the
    // calls that follow.
    rig.controller.refuseAcquire();
    rig.controller.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice({}, 1000));
    rig.controller.addPciFunction(3, pciIdeConfig(0xEC01, 0xE801, 0xE401, 0xE001));
    EXPECT_FALSE(rig.ide.ideIdentify(1));
    DiskInfo disk = lbaDisk(1, 1000, 1);
    std::vector<uint8_t> buffer(512);
    EXPECT_FALSE(rig.ide.ideReadSectors(disk, 0, 1, buffer));
    int16_t devices = 0;
    IdePorts unused;
    rig.ide.idePortOp(devices, IdePortOperation::search, unused);
    // The four are the legacy numbers, which exist without a search; the PCI function added above
    // contributes none.
    EXPECT_EQ(devices, 4) << "no channel is usable without the ports";
    EXPECT_EQ(rig.controller.acquireCalls(), 1) << "asked once per run";
    EXPECT_TRUE(rig.controller.writes().empty());
    EXPECT_EQ(rig.controller.statusReads(), 0);
    EXPECT_EQ(rig.controller.unacquiredAccesses(), 0);
}

}  // namespace
}  // namespace salvor

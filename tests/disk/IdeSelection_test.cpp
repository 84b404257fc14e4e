/*
 * Checks how an IDE device's IDENTIFY data becomes the geometry in a DiskInfo, and which device
 * numbers are accepted for use. The first test hands built identify words straight to
 * applyIdentifyGeometry. The next ones run detectIdeGeometry against a simulated controller, so
 * that such words arrive through its ports. The last ones put checkIdeDisk through its
 * environment, its logged refusals and its scan for PCI controllers. Devices 1 to 4 belong to the
 * legacy channels and numbers from 5 on to PCI channels, two devices to a channel.
 */
#include "disk/IdeSelection.h"

#include <gtest/gtest.h>

#include "support/CaptureLineSink.h"
#include "support/DiskIdPrinter.h"
#include "support/IdeRig.h"

namespace salvor {
namespace {

using test::IdeRig;
using test::IdentifySetup;
using test::identifyBytes;
using test::identifyWords;

// One row of the translation table: the identify words that go in, then the logical geometry and
// transfer settings that must come out.
struct GeometryCase {
    const char* name;
    IdentifySetup id;
    // expected
    bool lba;
    int32_t cylinders, heads, sectors, totalSectors;
    // A row that leaves multiple out expects a count of 1, not 0.
    int16_t multiple = 1, ideHeads = 0, ideSectors = 0;  // 0: words 3 and 6
};

// Sets just these four fields; the others keep the defaults of IdentifySetup, so a row that needs
// an ATA version or LBA48 adds it through with().
IdentifySetup words(uint16_t cylinders, uint16_t heads, uint16_t sectors, uint32_t capacity) {
    IdentifySetup s;
    s.cylinders = cylinders;
    s.heads = heads;
    s.sectors = sectors;
    s.capacity = capacity;
    return s;
}

// s is a copy, so a change stays within its own row. The plain function pointer accepts lambdas
// without captures only, hence the literal values inside them.
IdentifySetup with(IdentifySetup s, void (*change)(IdentifySetup&)) {
    change(s);
    return s;
}

TEST(IdentifyGeometry, Translations) {
    // In the CHS rows the heads double until at most 1024 cylinders remain: 8000/16 becomes
    // 4000/32, 2000/64, then 1000/128, with the same product. 15000 would still leave 1875 at 128
    // heads, so 255 heads apply and 15000 * 16 / 255 gives 941. The LBA rows drop the remainder at
    // each division: 600 * 16065 sectors / 16 / 63 is 9562, and 9562 * 16 / 255 is 599, not 600.
    const GeometryCase cases[] = {
        {"16383/16/63, 78,165,360 sectors: LBA, 255 heads", words(16383, 16, 63, 78'165'360), true, 4865, 255, 63,
         78'165'360},
        {"4092/16/63 without ATA-4: CHS, 64 heads", words(4092, 16, 63, 4'124'736), false, 1023, 64, 63, 4'124'736},
        {"2000/16/63: 32 heads", words(2000, 16, 63, 2000 * 16 * 63), false, 1000, 32, 63, 2000 * 16 * 63},
        {"8000/16/63: 128 heads", words(8000, 16, 63, 8000 * 16 * 63), false, 1000, 128, 63, 8000 * 16 * 63},
        {"1024 cylinders are kept as they are", words(1024, 16, 63, 1024 * 16 * 63), false, 1024, 16, 63,
         1024 * 16 * 63},
        {"ATA-4 makes a small disk LBA",
         with(words(16383, 16, 63, 600 * 16065), [](IdentifySetup& s) { s.majorVersion = 0x007E; }), true, 599, 255,
         63, 600 * 16065},
        {"more sectors than 16383 cylinders hold, but cylinders under 16000: CHS", words(15000, 16, 63, 20'000'000),
         false, 15000 * 16 / 255, 255, 63, 15000 * 16 * 63},
        {"LBA48 capacity",
         with(words(16383, 16, 63, 0x0FFFFFFF),
              [](IdentifySetup& s) {
                  // The 48-bit capacity has to win over the 28-bit field, which is full at
                  // 0x0FFFFFFF: 390,721,968 / 1008 is 387,621, and that * 16 / 255 gives 24,321
                  // cylinders.
                  s.lba48 = true;
                  s.capacity48 = 390'721'968;
              }),
         true, int32_t(390'721'968LL / 16 / 63 * 16 / 255), 255, 63, 390'721'968},
        {"LBA48 capacity past 2,048,000,000 is capped",
         with(words(16383, 16, 63, 0x0FFFFFFF),
              [](IdentifySetup& s) {
                  s.lba48 = true;
                  // Too large for the signed 32-bit totalSectors, whose maximum is 2,147,483,647;
                  // the cap keeps the count positive.
                  s.capacity48 = 3'907'029'168;
              }),
         true, int32_t(2'048'000'000LL / 16 / 63 * 16 / 255), 255, 63, 2'048'000'000},
        {"LBA48 capacity with word 102 set is capped",
         with(words(16383, 16, 63, 0x0FFFFFFF),
              [](IdentifySetup& s) {
                  s.lba48 = true;
                  // The low 32 bits alone are 5, so ignoring word 102 would yield a disk of five
                  // sectors instead of the cap.
                  s.capacity48 = (uint64_t(1) << 32) + 5;
              }),
         true, int32_t(2'048'000'000LL / 16 / 63 * 16 / 255), 255, 63, 2'048'000'000},
        {"no heads: cylinders cannot be detected", words(16383, 0, 63, 78'165'360), false, 0, 0, 63, 0},
        {"no sectors: cylinders cannot be detected", words(16383, 16, 0, 78'165'360), false, 0, 16, 0, 0},
        {"a negative capacity counts as none",
         with(words(16383, 16, 63, 0x80000000u), [](IdentifySetup& s) { s.majorVersion = 0x0010; }), true, 0, 16, 63,
         0},
        {"READ MULTIPLE count from word 59",
         with(words(1000, 16, 63, 1000 * 16 * 63), [](IdentifySetup& s) { s.multiple = 16; }), false, 1000, 16, 63,
         1000 * 16 * 63, 16},
        {"current geometry from words 55 and 56",
         with(words(1000, 16, 63, 1000 * 16 * 63),
              [](IdentifySetup& s) {
                  s.currentGeometry = true;
                  // 4000 * 4 * 63 is the same 1,008,000 sectors as 1000 * 16 * 63. The logical
                  // geometry must still come from the default words, while ideHeads and ideSectors
                  // take the current ones.
                  s.currentCylinders = 4000;
                  s.currentHeads = 4;
                  s.currentSectors = 63;
              }),
         false, 1000, 16, 63, 1000 * 16 * 63, 1, 4, 63},
    };
    for (const GeometryCase& c : cases) {
        DiskInfo disk;
        disk.id = DiskId::ide(1);
        // Starts at the opposite of the expected value, so a row fails if the flag is left
        // unwritten.
        disk.ideLba = !c.lba;
        applyIdentifyGeometry(identifyBytes(identifyWords(c.id)), disk);
        // By LBA the disk ends at its last sector, by CHS at its last whole logical cylinder.
        const int64_t whole = int64_t(c.cylinders) * c.heads * c.sectors;
        // In the first row 4865 * 255 * 63 is 78,156,225, which is 9,135 sectors short of the
        // capacity; by LBA those must still count.
        EXPECT_EQ(disk.geometry().totalSectors(), c.lba && c.totalSectors > 0 ? c.totalSectors : whole) << c.name;
        EXPECT_EQ(disk.ideLba, c.lba) << c.name;
        EXPECT_EQ(disk.cylinders, c.cylinders) << c.name;
        EXPECT_EQ(disk.heads, c.heads) << c.name;
        EXPECT_EQ(disk.sectorsPerTrack, c.sectors) << c.name;
        EXPECT_EQ(disk.totalSectors, c.totalSectors) << c.name;
        EXPECT_EQ(disk.ideMultiple, c.multiple) << c.name;
        EXPECT_EQ(disk.ideHeads, c.ideHeads ? c.ideHeads : int16_t(c.id.heads)) << c.name;
        EXPECT_EQ(disk.ideSectors, c.ideSectors ? c.ideSectors : int16_t(c.id.sectors)) << c.name;
    }
}

// Drive 1 of the primary channel is device 2, as drives count from 0 and devices from 1.
TEST(DetectIdeGeometry, MeasuresTheDeviceThroughItsPorts) {
    IdeRig rig;
    rig.controller.attach(PRIMARY_IDE_CHANNEL, 1, test::stampedDevice(words(16383, 16, 63, 78'165'360), 10));
    DiskInfo disk;
    disk.biosExtensions = true;
    detectIdeGeometry(rig.ide, 2, disk);
    EXPECT_EQ(disk.id, DiskId::ide(2));
    EXPECT_EQ(disk.cylinders, 4865);
    EXPECT_EQ(disk.heads, 255);
    EXPECT_EQ(disk.sectorsPerTrack, 63);
    EXPECT_EQ(disk.totalSectors, 78'165'360);
    EXPECT_EQ(disk.geometry().totalSectors(), 78'165'360) << "not 4865 whole cylinders";
    EXPECT_TRUE(disk.ideLba);
    EXPECT_TRUE(disk.biosExtensions) << "a field of BIOS disks keeps its value";
}

// Nothing is attached to the rig. The id is set even so, and -1 in cylinders is how a caller
// recognises the failure.
TEST(DetectIdeGeometry, ADeviceThatDoesNotAnswerHasCylindersMinusOne) {
    IdeRig rig;
    DiskInfo disk;
    disk.ideLba = true;
    detectIdeGeometry(rig.ide, 4, disk);
    EXPECT_EQ(disk.cylinders, -1);
    EXPECT_EQ(disk.id, DiskId::ide(4));
    EXPECT_TRUE(disk.ideLba) << "nothing else is computed";
}

TEST(DetectIdeGeometry, DeviceFiveBeforeTheDiskCheck) {
    // The boot sector check measures the disk before the disk check runs.
    IdeRig rig;
    // Bit 0 of each value marks an I/O address and is not part of it. The second channel's 0xE401
    // and 0xE001 thus become command base 0xE400 and, two ports above 0xE000, control port 0xE002,
    // where drive 1 is device 8.
    rig.controller.addPciFunction(3, pciIdeConfig(0xEC01, 0xE801, 0xE401, 0xE001));
    rig.controller.attach({0xE400, 0xE002}, 1, test::stampedDevice(words(4092, 16, 63, 4'124'736), 10));
    DiskInfo disk;
    detectIdeGeometry(rig.ide, 8, disk);
    EXPECT_EQ(disk.cylinders, 1023);
    EXPECT_EQ(disk.heads, 64);
}

// One call of checkIdeDisk. An empty surveyor leaves the variable unset; highest is the last
// device number the check reports, and 0 when the host refuses before devices are considered.
struct CheckCase {
    const char* name;
    int16_t device;
    std::string windowsText;
    std::optional<std::string> surveyor;
    bool refuseAcquire;
    // expected
    bool usable;
    int16_t highest;
    std::string logged;
};

TEST(CheckIdeDisk, Cases) {
    const std::string dosMode = "The option can be used in DOS mode.\r\n";
    const std::string noPort = "Port not found.\r\n";
    const CheckCase cases[] = {
        {"protected host without SURVEYOR", 1, "LINUX", std::nullopt, false, false, 0, dosMode},
        {"SURVEYOR=EXPERT is not expert", 5, "LINUX", "EXPERT", false, false, 0, dosMode},
        {"SURVEYOR=expert, legacy device", 1, "LINUX", "expert", false, true, 4, ""},
        {"plain DOS, legacy device", 4, "", std::nullopt, false, true, 4, ""},
        {"first channel of the PCI controller", 5, "LINUX", "expert", false, true, 8, ""},
        {"last device of the PCI controller", 8, "", std::nullopt, false, true, 8, ""},
        {"beyond the PCI channels", 9, "", std::nullopt, false, false, 8, noPort},
        {"8S beyond them too", 16, "LINUX", "expert", false, false, 8, noPort},
        {"no port access: legacy devices pass the check", 2, "LINUX", "expert", true, true, 4, ""},
        {"no port access: PCI devices are not found", 5, "LINUX", "expert", true, false, 4, noPort},
    };
    for (const CheckCase& c : cases) {
        IdeRig rig;
        rig.controller.addPciFunction(3, pciIdeConfig(0xEC01, 0xE801, 0xE401, 0xE001));
        if (c.refuseAcquire) rig.controller.refuseAcquire();
        test::FakeEnvironment env;
        if (c.surveyor) env.vars["SURVEYOR"] = *c.surveyor;
        test::CaptureLineSink out;
        // No row expects -5, so a return path that fails to set highest shows up.
        int16_t highest = -5;
        EXPECT_EQ(checkIdeDisk(rig.ide, c.device, c.windowsText, env, out, highest), c.usable) << c.name;
        EXPECT_EQ(highest, c.highest) << c.name;
        EXPECT_EQ(out.logged, c.logged) << c.name;
        EXPECT_TRUE(rig.controller.writes().empty()) << c.name << ": the check sends nothing";
        // Legacy numbers are decided without a PCI scan, which is why highest is 4 for them
        // although the rig has a controller with devices 5 to 8.
        if (c.device <= 4) {
            EXPECT_EQ(rig.controller.acquireCalls(), 0) << c.name << ": no hardware touched";
        }
    }
}

TEST(CheckIdeDisk, RepeatedChecksScanOnce) {
    IdeRig rig;
    rig.controller.addPciFunction(3, pciIdeConfig(0xEC01, 0xE801, 0xE401, 0xE001));
    test::FakeEnvironment env;
    test::CaptureLineSink out;
    int16_t highest = 0;
    EXPECT_TRUE(checkIdeDisk(rig.ide, 6, "", env, out, highest));
    // Added after the first check has scanned, this controller stays unseen: device 9 is refused
    // and highest remains 8.
    rig.controller.addPciFunction(4, pciIdeConfig(0xD001, 0xD401, 0, 0));
    EXPECT_FALSE(checkIdeDisk(rig.ide, 9, "", env, out, highest));
    EXPECT_EQ(highest, 8);
}

}  // namespace
}  // namespace salvor

/*
 * Checks how a disk is measured and accepted: detectGeometry fills a DiskInfo, checkDisk decides
 * whether the named disk can be used, and checkGeometry reports what makes a geometry unusable.
 * Each case scripts BIOS answers and environment variables, joins them in a fresh DiskContext,
 * runs one function and compares its results, often with the console text or the BIOS calls as
 * well. A cylinder count of -1 links two of the functions: detectGeometry leaves it for a device
 * that does not answer, and checkGeometry turns it into a message.
 */
#include "disk/DiskSelection.h"

#include <gtest/gtest.h>

#include "support/DiskFakes.h"
#include "support/DiskIdPrinter.h"

namespace salvor {
namespace {

using test::DiskContext;
using test::FakeEnvironment;
using test::ScriptedBios;

// The disk ends at its last whole cylinder.
constexpr int64_t WHOLE_CYLINDERS = -1;

// The fields ending in 08 and 48 are the scripted answers to BIOS functions 08h and 48h.
struct GeometryCase {
    const char* name;
    std::map<std::string, std::string> env;
    bool extensions;
    int cylinders08, heads08, sectors08;
    uint32_t cylinders48, heads48, sectors48, totalLow, totalHigh;
    // expected
    bool biosExtensions;
    int32_t cylinders;
    // Last and with a default, so that a row can leave it out when the disk is to end at a whole
    // cylinder.
    int64_t totalSectors = WHOLE_CYLINDERS;
};

TEST(DetectGeometry, BiosDisks) {
    // With 255 heads and 63 sectors a cylinder has 16065 sectors, so this disk has 4865 whole
    // cylinders and 9135 sectors over. Rows that expect WD as the total demand that those last
    // sectors still count.
    const uint32_t WD = 78'165'360;  // a 40 GB disk
    // Totals are held to 2,048,000,000 sectors, which gives 127482 cylinders of 16065. A high
    // double word of 1 with a low one of 5 means 4,294,967,301 sectors; the low half alone would
    // make it a disk of 5.
    const GeometryCase cases[] = {
        {"extensions: cylinders cover the whole disk, which ends at its last sector", {}, true, 1024, 255, 63, 16383,
         16, 63, WD, 0, true, 4865, WD},
        {"SVCYL-1 replaces the count", {{"SVCYL-1", "1000"}}, true, 1024, 255, 63, 0, 0, 0, WD, 0, true, 1000},
        {"SVCYL_1 is the same setting", {{"SVCYL_1", "1000"}}, true, 1024, 255, 63, 0, 0, 0, WD, 0, true, 1000},
        {"SVCYL-1 is rounded", {{"SVCYL-1", " 999.6"}}, true, 1024, 255, 63, 0, 0, 0, WD, 0, true, 1000},
        {"SVCYL-1 has no effect without extensions", {{"SVCYL-1", "1000"}}, false, 1024, 255, 63, 0, 0, 0, WD, 0,
         false, 1024},
        {"SVCYL-1 of 0 has no effect", {{"SVCYL-1", "0"}}, true, 1024, 255, 63, 0, 0, 0, WD, 0, true, 4865, WD},
        {"SVCYL-1 word has no effect", {{"SVCYL-1", "many"}}, true, 1024, 255, 63, 0, 0, 0, WD, 0, true, 4865, WD},
        {"SVCYL-2 belongs to another disk", {{"SVCYL-2", "1000"}}, true, 1024, 255, 63, 0, 0, 0, WD, 0, true, 4865,
         WD},
        {"SURVEYOREXT13H=disable in lower case", {{"SURVEYOREXT13H", "disable"}}, true, 1024, 255, 63, 0, 0, 0, WD,
         0, false, 1024},
        {"SURVEYOREXT13H with another value", {{"SURVEYOREXT13H", "no"}}, true, 1024, 255, 63, 0, 0, 0, WD, 0, true,
         4865, WD},
        {"3,000,000,000 sectors are 2,048,000,000", {}, true, 1024, 255, 63, 0, 0, 0, 3'000'000'000u, 0, true,
         2'048'000'000 / 16065, 2'048'000'000},
        {"high double word set", {}, true, 1024, 255, 63, 0, 0, 0, 5, 1, true, 2'048'000'000 / 16065, 2'048'000'000},
        {"no total: the extended cylinders when heads and sectors agree", {}, true, 1000, 16, 63, 4000, 16, 63, 0, 0,
         true, 4000},
        {"no total: the extended cylinders only when heads and sectors agree", {}, true, 1000, 16, 63, 4000, 255, 63,
         0, 0, true, 1000},
        {"small disk without extensions", {}, false, 5, 255, 63, 0, 0, 0, 0, 0, false, 5},
        {"0 sectors per track", {}, true, 1024, 255, 0, 0, 0, 0, WD, 0, true, 0},
        {"SVCYL beyond 32-bit sectors is capped", {{"SVCYL-1", "1e12"}}, true, 1024, 255, 63, 0, 0, 0,
         3'000'000'000u, 0, true, 2'048'000'000 / 16065, 2'048'000'000},
    };
    for (const GeometryCase& c : cases) {
        ScriptedBios bios;
        bios.extensions = c.extensions;
        bios.cylinders08 = c.cylinders08;
        bios.heads08 = c.heads08;
        bios.sectors08 = c.sectors08;
        bios.cylinders48 = c.cylinders48;
        bios.heads48 = c.heads48;
        bios.sectors48 = c.sectors48;
        bios.totalLow = c.totalLow;
        bios.totalHigh = c.totalHigh;
        FakeEnvironment env;
        env.vars = c.env;
        DiskContext d(bios, env);
        DiskInfo disk;
        detectGeometry(d.ctx.diskProbe(), DiskId::bios(1), disk);
        EXPECT_EQ(disk.biosExtensions, c.biosExtensions) << c.name;
        EXPECT_EQ(disk.cylinders, c.cylinders) << c.name;
        EXPECT_EQ(disk.heads, c.heads08) << c.name;
        EXPECT_EQ(disk.sectorsPerTrack, c.sectors08) << c.name;
        // For a row without a total, 1000 cylinders must end the disk at 1000 × 255 × 63 =
        // 16,065,000 sectors.
        const int64_t whole = int64_t(c.cylinders) * c.heads08 * c.sectors08;
        EXPECT_EQ(int64_t(disk.totalSectors), c.totalSectors == WHOLE_CYLINDERS ? whole : c.totalSectors) << c.name;
        EXPECT_EQ(disk.geometry().totalSectors(), int64_t(disk.totalSectors)) << c.name << ": the layout's end";
        // The answers of function 08h are kept beside the derived geometry: SVCYL-1 set to 1000
        // changes cylinders but leaves biosCylinders at 1024.
        EXPECT_EQ(disk.biosCylinders, c.cylinders08) << c.name;
        EXPECT_EQ(disk.biosHeads, c.heads08) << c.name;
        EXPECT_EQ(disk.biosSectors, c.sectors08) << c.name;
        EXPECT_EQ(disk.id, DiskId::bios(1)) << c.name;
        // 41h is called even where SURVEYOREXT13H turns the extensions off; the difference is that
        // 48h is then left out. It is also left out at 0 sectors per track, where there is no
        // cylinder size to divide a total by. The whole list is compared, so an extra or reordered
        // call fails the row.
        std::vector<uint8_t> expectedCalls = {0x41, 0x08};
        if (c.biosExtensions && c.sectors08 > 0) expectedCalls.push_back(0x48);
        EXPECT_EQ(bios.functions(), expectedCalls) << c.name;
    }
}


TEST(DetectGeometry, ACylinderSettingBeyondTheDiskIsCappedToIt) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        int32_t cylinders;
        std::string screen;
        int64_t totalSectors;
    };
    // The message names SVCYL-1 even when the value came from SVCYL_1.
    const std::string capped = "SVCYL-1 is larger than disk 1; 4865 cylinders used.\n";
    // A refused 4866 and an accepted 4865 both give 4865 cylinders, but the disk ends at sector
    // count 78,165,360 in the first case and at 4865 × 16065 = 78,156,225 in the second.
    const Case cases[] = {
        // Refused, the setting leaves the disk as it is: up to its last sector.
        {"far beyond", {{"SVCYL-1", "99999999"}}, 4865, capped, 78'165'360},
        {"one beyond", {{"SVCYL-1", "4866"}}, 4865, capped, 78'165'360},
        {"the alias, far beyond", {{"SVCYL_1", "99999999"}}, 4865, capped, 78'165'360},
        // Used, it ends the disk at its whole cylinders.
        {"exactly the disk", {{"SVCYL-1", "4865"}}, 4865, "", 4865 * 16065},
        {"smaller: used as given", {{"SVCYL-1", "3000"}}, 3000, "", 3000 * 16065},
    };
    for (const Case& c : cases) {
        ScriptedBios bios;
        bios.totalLow = 78'165'360;  // 4865 cylinders of 255 × 63
        FakeEnvironment env;
        env.vars = c.env;
        DiskContext d(bios, env);
        DiskInfo disk;
        detectGeometry(d.ctx.diskProbe(), DiskId::bios(1), disk);
        EXPECT_EQ(disk.cylinders, c.cylinders) << c.name;
        EXPECT_EQ(int64_t(disk.totalSectors), c.totalSectors) << c.name;
        EXPECT_EQ(disk.geometry().totalSectors(), c.totalSectors) << c.name;
        EXPECT_EQ(d.console.text, c.screen) << c.name;
    }
}
TEST(DetectGeometry, AskTheNamedDriveWithItsRegisters) {
    ScriptedBios bios;
    bios.totalLow = 78'165'360;
    FakeEnvironment env;
    DiskContext d(bios, env);
    DiskInfo disk;
    detectGeometry(d.ctx.diskProbe(), DiskId::bios(3), disk);
    // The calls are 41h, 08h and 48h. ASSERT ends the test if one is missing, before the list is
    // indexed.
    ASSERT_EQ(bios.calls.size(), 3u);
    EXPECT_EQ(bios.calls[0].in.bx, 0x55AA);
    // Disk 3 is drive 80h + 3 - 1 = 82h, passed in DL; DH is not checked.
    for (const auto& call : bios.calls) EXPECT_EQ(lowByte(call.in.dx), 0x82);
    // ES:DI is zero on entry to function 08h, a well-known precaution against faulty BIOSes.
    EXPECT_EQ(bios.calls[1].in.es, 0);
    EXPECT_EQ(bios.calls[1].in.di, 0);
    EXPECT_EQ(disk.totalSectors, 78'165'360);
}

TEST(DetectGeometry, IdeDeviceDoesNotAnswer) {
    ScriptedBios bios;
    FakeEnvironment env;
    DiskContext d(bios, env);
    DiskInfo disk;
    // Set beforehand to show that detectGeometry works on the caller's DiskInfo without clearing
    // it first.
    disk.ideLba = true;
    detectGeometry(d.ctx.diskProbe(), DiskId::ide(4), disk);
    EXPECT_EQ(disk.cylinders, -1);
    EXPECT_EQ(disk.id, DiskId::ide(4));
    EXPECT_TRUE(disk.ideLba) << "fields not computed keep their value";
    EXPECT_TRUE(bios.calls.empty());
}

struct CheckCase {
    const char* name;
    DiskId disk;
    std::map<std::string, std::string> env;
    std::string windowsText;
    uint8_t driveCount;
    bool failDriveParameters;
    // expected
    bool usable;
    // A drive number for BIOS disks, a device number for IDE: two drives give 80h + 2 - 1 = 81h =
    // 129, while 4 is the last legacy IDE device. It is 0 where the check ended before a limit was
    // known.
    int16_t highest;
    std::string screen;
};

TEST(CheckDisk, Cases) {
    // The screen text shows the order of the checks. A BIOS disk is described before its number is
    // compared with the drive count, so disk 3 prints its line and is then refused. An IDE device
    // first has to pass the gate, which takes an empty windowsText or SURVEYOR=expert in lower
    // case.
    const CheckCase cases[] = {
        {"no disk", DiskId(), {}, "LINUX", 2, false, false, 0, "Invalid disk number.\n"},
        {"first BIOS disk", DiskId::bios(1), {}, "LINUX", 2, false, true, 129, "Disk 1: scripted\n"},
        {"last BIOS disk present", DiskId::bios(2), {}, "LINUX", 2, false, true, 129, "Disk 2: scripted\n"},
        {"beyond the BIOS disks", DiskId::bios(3), {}, "LINUX", 2, false, false, 129,
         "Disk 3: scripted\nDisk not found.\n"},
        {"BIOS call fails", DiskId::bios(1), {}, "LINUX", 2, true, false, 0, "Disk 1: scripted\nDisk not found.\n"},
        {"IDE device on a protected host", DiskId::ide(1), {}, "LINUX", 2, false, false, 0,
         "The option can be used in DOS mode.\n"},
        {"SURVEYOR=EXPERT is not expert", DiskId::ide(5), {{"SURVEYOR", "EXPERT"}}, "LINUX", 2, false, false, 0,
         "The option can be used in DOS mode.\n"},
        {"SURVEYOR=expert passes the gate", DiskId::ide(1), {{"SURVEYOR", "expert"}}, "LINUX", 2, false, true, 4, ""},
        {"plain DOS passes the gate; no PCI channel without the ports", DiskId::ide(16), {}, "", 2, false, false, 4,
         "Port not found.\n"},
    };
    for (const CheckCase& c : cases) {
        ScriptedBios bios;
        bios.driveCount = c.driveCount;
        bios.failDriveParameters = c.failDriveParameters;
        FakeEnvironment env;
        env.vars = c.env;
        DiskContext d(bios, env);
        d.ctx.options.windowsText = c.windowsText;
        // No row expects this value, so a checkDisk that leaves highest unset is caught.
        int16_t highest = -5;
        EXPECT_EQ(checkDisk(d.ctx.diskProbe(), c.disk, highest), c.usable) << c.name;
        EXPECT_EQ(highest, c.highest) << c.name;
        EXPECT_EQ(d.console.text, c.screen) << c.name;
        // The list is tested first because calls[0] must exist. The query goes to drive 80h
        // whichever disk is named, since its answer is the count of all BIOS drives.
        if (c.disk.isBios() && !bios.calls.empty()) {
            EXPECT_EQ(bios.calls[0].in.dx, 0x0080) << c.name << ": the count is asked of drive 80h";
        }
    }
}

TEST(CheckGeometry, Messages) {
    struct Case {
        const char* name;
        int32_t cylinders, heads, sectors;
        std::string screen;
    };
    // -1 is reported alone: its row also has 0 heads and 0 sectors, yet expects a single line. A
    // count of 0 cylinders does not stop the other checks.
    const Case cases[] = {
        {"usable", 4865, 255, 63, ""},
        {"no cylinders", 0, 255, 63, "The number of cylinders cannot be detected.\n"},
        {"IDE device did not answer", -1, 0, 0, "Disk not found.\n"},
        {"too many heads and sectors", 10, 256, 64, "Max 255 heads.\nMax 63 sectors.\n"},
        {"every problem at once", 0, 300, 100,
         "The number of cylinders cannot be detected.\nMax 255 heads.\nMax 63 sectors.\n"},
    };
    for (const Case& c : cases) {
        ScriptedBios bios;
        FakeEnvironment env;
        DiskContext d(bios, env);
        DiskInfo disk;
        disk.cylinders = c.cylinders;
        disk.heads = c.heads;
        disk.sectorsPerTrack = c.sectors;
        // The sense is the reverse of checkDisk: true means that a problem was printed.
        EXPECT_EQ(checkGeometry(disk, d.ctx.out), !c.screen.empty()) << c.name;
        EXPECT_EQ(d.console.text, c.screen) << c.name;
    }
}

}  // namespace
}  // namespace salvor

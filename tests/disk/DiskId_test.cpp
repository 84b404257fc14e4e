/*
 * Checks the value that names a disk as a BIOS disk, an IDE device or no disk at all. One table
 * puts each kind through the same accessors. The second test covers numbers below 1, which fall
 * back to no disk, and equality, where the kind counts as well as the number.
 */
#include "disk/DiskId.h"

#include <gtest/gtest.h>

#include "support/DiskIdPrinter.h"

namespace salvor {
namespace {

TEST(DiskId, SaysWhichDiskAndHowItIsCalled) {
    struct Case {
        const char* name;
        DiskId disk;
        bool bios, ide;
        int biosIndex;
        uint8_t biosDrive;
        int16_t ideDevice;
    };
    const Case cases[] = {
        {"no disk", DiskId(), false, false, 0, 0, 0},
        {"BIOS disk 1", DiskId::bios(1), true, false, 1, 0x80, 0},
        {"BIOS disk 8", DiskId::bios(8), true, false, 8, 0x87, 0},
        {"IDE device 1", DiskId::ide(1), false, true, 0, 0, 1},
        {"IDE device 16", DiskId::ide(16), false, true, 0, 0, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.disk.isNone(), !c.bios && !c.ide) << c.name;
        EXPECT_EQ(c.disk.isBios(), c.bios) << c.name;
        EXPECT_EQ(c.disk.isIde(), c.ide) << c.name;
        EXPECT_EQ(c.disk.biosIndex(), c.biosIndex) << c.name;
        // biosDrive is compared in BIOS rows only; it counts from 80h, so index 8 gives 80h + 8 -
        // 1 = 87h.
        if (c.bios) {
            EXPECT_EQ(c.disk.biosDrive(), c.biosDrive) << c.name;
        }
        EXPECT_EQ(c.disk.ideDevice(), c.ideDevice) << c.name;
    }
}

TEST(DiskId, NumbersBelowOneNameNoDiskAndTheKindsStayApart) {
    EXPECT_EQ(DiskId::bios(0), DiskId());
    EXPECT_EQ(DiskId::ide(0), DiskId());
    EXPECT_EQ(DiskId::ide(-3), DiskId());
    EXPECT_NE(DiskId::bios(1), DiskId::ide(1)) << "BIOS disk 1 is not the primary master";
    EXPECT_NE(DiskId::bios(1), DiskId::bios(2));
    EXPECT_EQ(DiskId::ide(5), DiskId::ide(5));
}

}  // namespace
}  // namespace salvor

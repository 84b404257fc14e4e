/*
 * Checks a device wrapper that remembers where reads failed and turns down large reads close to
 * those places, while single sectors still go through. The first test makes one block fail, then
 * compares results and the recorded reads of the device underneath. The second records several
 * failures and asks nearFailure() about ranges around them, to the exact sector.
 */
#include "platform/GuardedDevice.h"

#include <gtest/gtest.h>

#include "support/RecordingDevice.h"

namespace salvor {
namespace {

using test::RecordingDevice;
constexpr int64_t MiB = GuardedDevice::NEAR_BYTES;

TEST(GuardedDevice, LargeReadsWithinAMebibyteOfAFailureAreRefusedWithoutARead) {
    RecordingDevice device(8 * MiB, false);
    device.badSectors = {4 * MiB / 512};
    GuardedDevice guarded(device);
    std::vector<uint8_t> block(64 * 1024), sector(512);
    // This same read is refused in the table below, so the failure recorded in between is what
    // changes the answer.
    ASSERT_TRUE(guarded.readAt(4 * MiB - 64 * 1024, block)) << "nothing failed yet";
    // The whole 64 KB counts as failed, not just its bad sector, so the refused zone runs from 3
    // MiB to 5 MiB + 64 KB.
    ASSERT_FALSE(guarded.readAt(4 * MiB, block)) << "the block of the bad sector";
    struct Case {
        const char* name;
        int64_t offset;
        size_t length;
        bool read;  // reaches the device
        bool ok;
    };
    // Both edges are exclusive: a block ending at exactly 3 MiB is read, one ending at 3 MiB + 512
    // is refused.
    const Case cases[] = {
        {"the failed block again", 4 * MiB, block.size(), false, false},
        {"a block just before it", 4 * MiB - 64 * 1024, block.size(), false, false},
        {"a block ending 1 MiB before it", 3 * MiB - 64 * 1024, block.size(), true, true},
        {"a block ending a sector later", 3 * MiB - 64 * 1024 + 512, block.size(), false, false},
        {"a block beginning 1 MiB after its end", 5 * MiB + 64 * 1024, block.size(), true, true},
        {"a block beginning a sector earlier", 5 * MiB + 64 * 1024 - 512, block.size(), false, false},
        {"a good sector inside the failed block", 4 * MiB + 512, 512, true, true},
        {"the bad sector alone", 4 * MiB, 512, true, false},
        {"a good sector next to the failure", 4 * MiB - 512, 512, true, true},
    };
    for (const Case& c : cases) {
        const size_t before = device.reads.size();
        std::vector<uint8_t> out(c.length);
        EXPECT_EQ(guarded.readAt(c.offset, out), c.ok) << c.name;
        // A refusal and a failed read both return false; the count of reads on the device tells
        // them apart.
        EXPECT_EQ(device.reads.size() - before, c.read ? 1u : 0u) << c.name;
    }
    // Four blocks and three sectors reached the device, the failed block and the bad sector among
    // them: failed reads count too.
    EXPECT_EQ(guarded.bytesRead(), int64_t(4 * 64 * 1024 + 3 * 512))
        << "refused reads are not counted";
}

TEST(GuardedDevice, FailuresApartAndTogetherAreEachKept) {
    RecordingDevice device(64 * MiB, false);
    GuardedDevice guarded(device);
    // Bad sectors apart, found out of order, and three side by side found
    // out of order, which join into one run.
    const int64_t s50 = 50 * MiB / 512;
    device.badSectors = {10 * MiB / 512, 40 * MiB / 512, 30 * MiB / 512, 35 * MiB / 512, s50 + 2, s50, s50 + 1};
    std::vector<uint8_t> sector(512);
    // Each failure here is one sector long, so its zone ends 1 MiB + 512 bytes after its start.
    for (int64_t s : device.badSectors) EXPECT_FALSE(guarded.readAt(s * 512, sector));
    struct Case {
        int64_t offset, length;
        bool near;
    };
    // The joined run ends at 50 MiB + 1536, so 51 MiB + 1024 is near and 51 MiB + 1536 is not.
    const Case cases[] = {
        {0, 512, false},
        {9 * MiB - 512, 512, false},
        {9 * MiB, 512, true},
        {8 * MiB, MiB, false},
        {11 * MiB + 512, 4096, false},
        {11 * MiB, 4096, true},
        {20 * MiB, 8 * MiB, false},
        {20 * MiB, 9 * MiB + 512, true},
        {32 * MiB, 512, false},
        {34 * MiB, 512, true},
        {36 * MiB - 512, 512, true},
        {36 * MiB + 512, MiB, false},
        {39 * MiB, 512, true},
        {41 * MiB + 512, 512, false},
        {49 * MiB, 512, true},
        {50 * MiB + 512, 512, true},
        {51 * MiB + 1024, 512, true},
        {51 * MiB + 1536, 512, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guarded.nearFailure(c.offset, c.length), c.near) << c.offset << " + " << c.length;
    }
}

}  // namespace
}  // namespace salvor

/*
 * Tests the layer that turns sector requests into reads of a device or image, and the parser for
 * its heads and sectors setting. A recording device stands underneath and logs the offset and
 * length of each read, so the tests can tell what was fetched, what came from kept blocks and what
 * was refused beforehand. The disk takes ownership of the device, so a test keeps a plain
 * reference to look at the log afterwards. A mapfile marks sectors that must fail.
 */
#include "platform/EmulatedDisk.h"

#include <gtest/gtest.h>

#include "support/RecordingDevice.h"

namespace salvor {
namespace {

using test::RecordingDevice;
constexpr int64_t BLOCK = ImageBlockCache::BLOCK_BYTES;

// A block device is read in blocks as an image file is: the same reads of
// the device for the same requests, and the same bytes and failures.
TEST(EmulatedDisk, BlockDeviceIsReadLikeAnImageFile) {
    // Index 0 holds the results of the image file and index 1 those of the block device.
    std::vector<RecordingDevice::Read> readsOf[2];
    std::vector<std::vector<uint8_t>> given[2];
    for (const bool regular : {true, false}) {
        auto device = std::make_unique<RecordingDevice>(16 * BLOCK, regular);
        // Sector 300 is never requested itself: the loop asks for 296 and 304. It is met only when
        // a larger piece around them is read, which brings the fallback after a failed block into
        // the comparison.
        device->badSectors = {300};
        // Taken before the move and valid only while the disk lives, which is why the log is
        // copied out at the end of each round.
        RecordingDevice& seen = *device;
        EmulatedDisk disk(std::move(device), EmulatedGeometry{}, std::nullopt, 1);
        std::vector<uint8_t> bytes(32 * 512);
        auto& out = given[regular ? 0 : 1];
        // Cluster heads 4 KB apart, a FAT sector, a directory chunk far away.
        for (int64_t s = 0; s < 640; s += 8) {
            // 0xEE stands for a failed read, so bytes and failures can be compared in one list.
            out.push_back({disk.readSectors(s, 1, bytes) ? bytes[8] : uint8_t(0xEE)});
        }
        out.push_back({disk.readSectors(70, 1, bytes, DiskArea::table) ? bytes[0] : uint8_t(0xEE)});
        out.push_back({disk.readSectors(1500, 32, bytes) ? bytes[0] : uint8_t(0xEE)});
        readsOf[regular ? 0 : 1] = seen.reads;
    }
    // The loop indexes both logs by the length of the first, so unequal lengths must end the test
    // here.
    ASSERT_EQ(readsOf[0].size(), readsOf[1].size());
    for (size_t i = 0; i < readsOf[0].size(); ++i) {
        EXPECT_EQ(readsOf[1][i].offset, readsOf[0][i].offset) << "read " << i;
        EXPECT_EQ(readsOf[1][i].length, readsOf[0][i].length) << "read " << i;
    }
    const auto isBlock = [](const RecordingDevice::Read& r) { return r.length == size_t(BLOCK); };
    // Two logs of single-sector reads would be equal as well; this makes sure that whole blocks
    // were really fetched.
    EXPECT_GT(std::count_if(readsOf[1].begin(), readsOf[1].end(), isBlock), 2) << "the block device was read in blocks";
    EXPECT_EQ(given[0], given[1]);
}

TEST(EmulatedDisk, MapfileSectorsFailWithoutTouchingTheDevice) {
    auto device = std::make_unique<RecordingDevice>(BLOCK, true);
    RecordingDevice& seen = *device;
    // The map covers bytes 0 to 3583 and goes on at 4096, which leaves out sector 7 alone.
    DdrescueMap map({{0, 7 * 512}, {8 * 512, BLOCK}});
    EmulatedDisk disk(std::move(device), EmulatedGeometry{}, map, 4);
    std::vector<uint8_t> run(2 * 512);
    EXPECT_FALSE(disk.readSectors(7, 1, run));
    EXPECT_FALSE(disk.readSectors(6, 2, run));
    // Must be checked before the good reads below, which may reach the device. The request for
    // sectors 6 and 7 was refused as a whole, without fetching 6 first.
    EXPECT_TRUE(seen.reads.empty());
    EXPECT_TRUE(disk.readSectors(6, 1, run));
    EXPECT_TRUE(disk.readSectors(8, 2, run));
    EXPECT_EQ(disk.totalSectors(), BLOCK / 512);
}

TEST(EmulatedDisk, SectorsInPlaceFromTheKeptBlocks) {
    struct Case {
        const char* name;
        bool regularFile;
        int64_t sector, count;
        bool held;
    };
    const int64_t total = BLOCK / 512;
    // Sector 7 is the marked one again. The run from 0 with 16 sectors passes over it, the run of
    // 8 ends on it, and the run from 8 starts just behind it. total - 16 + 16 ends exactly at the
    // disk's end, and total - 15 + 16 is one sector past it.
    const Case cases[] = {
        {"a good sector of an image", true, 9, 1, true},
        {"the last sector of an image", true, total - 1, 1, true},
        {"a sector of a block device", false, 9, 1, true},
        {"a sector the mapfile marks", true, 7, 1, false},
        {"sector totalSectors", true, total, 1, false},
        {"a negative sector", true, -1, 1, false},
        {"a run after the marked sector", true, 8, 16, true},
        {"a run that ends at the disk's end", true, total - 16, 16, true},
        {"a run one sector past the end", true, total - 15, 16, false},
        {"a run over the marked sector", true, 0, 16, false},
        {"a run whose last sector is marked", true, 0, 8, false},
        {"a run of a block device", false, 8, 16, true},
        {"count 0", true, 9, 0, false},
    };
    for (const Case& c : cases) {
        auto device = std::make_unique<RecordingDevice>(BLOCK, c.regularFile);
        RecordingDevice& seen = *device;
        DdrescueMap map({{0, 7 * 512}, {8 * 512, BLOCK}});
        EmulatedDisk disk(std::move(device), EmulatedGeometry{}, map, 4);
        // A run is handed over only where the image's cache holds it already.
        if (c.count > 1 && c.held) {
            std::vector<uint8_t> bytes(size_t(c.count) * 512);
            ASSERT_TRUE(disk.readSectors(c.sector, c.count, bytes)) << c.name;
        }
        const size_t readsBefore = seen.reads.size();
        const uint8_t* run = disk.sectorsInPlace(c.sector, c.count);
        ASSERT_EQ(run != nullptr, c.held) << c.name;
        if (run != nullptr) {
            for (int64_t k = 0; k < c.count; ++k) EXPECT_EQ(test::stamp(run + k * 512), c.sector + k) << c.name;
            // A single sector may still be fetched by the call itself, so the unchanged log is
            // required of runs alone.
            if (c.count > 1) {
                EXPECT_EQ(seen.reads.size(), readsBefore) << c.name << ": a held run is not read again";
            }
        } else {
            EXPECT_TRUE(seen.reads.empty()) << c.name << ": refused without a read";
        }
    }
}

// Heads run from 1 to 255 and sectors from 1 to 63. A value outside is refused and not clamped, so
// 256,63 does not become 255,63. Blanks around the numbers are accepted, but there must be exactly
// two of them.
TEST(GeometrySetting, HeadsAndSectorsWithinTheBiosLimits) {
    struct Case {
        const char* text;
        bool valid;
        int heads, sectors;
    };
    const Case cases[] = {
        {"16,63", true, 16, 63}, {"64,32", true, 64, 32}, {"1,1", true, 1, 1},    {"255,63", true, 255, 63},
        {" 16 , 63 ", true, 16, 63}, {"0,63", false, 0, 0}, {"256,63", false, 0, 0}, {"16,64", false, 0, 0},
        {"16,0", false, 0, 0},   {"16", false, 0, 0},    {"16,63,1", false, 0, 0}, {"a,b", false, 0, 0},
        {"", false, 0, 0},       {"-1,63", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<EmulatedGeometry> g = parseGeometrySetting(c.text);
        ASSERT_EQ(g.has_value(), c.valid) << '"' << c.text << '"';
        if (g) {
            EXPECT_EQ(g->heads, c.heads) << '"' << c.text << '"';
            EXPECT_EQ(g->sectorsPerTrack, c.sectors) << '"' << c.text << '"';
        }
    }
}

}  // namespace
}  // namespace salvor

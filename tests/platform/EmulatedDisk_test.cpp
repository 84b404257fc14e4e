#include "platform/EmulatedDisk.h"

#include <gtest/gtest.h>

#include "support/RecordingDevice.h"

namespace salvor {
namespace {

using test::RecordingDevice;
constexpr int64_t BLOCK = ImageBlockCache::BLOCK_BYTES;

TEST(EmulatedDisk, BlockDeviceIsReadExactlyAsAsked) {
    auto device = std::make_unique<RecordingDevice>(4 * BLOCK, false);
    RecordingDevice& seen = *device;
    EmulatedDisk disk(std::move(device), EmulatedGeometry{}, std::nullopt, 4);
    std::vector<uint8_t> run(3 * 512);
    ASSERT_TRUE(disk.readSectors(10, 3, run));
    ASSERT_EQ(seen.reads.size(), 1u);
    EXPECT_EQ(seen.reads[0].offset, 10 * 512);
    EXPECT_EQ(seen.reads[0].length, 3u * 512);
}

TEST(EmulatedDisk, MapfileSectorsFailWithoutTouchingTheDevice) {
    auto device = std::make_unique<RecordingDevice>(BLOCK, true);
    RecordingDevice& seen = *device;
    DdrescueMap map({{0, 7 * 512}, {8 * 512, BLOCK}});
    EmulatedDisk disk(std::move(device), EmulatedGeometry{}, map, 4);
    std::vector<uint8_t> run(2 * 512);
    EXPECT_FALSE(disk.readSectors(7, 1, run));
    EXPECT_FALSE(disk.readSectors(6, 2, run));
    EXPECT_TRUE(seen.reads.empty());
    EXPECT_TRUE(disk.readSectors(6, 1, run));
    EXPECT_TRUE(disk.readSectors(8, 2, run));
    EXPECT_EQ(disk.totalSectors(), BLOCK / 512);
}

TEST(EmulatedDisk, SectorsInPlaceOnlyFromTheBlocksOfAnImage) {
    struct Case {
        const char* name;
        bool regularFile;
        int64_t sector, count;
        bool held;
    };
    const int64_t total = BLOCK / 512;
    const Case cases[] = {
        {"a good sector of an image", true, 9, 1, true},
        {"the last sector of an image", true, total - 1, 1, true},
        {"a block device", false, 9, 1, false},
        {"a sector the mapfile marks", true, 7, 1, false},
        {"sector totalSectors", true, total, 1, false},
        {"a negative sector", true, -1, 1, false},
        {"a run after the marked sector", true, 8, 16, true},
        {"a run that ends at the disk's end", true, total - 16, 16, true},
        {"a run one sector past the end", true, total - 15, 16, false},
        {"a run over the marked sector", true, 0, 16, false},
        {"a run whose last sector is marked", true, 0, 8, false},
        {"a run of a block device", false, 8, 16, false},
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
            if (c.count > 1) {
                EXPECT_EQ(seen.reads.size(), readsBefore) << c.name << ": a held run is not read again";
            }
        } else {
            EXPECT_TRUE(seen.reads.empty()) << c.name << ": refused without a read";
        }
    }
}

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

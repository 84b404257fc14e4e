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
    EmulatedDisk disk(std::move(device), EmulatedGeometry{}, std::nullopt);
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
    EmulatedDisk disk(std::move(device), EmulatedGeometry{}, map);
    std::vector<uint8_t> run(2 * 512);
    EXPECT_FALSE(disk.readSectors(7, 1, run));
    EXPECT_FALSE(disk.readSectors(6, 2, run));
    EXPECT_TRUE(seen.reads.empty());
    EXPECT_TRUE(disk.readSectors(6, 1, run));
    EXPECT_TRUE(disk.readSectors(8, 2, run));
    EXPECT_EQ(disk.totalSectors(), BLOCK / 512);
}

TEST(EmulatedDisk, SectorInPlaceOnlyFromTheBlocksOfAnImage) {
    struct Case {
        const char* name;
        bool regularFile;
        int64_t sector;
        bool held;
    };
    const Case cases[] = {
        {"a good sector of an image", true, 9, true},
        {"the last sector of an image", true, BLOCK / 512 - 1, true},
        {"a block device", false, 9, false},
        {"a sector the mapfile marks", true, 7, false},
        {"sector totalSectors", true, BLOCK / 512, false},
        {"a negative sector", true, -1, false},
    };
    for (const Case& c : cases) {
        auto device = std::make_unique<RecordingDevice>(BLOCK, c.regularFile);
        RecordingDevice& seen = *device;
        DdrescueMap map({{0, 7 * 512}, {8 * 512, BLOCK}});
        EmulatedDisk disk(std::move(device), EmulatedGeometry{}, map);
        const uint8_t* sector = disk.sectorsInPlace(c.sector, 1);
        ASSERT_EQ(sector != nullptr, c.held) << c.name;
        if (sector != nullptr) {
            EXPECT_EQ(test::stamp(sector), c.sector) << c.name;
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

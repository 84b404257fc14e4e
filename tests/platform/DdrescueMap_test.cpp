/*
 * Checks the reading of a ddrescue mapfile and the questions put to it afterwards. The parser
 * returns either a map or the number of the line it could not accept. The map keeps the finished
 * areas as merged byte ranges, and a sector is readable only if all its 512 bytes lie in them.
 * Whatever the mapfile does not list counts as unreadable.
 */
#include "platform/DdrescueMap.h"

#include <gtest/gtest.h>

#include <sstream>

namespace salvor {
namespace {

DdrescueMapParse parse(const std::string& text) {
    std::istringstream in(text);
    return parseDdrescueMap(in);
}

// Decimal and hexadecimal numbers are mixed on purpose, and one line ends with a carriage return,
// since the parser has to take all of these forms.
const char* RESCUED_WITH_HOLES =
    "# Mapfile. Created by a rescue run\n"
    "# current_pos  current_status  current_pass\n"
    "0x00010000     +               1\n"
    "#      pos        size  status\n"
    "0x00000000  0x00000400  +\n"  // sectors 0, 1
    "1024        512         -\n"   // sector 2 bad
    "0x00000600  0x00000100  +\n"  // half of sector 3
    "0x00000700  0x00000100  /\n"  // the other half, not scraped
    "0x00000800  0x00000200  +\r\n"
    "0x00000A00  0x00000200  +\n"  // sectors 4, 5 in two touching areas
    "0x00000C00  0x00000200  ?\n";  // sector 6 not tried; sector 7 on lies past the last area

TEST(DdrescueMap, SectorsOutsideFinishedAreasAreUnreadable) {
    DdrescueMapParse parsed = parse(RESCUED_WITH_HOLES);
    ASSERT_TRUE(parsed.map) << "line " << parsed.badLine;
    const DdrescueMap& map = *parsed.map;
    struct Case {
        const char* name;
        int64_t sector;
        bool unreadable;
    };
    // Sector 3 covers bytes 0x600 to 0x7FF. Its first half is finished and its second is not, so
    // the sector as a whole counts as unreadable.
    const Case cases[] = {
        {"finished", 0, false},          {"finished, end of the area", 1, false},
        {"bad area", 2, true},           {"half finished, half not scraped", 3, true},
        {"touching areas", 4, false},    {"second of touching areas", 5, false},
        {"non-tried", 6, true},          {"past the last area", 7, true},
        {"far past the last area", 1'000'000'000, true},
    };
    for (const Case& c : cases) EXPECT_EQ(map.sectorUnreadable(c.sector), c.unreadable) << c.name;
    EXPECT_TRUE(map.sectorsReadable(4, 2)) << "a run across touching areas";
    EXPECT_FALSE(map.sectorsReadable(0, 3)) << "a run that reaches the bad sector";
    EXPECT_FALSE(map.sectorsReadable(-1, 1));
}

TEST(DdrescueMap, InvalidLinesAreNamed) {
    struct Case {
        const char* name;
        std::string text;
        int64_t badLine;
    };
    const Case cases[] = {
        {"empty file: no status line", "", 1},
        {"comments only", "# a\n# b\n", 3},
        {"status line without status", "0x0\n", 1},
        {"status line with an unknown status", "0x0 X 1\n", 1},
        {"status line with a word for the pass", "0 + one\n", 1},
        {"area line with two fields", "0 + 1\n0x0 0x200\n", 2},
        {"area line with four fields", "0 + 1\n# c\n0x0 0x200 + 7\n", 3},
        {"area line with a run status", "0 + 1\n0 512 F\n", 2},
        {"hexadecimal without digits", "0 + 1\n0x 512 +\n", 2},
        {"negative size", "0 + 1\n0 -512 +\n", 2},
        {"number too large", "0 + 1\n0 99999999999999999999 +\n", 2},
        {"area ending beyond 63 bits", "0 + 1\n0x7FFFFFFFFFFFFFFF 2 +\n", 2},
        {"line too long", "0 + 1\n0 512 +" + std::string(2000, ' ') + "\n", 2},
    };
    for (const Case& c : cases) {
        DdrescueMapParse parsed = parse(c.text);
        EXPECT_FALSE(parsed.map) << c.name;
        EXPECT_EQ(parsed.badLine, c.badLine) << c.name;
    }
}

TEST(DdrescueMap, StatusLineAloneMeansNothingWasRescued) {
    DdrescueMapParse parsed = parse("0 ?\n");
    ASSERT_TRUE(parsed.map);
    EXPECT_TRUE(parsed.map->sectorUnreadable(0));
    EXPECT_TRUE(parse("\n  \n0 ? 1").map) << "blank lines, a last line without its line end";
}

TEST(DdrescueMap, AreasInAnyOrderAreMerged) {
    // Each pair is a start and an end in bytes, with the end excluded. The three overlapping or
    // touching pairs become 0 to 2048, the empty one at 3000 vanishes, and 4096 to 8192 stays
    // apart, which leaves two areas.
    DdrescueMap map({{4096, 8192}, {0, 1024}, {1024, 2048}, {512, 1536}, {3000, 3000}});
    ASSERT_EQ(map.finished().size(), 2u);
    EXPECT_EQ(map.finished()[0].end, 2048);
    EXPECT_TRUE(map.sectorsReadable(0, 4));
    // Sectors 3 and 4 cover bytes 1536 to 2559, and the area ends at 2048.
    EXPECT_FALSE(map.sectorsReadable(3, 2));
    EXPECT_TRUE(map.sectorsReadable(8, 8));
}

}  // namespace
}  // namespace salvor

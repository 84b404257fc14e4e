/*
 * Checks the code page tables and the conversions built on them, in both directions. A table maps
 * a byte to a UTF-16 unit, with the page number in place 0 and the word 0 for an undefined byte;
 * these two special values cause most of the edge cases here. pagesFor supplies a CodePages
 * already switched to a page, and the tests go from the raw tables through single units and
 * long-name pieces to whole UTF-8 texts.
 */
#include "fat/CodePages.h"

#include <gtest/gtest.h>

#include <vector>

namespace salvor {
namespace {

// The order counts: the first test compares this list with CODE_PAGE_TABLES index by index.
constexpr int ALL_PAGES[] = {437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869, 874};

CodePages pagesFor(int number) {
    CodePages pages;
    EXPECT_TRUE(pages.codePageSupported(number)) << number;
    return pages;
}

// Writes each byte as a decimal number for failure messages; the cast keeps bytes from 0x80 up
// from printing as negative where char is signed.
std::string hex(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += std::to_string(static_cast<uint8_t>(c)) + " ";
    return out;
}

TEST(CodePageTables, HoldTheSixteenPagesInOrderWithTheirControlRange) {
    // Fatal on purpose, since the loop below uses the table index to read ALL_PAGES.
    ASSERT_EQ(CODE_PAGE_TABLES.size(), std::size(ALL_PAGES));
    for (size_t i = 0; i < CODE_PAGE_TABLES.size(); ++i) {
        const CodePageTable& table = CODE_PAGE_TABLES[i];
        EXPECT_EQ(table[0], ALL_PAGES[i]);
        for (int b = 1; b < 32; ++b) EXPECT_EQ(table[b], b) << ALL_PAGES[i] << " byte " << b;
        EXPECT_EQ(table[0x7F], 0x7F) << ALL_PAGES[i];
    }
}

TEST(CodePageTables, ShowThePublishedCharacters) {
    struct Row {
        int page;
        int byte;
        uint16_t word;
    };
    const Row ROWS[] = {
        {437, 0x80, 0x00C7}, {437, 0xFF, 0x00A0}, {437, 0x41, 0x0041}, {737, 0x99, 0x03B2},
        {850, 0xD5, 0x0131}, {864, 0x25, 0x066A}, {864, 0xFF, 0},      {866, 0x80, 0x0410},
        {874, 0x80, 0x20AC}, {874, 0x85, 0x2026}, {874, 0x91, 0x2018}, {874, 0x94, 0x201D},
        {874, 0x95, 0x2022}, {874, 0x96, 0x2013}, {874, 0x97, 0x2014}, {874, 0x81, 0},
        {874, 0x84, 0},      {874, 0xFC, 0},      {874, 0xFF, 0},
    };
    for (const Row& row : ROWS) {
        EXPECT_EQ(pagesFor(row.page).table()[row.byte], row.word) << row.page << " byte " << row.byte;
    }
}

TEST(CodePages, StartsWith437AndSwitchesOnlyToAKnownPage) {
    CodePages pages;
    EXPECT_EQ(pages.current(), 437);
    // A refused number must leave the page in use untouched, so a caller can go on converting
    // after a failed switch.
    EXPECT_FALSE(pages.codePageSupported(932));
    EXPECT_EQ(pages.current(), 437);
    EXPECT_TRUE(pages.codePageSupported(866));
    EXPECT_EQ(pages.current(), 866);
    EXPECT_EQ(pages.unicodeToCodePage(0x0410), 0x80);
}

TEST(CodePages, ConvertsUnitsAsTheCurrentTableHoldsThem) {
    struct Case {
        const char* name;
        int page;
        uint16_t unit;
        uint8_t byte;
    };
    // 0x01B5 is 437 in decimal, the value in place 0 of that table, and must not count as a
    // character of the page. Unit 0 is tried on 874 because its undefined bytes, such as 0x81,
    // hold the word 0 and must not be found either.
    const Case CASES[] = {
        {"e acute", 437, 0x00E9, 0x82},
        {"u diaeresis", 437, 0x00FC, 0x81},
        {"sharp s", 437, 0x00DF, 0xE1},
        {"beta missing from 437", 437, 0x03B2, 0},
        {"beta in 737", 737, 0x03B2, 0x99},
        {"unit equal to the page number", 437, 0x01B5, 0},
        {"unit 0", 874, 0, 0},
        {"filler unit", 437, 0xFFFF, 0},
        {"ascii percent absent from 864", 864, 0x0025, 0},
        {"arabic percent", 864, 0x066A, 0x25},
        {"euro", 874, 0x20AC, 0x80},
    };
    for (const Case& c : CASES) EXPECT_EQ(pagesFor(c.page).unicodeToCodePage(c.unit), c.byte) << c.name;
}

// The lookup must give what a plain search for the smallest matching byte gives, for every unit.
TEST(CodePages, LookupEqualsTheSmallestMatchingByteForEveryUnit) {
    for (int page : ALL_PAGES) {
        const CodePages pages = pagesFor(page);
        std::vector<uint8_t> expected(0x10000, 0);
        // Running downwards lets a smaller byte overwrite a larger one with the same word, and
        // place 0 comes last, so the page number ends up as 0. Undefined bytes all write to
        // expected[0], hence the reset after the loop.
        for (int b = 255; b >= 0; --b) expected[pages.table()[b]] = static_cast<uint8_t>(b);
        expected[0] = 0;
        // The counter is wider than 16 bits because a uint16_t would wrap from 0xFFFF to 0 and
        // never end the loop.
        for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
            ASSERT_EQ(pages.unicodeToCodePage(static_cast<uint16_t>(unit)), expected[unit])
                << page << " unit " << unit;
        }
    }
}

TEST(CodePages, LongNamePieceReadsTheThirteenUnitsInOrder) {
    constexpr int OFFSETS[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::array<uint8_t, 32> slot{};
    slot.fill(0xEE);  // bytes outside the units must not matter
    const uint16_t units[13] = {'A', 'b', 0x00E9, 0x03B2, 'C', '1', '2', '3', '4', '5', '6', 0, 0xFFFF};
    for (int i = 0; i < 13; ++i) {
        // Units are stored low byte first: 0x03B2 goes in as 0xB2, 0x03.
        slot[OFFSETS[i]] = static_cast<uint8_t>(units[i]);
        slot[OFFSETS[i] + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    const std::array<uint8_t, 13> expected = {'A', 'b', 0x82, 0, 'C', '1', '2', '3', '4', '5', '6', 0, 0};
    EXPECT_EQ(CodePages().longNamePiece(slot), expected);
}

TEST(HostText, EveryByteOfEveryPageSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (int page : ALL_PAGES) {
        const CodePages pages = pagesFor(page);
        // Undefined bytes survive because toUtf8 gives them a private-use character, U+F700 plus
        // the byte: 0x81 of page 874 becomes U+F781, which fromUtf8 turns back into 0x81.
        const std::optional<std::string> back = pages.fromUtf8(pages.toUtf8(all));
        ASSERT_TRUE(back.has_value()) << page;
        EXPECT_EQ(*back, all) << page;
    }
}

TEST(HostText, ConvertsBetweenUtf8AndCodePageBytes) {
    struct Case {
        const char* name;
        int page;
        std::string bytes;
        std::string utf8;
    };
    // The explicit length 5 keeps the text after the NUL, where a plain literal would end.
    const Case CASES[] = {
        {"e acute", 437, "caf\x82.txt", "caf\xC3\xA9.txt"},
        {"line ends and NUL pass", 437, std::string("a\r\n\0b", 5), std::string("a\r\n\0b", 5)},
        {"undefined byte of 874", 874, "x\x81y", "x\xEF\x9E\x81y"},
        {"euro of 874", 874, "\x80", "\xE2\x82\xAC"},
        {"arabic percent", 864, "\x25", "\xD9\xAA"},
        {"box drawing", 437, "\xC9", "\xE2\x95\x94"},
    };
    for (const Case& c : CASES) {
        const CodePages pages = pagesFor(c.page);
        EXPECT_EQ(pages.toUtf8(c.bytes), c.utf8) << c.name;
        EXPECT_EQ(pages.fromUtf8(c.utf8).value_or("<refused>"), c.bytes) << c.name;
    }
}

TEST(HostText, RefusesWhatThePageCannotHoldAndInvalidUtf8) {
    struct Case {
        const char* name;
        int page;
        std::string utf8;
    };
    // U+F741 would stand for byte 0x41, but 437 defines that byte as the letter A, so accepting it
    // would give one byte two spellings. U+F700 is refused likewise, because NUL passes as itself.
    const Case CASES[] = {
        {"chinese under 437", 437, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"beta under 437", 437, "\xCE\xB2"},
        {"character equal to the page number", 437, "\xC6\xB5"},
        {"private-use form of a defined byte", 437, "\xEF\x9D\x81"},
        {"private-use form of byte 0", 874, "\xEF\x9C\x80"},
        {"beyond the basic plane", 437, "\xF0\x9F\x98\x80"},
        {"truncated sequence", 437, "ab\xC3"},
        {"lone continuation byte", 437, "\x80"},
        {"overlong slash", 437, "\xC0\xAF"},
        {"overlong three-byte", 437, "\xE0\x80\xAF"},
        {"surrogate", 437, "\xED\xA0\x80"},
        {"beyond U+10FFFF", 437, "\xF4\x90\x80\x80"},
        {"invalid lead byte", 437, "\xFF"},
    };
    for (const Case& c : CASES) {
        const std::optional<std::string> bytes = pagesFor(c.page).fromUtf8(c.utf8);
        EXPECT_FALSE(bytes.has_value()) << c.name << ": " << hex(bytes.value_or(""));
    }
}

}  // namespace
}  // namespace salvor

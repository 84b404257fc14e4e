/*
 * Checks numbers turned into text: right-aligned in a field, filled with zeros, and with a sign
 * column for messages. The two field formats part ways when a number is too wide, since one shows
 * dashes and the other keeps the last digits.
 */
#include "base/NumberText.h"

#include <gtest/gtest.h>

namespace salvor {
namespace {

struct FieldCase {
    const char* name;
    int64_t n;
    int width;
    const char* expected;
};

TEST(FormatNumberRight, AlignsOrShowsDashes) {
    // A number that does not fit gives width - 1 dashes, but at least one and at most three, set
    // to the right: width 4 and width 11 both show three. The sign takes a place, so -1234 needs
    // five.
    const FieldCase CASES[] = {
        {"right-aligned", 42, 7, "     42"},
        {"fills the field exactly", 12345678, 8, "12345678"},
        {"zero", 0, 8, "       0"},
        {"negative keeps its sign", -1, 4, "  -1"},
        {"sign counts towards the width", -1234, 4, " ---"},
        {"too wide for 4", 12345, 4, " ---"},
        {"too wide for 11", 123456789012LL, 11, "        ---"},
        {"too wide for 3", 1234, 3, " --"},
        {"too wide for 2", 123, 2, " -"},
        {"too wide for 1", 12, 1, "-"},
        {"width 0", 5, 0, ""},
        {"negative width", 5, -2, ""},
    };
    for (const auto& c : CASES) EXPECT_EQ(formatNumberRight(c.n, c.width), c.expected) << c.name;
}

TEST(FormatNumberRight, AppendsAfterExistingText) {
    std::string line = "ab";
    // Each call adds exactly its width: 7 in three places is "  7", and 1000 does not fit, so "
    // --" follows.
    appendNumberRight(line, 7, 3);
    appendNumberRight(line, 1000, 3);
    EXPECT_EQ(line, "ab  7 --");
}

TEST(FormatNumberZero, FillsWithZerosOrKeepsLastDigits) {
    const FieldCase CASES[] = {
        {"zero-filled", 42, 6, "000042"},
        {"exact width", 123456, 6, "123456"},
        {"last digits of a longer number", 1234567, 6, "234567"},
        {"zero", 0, 3, "000"},
        {"width 0", 9, 0, ""},
    };
    for (const auto& c : CASES) EXPECT_EQ(formatNumberZero(c.n, c.width), c.expected) << c.name;
}

TEST(FormatNumberMessage, BlankBeforeNonNegativeMinusBeforeNegative) {
    EXPECT_EQ(formatNumberMessage(0), " 0");
    EXPECT_EQ(formatNumberMessage(123), " 123");
    EXPECT_EQ(formatNumberMessage(-7), "-7");
}

}  // namespace
}  // namespace salvor

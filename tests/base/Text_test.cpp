/*
 * Checks the lenient number readers and the ASCII text helpers. The readers skip leading blanks,
 * take the part that forms a number and ignore the rest, so a text without a number gives 0 and
 * not an error.
 */
#include "base/Text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace salvor {
namespace {

TEST(Text, LeadingIntegerReadsDigitsOnlyAndClamps) {
    struct Case { const char* name; const char* text; int32_t value; };
    const Case CASES[] = {
        {"blanks and sign", "   -42x", -42},
        {"a fraction is cut", "12.7", 12},
        {"plus sign", "+7", 7},
        {"no digit", "  abc", 0},
        {"empty", "", 0},
        {"too large", "99999999999", INT32_MAX},
        {"too small", "-99999999999", INT32_MIN},
    };
    for (const Case& c : CASES) EXPECT_EQ(leadingInteger(c.text), c.value) << c.name;
}

TEST(Text, LeadingRealReadsFractionAndExponent) {
    struct Case { const char* name; const char* text; double value; };
    // Only decimal notation counts: "0x10" gives the 0 before the x, and "inf" holds no digit to
    // read.
    const Case CASES[] = {
        {"fraction", " 850.4abc", 850.4},
        {"point first", ".5", 0.5},
        {"negative exponent", "-2e2", -200},
        {"a point alone is none", ".x", 0},
        {"inf is none", "inf", 0},
        {"hexadecimal stops at x", "0x10", 0},
        {"too small is 0", "1e-999", 0},
    };
    for (const Case& c : CASES) EXPECT_DOUBLE_EQ(leadingReal(c.text), c.value) << c.name;
    // Unlike the integer reader, which clamps at the 32-bit limits, the real reader lets an
    // overflow become infinity.
    EXPECT_TRUE(std::isinf(leadingReal("1e999")));
    EXPECT_LT(leadingReal("-1e999"), 0);
}

TEST(Text, TrimAndUpperCase) {
    EXPECT_EQ(trimBlanks("  a b  "), "a b");
    EXPECT_EQ(trimBlanks("   "), "");
    // Byte 84h lies outside a to z and has to stay as it is.
    EXPECT_EQ(upperAscii("abz\x84"), "ABZ\x84");
}

}  // namespace
}  // namespace salvor

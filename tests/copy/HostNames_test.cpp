/*
 * Checks two separate steps for names on the host in tables: hostNameAllowed judges whether a text
 * may serve as a name, and hostName rewrites a UTF-8 name. EXPECT_EQ does not end the loop, so one
 * run reports each failing row by its label.
 */
#include "copy/HostNames.h"

#include <gtest/gtest.h>

#include <string>

namespace salvor {
namespace {

TEST(HostNames, NamesThatReachOutsideAreRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool allowed;
    };
    // The NUL row gives its length, because a string built from the bare literal would end at the
    // NUL and test just "a".
    const Case CASES[] = {
        {"plain", "README.TXT", true},
        {"dots inside", "a..b", true},
        {"empty", "", false},
        {"dot", ".", false},
        {"dot dot", "..", false},
        {"a slash", "../escaped", false},
        {"a NUL", std::string("a\0b", 3), false},
        {"255 bytes", std::string(255, 'x'), true},
        {"256 bytes", std::string(256, 'x'), false},
    };
    for (const Case& c : CASES) EXPECT_EQ(hostNameAllowed(c.text), c.allowed) << c.name;
}

TEST(HostNames, AFinalDotGoesAndControlCharactersBecomePrivateUse) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string host;
    };
    // A control code c becomes U+F700 + c: 0x01 gives U+F701, bytes EF 9C 81, and 0x7F gives
    // U+F77F, bytes EF 9D BF.
    const Case CASES[] = {
        {"plain", "README.TXT", "README.TXT"},
        {"a final dot", "trailingdot.", "trailingdot"},
        {"only the last dot", "a..", "a."},
        {"a dot inside stays", "a.b", "a.b"},
        {"after a character of two bytes", "\xC3\xA9.", "\xC3\xA9"},
        {"U+0001", "a\x01" "b", "a\xEF\x9C\x81" "b"},
        {"a tab", "a\tb", "a\xEF\x9C\x89" "b"},
        {"a line break", "one\ntwo", "one\xEF\x9C\x8Atwo"},
        {"an escape sequence", "\x1B[31mred", "\xEF\x9C\x9B[31mred"},
        {"U+001F", "\x1F", "\xEF\x9C\x9F"},
        {"U+007F", "x\x7F", "x\xEF\x9D\xBF"},
        {"a control before the final dot", "a\r.", "a\xEF\x9C\x8D"},
        {"a blank is no control", "a b", "a b"},
        {"NUL is left to the name test", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : CASES) EXPECT_EQ(hostName(c.utf8), c.host) << c.name;
}

}  // namespace
}  // namespace salvor

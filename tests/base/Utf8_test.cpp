// UTF-16 long-name units to UTF-8, and the check of one UTF-8 sequence.

#include <gtest/gtest.h>

#include <string>

#include "base/Utf8.h"

namespace salvor {
namespace {

TEST(Utf8, UnitsBecomeUtf8UpToTheirEndMark) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
    };
    const Case CASES[] = {
        {"ASCII", u"Notes.txt", "Notes.txt"},
        {"Latin", u"R\u00e9sum\u00e9", "R\xc3\xa9sum\xc3\xa9"},
        {"Cyrillic", u"\u041c\u043e\u0441\u043a\u0432\u0430", "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"},
        {"CJK", u"\u6587\u4ef6", "\xe6\x96\x87\xe4\xbb\xb6"},
        {"surrogate pair", std::u16string{u'a', char16_t(0xD83D), char16_t(0xDE00)}, "a\xf0\x9f\x98\x80"},
        {"lone high surrogate", std::u16string{char16_t(0xD83D), u'x'}, "\xef\xbf\xbdx"},
        {"lone low surrogate", std::u16string{char16_t(0xDE00)}, "\xef\xbf\xbd"},
        {"end mark and filler", std::u16string{u'a', u'b', 0, 0xFFFF, 0xFFFF}, "ab"},
        {"nothing", u"", ""},
    };
    for (const Case& c : CASES) EXPECT_EQ(utf16ToUtf8(c.units), c.utf8) << c.name;
}

TEST(Utf8, SequenceLengthsAndRefusals) {
    struct Case {
        const char* name;
        std::string text;
        size_t length;
    };
    // Length 0 means refused. C0 AF spells the one-byte slash in two bytes, ED A0 80 would be the
    // surrogate U+D800, and F4 90 80 80 would be U+110000, one past the last code point. E2 82
    // lacks its third byte, so the check must not read past the end of the text.
    const Case CASES[] = {
        {"ASCII", "a", 1},
        {"two bytes", "\xc3\xa9", 2},
        {"three bytes", "\xe2\x82\xac", 3},
        {"four bytes", "\xf0\x9f\x98\x80", 4},
        {"stray continuation", "\x80", 0},
        {"overlong slash", "\xc0\xaf", 0},
        {"surrogate", "\xed\xa0\x80", 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
        {"cut short", "\xe2\x82", 0},
        {"code-page byte", "\x82", 0},
    };
    for (const Case& c : CASES) EXPECT_EQ(validUtf8SequenceAt(c.text, 0), c.length) << c.name;
}

}  // namespace
}  // namespace salvor

#pragma once
// UTF-8 as the host and machine-readable files take it: from the UTF-16
// units of a long name, and checked byte by byte.

#include <string>
#include <string_view>

namespace salvor {

/// The units up to their end mark (0000h) as UTF-8: a surrogate pair is
/// combined, a lone surrogate becomes U+FFFD. Nothing is cut.
std::string utf16ToUtf8(std::u16string_view units);

/// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t c);
/// Writes one code point as UTF-8 at out (room for 4 bytes); the bytes written.
size_t encodeUtf8(char* out, char32_t c);

/// The units before their end mark (0000h), or all of them.
inline std::u16string_view beforeEndMark(std::u16string_view units) {
    return units.substr(0, units.find(u'\0'));
}
/// The code point at units[at], at moving past it: a surrogate pair is
/// combined, a lone surrogate is U+FFFD. Inline: every unit of every name
/// passes here.
inline char32_t nextCodePoint(std::u16string_view units, size_t& at) {
    const char16_t u = units[at++];
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u <= 0xDBFF && at < units.size() && units[at] >= 0xDC00 && units[at] <= 0xDFFF) {
        return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[at++]) - 0xDC00);
    }
    return 0xFFFD;
}

/// The length of the valid UTF-8 sequence that begins at text[at], or 0 when
/// none does (a stray continuation byte, an overlong form, a surrogate, a
/// sequence cut short or past U+10FFFF).
size_t validUtf8SequenceAt(std::string_view text, size_t at);

}  // namespace salvor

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

/// The length of the valid UTF-8 sequence that begins at text[at], or 0 when
/// none does (a stray continuation byte, an overlong form, a surrogate, a
/// sequence cut short or past U+10FFFF).
size_t validUtf8SequenceAt(std::string_view text, size_t at);

}  // namespace salvor

#pragma once
// Small text helpers shared by every layer.

#include <cstdint>
#include <string>
#include <string_view>

namespace salvor {

/// The line end of every text file the program writes.
inline constexpr char CRLF[] = "\r\n";

/// Only a to z change, as DOS upper-cases its command tail.
std::string upperAscii(std::string text);

/// Without the blanks at both ends.
std::string_view trimBlanks(std::string_view text);

/// The whole number a text begins with: leading blanks skipped, an optional
/// sign, then decimal digits up to the first other character ("12.7" is 12);
/// clamped to the 32-bit range, 0 when no digit comes.
int32_t leadingInteger(std::string_view text);

/// The real number a text begins with: leading blanks skipped, an optional
/// sign, then digits or a point, with fraction and exponent as far as they
/// go. 0 when no number begins there ("inf", "nan" and hexadecimal forms are
/// none); a value too large for a double is an infinity, one too small 0.
double leadingReal(std::string_view text);

}  // namespace salvor

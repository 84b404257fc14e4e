#pragma once
// Numbers as text: the fixed-width fields of the listing and the path lines,
// and the form of numbers in messages and header lines.

#include <cstdint>
#include <string>

namespace salvor {

/// n right-aligned in width characters. A number too wide for its field shows
/// dashes instead: width − 3 blanks and "---" (" --", " -", "-" for widths 3,
/// 2, 1; nothing for width 0 or less).
std::string formatNumberRight(int64_t n, int width);
/// formatNumberRight, appended to out (the listing builds each line in place).
void appendNumberRight(std::string& out, int64_t n, int width);
/// formatNumberRight written at at, which has room for width characters; past them.
char* putNumberRight(char* at, int64_t n, int width);

/// n in decimal, left-filled with zeros to width characters; only the last
/// width characters when it is longer (1234567, 6 gives "234567").
std::string formatNumberZero(int64_t n, int width);

/// The decimal form of messages and header lines: one leading blank when n is
/// not negative, a minus sign when it is.
std::string formatNumberMessage(int64_t n);

}  // namespace salvor

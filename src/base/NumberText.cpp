/*
 * Turns 64-bit integers into decimal text, in fixed-width fields or in free form. Decimal produces
 * the digits in a stack buffer, from which they are copied into place. The right-aligned forms
 * share one path: formatNumberRight appends to an empty string, appendNumberRight grows it by the
 * width, and putNumberRight fills that room.
 */
#include "base/NumberText.h"

#include <charconv>
#include <cstring>

namespace salvor {

namespace {

// Holds the decimal form of any int64_t, sign included.
struct Decimal {
    char digits[24];
    int length;
    explicit Decimal(int64_t n) {
        auto result = std::to_chars(digits, digits + sizeof digits, n);
        length = int(result.ptr - digits);
    }
};

}  // namespace

char* putNumberRight(char* at, int64_t n, int width) {
    if (width <= 0) return at;
    Decimal text(n);
    if (text.length > width) {
        int dashes = width >= 4 ? 3 : width == 3 ? 2 : 1;
        std::memset(at, ' ', size_t(width - dashes));
        std::memset(at + (width - dashes), '-', size_t(dashes));
        return at + width;
    }
    std::memset(at, ' ', size_t(width - text.length));
    std::memcpy(at + (width - text.length), text.digits, size_t(text.length));
    return at + width;
}

void appendNumberRight(std::string& out, int64_t n, int width) {
    // A negative width must leave here, as size_t would turn it into a huge length for resize.
    if (width <= 0) return;
    const size_t start = out.size();
    out.resize(start + size_t(width));
    putNumberRight(out.data() + start, n, width);
}

std::string formatNumberRight(int64_t n, int width) {
    std::string field;
    appendNumberRight(field, n, width);
    return field;
}

std::string formatNumberZero(int64_t n, int width) {
    if (width <= 0) return {};
    Decimal text(n);
    // The sign counts as a character like the digits: -5 gives "00-5" in width 4 and "5" in width
    // 1.
    if (text.length >= width) return std::string(text.digits + (text.length - width), size_t(width));
    std::string field(size_t(width - text.length), '0');
    field.append(text.digits, size_t(text.length));
    return field;
}

std::string formatNumberMessage(int64_t n) {
    Decimal text(n);
    std::string out = n < 0 ? std::string() : std::string(" ");
    out.append(text.digits, size_t(text.length));
    return out;
}

}  // namespace salvor

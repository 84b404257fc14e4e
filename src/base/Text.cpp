/*
 * Parses and trims short pieces of text without throwing on bad input. Both number readers skip
 * leading blanks through the same helper and answer 0 when no number begins there. trimBlanks
 * returns a view into the caller's characters, which must outlive it.
 */
#include "base/Text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace salvor {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view withoutLeadingBlanks(std::string_view text) {
    size_t at = text.find_first_not_of(' ');
    return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

}  // namespace

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

std::string_view trimBlanks(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

int32_t leadingInteger(std::string_view text) {
    text = withoutLeadingBlanks(text);
    if (text.empty()) return 0;
    bool negative = text[0] == '-';
    size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    int64_t value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        // Stops growing at 2147483648, so the multiplication cannot overflow however many digits
        // follow. That is one more than INT32_MAX, so "-9999999999" still reaches INT32_MIN, while
        // "9999999999" is clamped to 2147483647.
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t(INT32_MAX) + 1);
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

double leadingReal(std::string_view text) {
    text = withoutLeadingBlanks(text);
    bool negative = !text.empty() && text[0] == '-';
    // from_chars accepts no plus sign, so the sign is taken off here. A second sign then fails the
    // start test: "--5" gives 0.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    // A digit, or a point and a digit, must come first.
    bool starts = !text.empty() && (isDigit(text[0]) || (text.size() > 1 && text[0] == '.' && isDigit(text[1])));
    if (!starts) return 0;
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars leaves number unset here but moves end past the text it matched. The exponent's
    // sign in that text tells the cases apart: "1e-999" becomes 0, "1e999" infinity.
    if (error == std::errc::result_out_of_range) {
        std::string_view read(text.data(), size_t(end - text.data()));
        bool tiny = read.find("e-") != std::string_view::npos || read.find("E-") != std::string_view::npos;
        number = tiny ? 0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return 0;
    }
    return negative ? -number : number;
}

}  // namespace salvor

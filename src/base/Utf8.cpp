/*
 * Turns code points into UTF-8 bytes and checks bytes that claim to be UTF-8. utf16ToUtf8 takes
 * code points one by one from nextCodePoint and has encodeUtf8 write them back to back into one
 * buffer. validUtf8SequenceAt goes the other way, rebuilding a code point from its bytes to judge
 * whether the sequence is allowed.
 */
#include "base/Utf8.h"

namespace salvor {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

size_t encodeUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

void appendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, encodeUtf8(bytes, c));
}

std::string utf16ToUtf8(std::u16string_view units) {
    units = beforeEndMark(units);
    // Written in place, at most three bytes a unit (a pair of four takes two
    // units): every entry of a twin has a name to convert.
    std::string out(units.size() * 3, '\0');
    size_t used = 0;
    // nextCodePoint moves i itself, by one unit or by two for a pair, so the loop header has no
    // step.
    for (size_t i = 0; i < units.size();) used += encodeUtf8(out.data() + used, nextCodePoint(units, i));
    out.resize(used);
    return out;
}

size_t validUtf8SequenceAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    char32_t c = 0;
    // The least code point that needs this length: C0 80 decodes to 0, below 0x80, so it is
    // refused as overlong.
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop reads on, so that byte() stays inside text.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(at + i))) return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace salvor

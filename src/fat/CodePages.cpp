/*
 * Converts names between UTF-16 units, bytes of the current DOS code page and UTF-8. Choosing a
 * code page rebuilds the lookups for both directions, and the conversions then read those and the
 * page's own table. A byte the page leaves undefined travels as a private-use code point, which
 * fromUtf8 turns back into the same byte.
 */
#include "fat/CodePages.h"

#include "base/ByteOrder.h"

namespace salvor {

namespace {

// Where the 13 UTF-16 units of a long-name slot lie.
constexpr std::array<int, 13> LONG_NAME_UNIT_OFFSETS = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

/// The code point that starts at pos, which moves past it; nothing for a
/// malformed, overlong or surrogate sequence.
std::optional<char32_t> nextCodePoint(std::string_view text, size_t& pos) {
    // The caller keeps pos below text.size(); a rejected sequence leaves pos where it was.
    const auto lead = static_cast<uint8_t>(text[pos]);
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;  // below it the sequence is overlong
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos < static_cast<size_t>(length)) return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[pos + i]);
        if (!isContinuation(next)) return std::nullopt;
        value = value << 6 | (next & 0x3Fu);
    }
    // The bytes C0 80 give value 0, below the smallest 0x80, and are refused as overlong.
    if (value < smallest || value > MAX_CODE_POINT || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += length;
    return value;
}

/// Writes a code point of the basic plane as UTF-8; returns its length.
uint8_t encodeUtf8(char32_t value, std::array<char, 3>& out) {
    if (value < 0x80) {
        out[0] = static_cast<char>(value);
        return 1;
    }
    if (value < 0x800) {
        out[0] = static_cast<char>(0xC0 | value >> 6);
        out[1] = static_cast<char>(0x80 | (value & 0x3F));
        return 2;
    }
    // 0xF781 becomes EF 9E 81.
    out[0] = static_cast<char>(0xE0 | value >> 12);
    out[1] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (value & 0x3F));
    return 3;
}

}  // namespace

CodePages::CodePages() : table_(&CODE_PAGE_TABLES[0]) { makeCurrent(CODE_PAGE_TABLES[0]); }

// A match rebuilds the lookups, while an unknown number leaves the current page as it was.
bool CodePages::codePageSupported(int number) {
    for (const CodePageTable& candidate : CODE_PAGE_TABLES) {
        if (candidate[0] == number) {
            makeCurrent(candidate);
            return true;
        }
    }
    return false;
}

void CodePages::makeCurrent(const CodePageTable& table) {
    table_ = &table;
    byteOfUnit_.fill(0);
    // From the highest byte down, so that the smallest byte of a unit stays.
    for (int b = 255; b >= 0; --b) byteOfUnit_[table[size_t(b)]] = static_cast<uint8_t>(b);
    // Undefined bytes have word 0 and may just have written themselves here; unit 0 must still
    // convert to 0.
    byteOfUnit_[0] = 0;
    for (int b = 0; b < 256; ++b) {
        // Word 0 is the page number, not a character, so byte 0 is shown as NUL.
        char32_t shown = b == 0 ? 0 : table[b] != 0 ? char32_t(table[b]) : PRIVATE_USE_BYTE_BASE + char32_t(b);
        utf8Length_[b] = encodeUtf8(shown, utf8_[b]);
        // A length of 1 is not enough, as the table could show a byte as a different ASCII
        // character.
        showsAsItself_[b] = utf8Length_[b] == 1 && static_cast<uint8_t>(utf8_[b][0]) == b;
    }
}

uint8_t CodePages::unicodeToCodePage(uint16_t unit) const { return byteOfUnit_[unit]; }

std::array<uint8_t, 13> CodePages::longNamePiece(std::span<const uint8_t, 32> slot) const {
    std::array<uint8_t, 13> piece{};
    // A unit without a byte becomes 0, yet the piece stays 13 bytes long, the step by which
    // LongNameAccumulator takes its text apart.
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = unicodeToCodePage(readLe16(slot.data(), LONG_NAME_UNIT_OFFSETS[i]));
    return piece;
}

std::string CodePages::toUtf8(std::string_view bytes) const {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (char c : bytes) utf8.append(utf8Of(static_cast<uint8_t>(c)));
    return utf8;
}

// The view refers to bytes or to converted, so both must outlive its use.
std::string_view CodePages::asUtf8(std::string_view bytes, std::string& converted) const {
    for (char c : bytes) {
        if (!showsAsItself(static_cast<uint8_t>(c))) {
            converted = toUtf8(bytes);
            return converted;
        }
    }
    return bytes;
}

std::optional<std::string> CodePages::fromUtf8(std::string_view utf8) const {
    std::string bytes;
    bytes.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {  // every step consumes at least one byte
        const std::optional<char32_t> point = nextCodePoint(utf8, pos);
        if (!point) return std::nullopt;
        if (*point == 0) {
            bytes.push_back('\0');
            continue;
        }
        // Without this test the 16-bit cast below would drop the high bits and could match a wrong
        // character.
        if (*point > 0xFFFF) return std::nullopt;
        // Byte 0 means no match, or the code point is the code page number: no character.
        const uint8_t found = byteOfUnit_[static_cast<uint16_t>(*point)];
        if (found != 0) {
            bytes.push_back(static_cast<char>(found));
            continue;
        }
        // For smaller points the unsigned subtraction wraps, which the comparison with the base
        // rules out. With byte 0x81 undefined, U+F781 gives 0x81 back.
        const char32_t undefined = *point - PRIVATE_USE_BYTE_BASE;
        if (*point > PRIVATE_USE_BYTE_BASE && undefined < 256 && (*table_)[undefined] == 0) {
            bytes.push_back(static_cast<char>(undefined));
            continue;
        }
        return std::nullopt;
    }
    return bytes;
}

}  // namespace salvor

#pragma once
// The sixteen DOS code pages the program converts long names into, and the
// current one.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace salvor {

/// A byte that must not reach the host as itself (one the code page leaves
/// undefined, a control character in a name) travels as this + its value.
constexpr char32_t PRIVATE_USE_BYTE_BASE = 0xF700;

/// Word 0 the code page number; word b the Unicode code point byte b shows, 0 if none.
using CodePageTable = std::array<uint16_t, 256>;

/// The generated tables, in the order 437, 737, 775, 850, 852, 855, 857, 860,
/// 861, 862, 863, 864, 865, 866, 869, 874.
extern const std::array<CodePageTable, 16> CODE_PAGE_TABLES;

class CodePages {
public:
    CodePages();  // code page 437 current
    /// True when the number is one of the sixteen; it then becomes current.
    bool codePageSupported(int number);
    int current() const { return (*table_)[0]; }
    const CodePageTable& table() const { return *table_; }

    /// 0 for unit 0; the smallest byte whose word equals unit; 0 when none
    /// (or when unit equals the code page number).
    uint8_t unicodeToCodePage(uint16_t unit) const;
    /// The 13 UTF-16 units of a long-name slot, converted.
    std::array<uint8_t, 13> longNamePiece(std::span<const uint8_t, 32> slot) const;

    /// Code-page bytes to UTF-8; an undefined byte becomes U+F700 + byte.
    std::string toUtf8(std::string_view bytes) const;
    /// toUtf8 without a copy where it can: the bytes themselves when each
    /// shows as itself (most names do), else their UTF-8 made in converted.
    std::string_view asUtf8(std::string_view bytes, std::string& converted) const;
    /// The UTF-8 of one byte, as toUtf8 gives it; valid until the code page changes.
    std::string_view utf8Of(uint8_t byte) const { return {utf8_[byte].data(), utf8Length_[byte]}; }
    /// True when the byte's UTF-8 is the byte itself.
    bool showsAsItself(uint8_t byte) const { return showsAsItself_[byte]; }
    /// UTF-8 to code-page bytes; nothing when a character has no byte here
    /// (or the text is not valid UTF-8).
    std::optional<std::string> fromUtf8(std::string_view utf8) const;

private:
    void makeCurrent(const CodePageTable& table);

    const CodePageTable* table_;
    // Built when a table becomes current: for each UTF-16 unit the smallest
    // byte whose word equals it, 0 when none (or when word 0 does), looked up
    // directly for every unit of every long name; and each byte's UTF-8.
    std::array<uint8_t, 65536> byteOfUnit_{};
    std::array<std::array<char, 3>, 256> utf8_{};
    std::array<uint8_t, 256> utf8Length_{};
    std::array<bool, 256> showsAsItself_{};
};

}  // namespace salvor

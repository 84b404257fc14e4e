/*
 * Turns the blank-padded name and extension of a directory entry, or a long name's UTF-16 units,
 * into text for file names. The short forms stay code-page bytes, and the shown ones trim first
 * and then lower letters by caseFlags; the long form is cut first and converted last.
 */
#include "fat/ShortNames.h"

#include "base/Text.h"
#include "base/Utf8.h"

namespace salvor {

namespace {

constexpr uint8_t LOWER_CASE_BASE = 0x08, LOWER_CASE_EXTENSION = 0x10;

std::string withoutTrailingBlanks(std::string_view text) {
    // Text of blanks alone gives npos and so an empty string.
    size_t end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        // Bytes above 0x7F stay as they are, since their case depends on the code page.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string shortFileName(const DirEntry& entry) {
    return withoutTrailingBlanks(entry.nameText()) + "." + withoutTrailingBlanks(entry.extText());
}

std::string shownBaseName(const DirEntry& entry) {
    std::string base = withoutTrailingBlanks(entry.nameText());
    return entry.caseFlags & LOWER_CASE_BASE ? lowerAscii(base) : base;
}

std::string shownExtension(const DirEntry& entry) {
    std::string extension = withoutTrailingBlanks(entry.extText());
    return entry.caseFlags & LOWER_CASE_EXTENSION ? lowerAscii(extension) : extension;
}

std::string shortFileNameAsShown(const DirEntry& entry) { return shownBaseName(entry) + "." + shownExtension(entry); }

std::string longNameUtf8(std::u16string_view units) {
    size_t end = units.find(u'\0');
    if (end != std::u16string_view::npos) units = units.substr(0, end);
    if (units.size() > MAX_COPY_NAME_UNITS) {
        // units[cut] exists because the size is above 128. With a pair at units 127 and 128 the
        // cut moves to 127 and drops both halves.
        size_t cut = MAX_COPY_NAME_UNITS;
        // A pair is whole or not at all.
        if (isHighSurrogate(units[cut - 1]) && isLowSurrogate(units[cut])) --cut;
        units = units.substr(0, cut);
    }
    return utf16ToUtf8(units);
}

std::string upperAsciiLetters(std::string_view text) { return upperAscii(std::string(text)); }

}  // namespace salvor

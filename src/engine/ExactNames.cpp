/*
 * Builds an entry's name in UTF-8, from its long name if that yields any text, otherwise from the
 * 8.3 fields with their lower-case flags applied.
 */
#include "engine/ExactNames.h"

#include "base/Utf8.h"

namespace salvor {

namespace {

constexpr uint8_t LOWER_CASE_BASE = 0x08, LOWER_CASE_EXTENSION = 0x10;

std::string trimmedField(std::string_view field, bool lower) {
    // An all-blank field gives npos, and npos + 1 wraps to 0, so the result is empty.
    std::string text(field.substr(0, field.find_last_not_of(' ') + 1));
    if (lower) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

std::string shortNameAsShownUtf8(const DirEntry& entry, const CodePages& codePages) {
    // Base and extension have separate flags: README and TXT with flags 08h give readme.TXT.
    std::string name = trimmedField(entry.nameText(), entry.caseFlags & LOWER_CASE_BASE);
    const std::string ext = trimmedField(entry.extText(), entry.caseFlags & LOWER_CASE_EXTENSION);
    if (!ext.empty()) name += "." + ext;
    return codePages.toUtf8(name);
}

std::string exactNameUtf8(const DirEntry& entry, std::u16string_view longNameUnits, const CodePages& codePages) {
    std::string name = utf16ToUtf8(longNameUnits);
    return name.empty() ? shortNameAsShownUtf8(entry, codePages) : name;
}

}  // namespace salvor

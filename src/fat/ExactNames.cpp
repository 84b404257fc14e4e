/*
 * Builds a shown name from a long name's units or, when those convert to nothing, from the 8.3
 * parts, joined as code-page bytes and converted once.
 */
#include "fat/ExactNames.h"

#include "base/Utf8.h"
#include "fat/ShortNames.h"

namespace salvor {

std::string shortNameAsShownUtf8(const DirEntry& entry, const CodePages& codePages) {
    std::string name = shownBaseName(entry);
    const std::string ext = shownExtension(entry);
    if (!ext.empty()) name.append(1, '.').append(ext);
    // Most short names are their own UTF-8: returned without a second string.
    std::string converted;
    codePages.asUtf8(name, converted);
    return converted.empty() ? name : converted;
}

std::string exactNameUtf8(const DirEntry& entry, std::u16string_view longNameUnits, const CodePages& codePages) {
    // The units go in whole: nothing here cuts them at 0000h or at 128 units, as longNameUtf8
    // does.
    std::string name = utf16ToUtf8(longNameUnits);
    return name.empty() ? shortNameAsShownUtf8(entry, codePages) : name;
}

}  // namespace salvor

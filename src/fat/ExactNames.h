#pragma once
// A name exactly as a reader of the intact file system shows it, as UTF-8:
// the long name from its own UTF-16 units, else the 8.3 name with the
// lower-case bits of byte 12 honoured.

#include <string>
#include <string_view>

#include "fat/CodePages.h"
#include "fat/DirEntry.h"

namespace salvor {

/// The 8.3 name as a path shows it (no dot without an extension), the
/// letters lowered that byte 12 marks, code-page bytes converted to UTF-8.
std::string shortNameAsShownUtf8(const DirEntry& entry, const CodePages& codePages);

/// The long name's units as UTF-8 when they give a name, else the short name as shown.
std::string exactNameUtf8(const DirEntry& entry, std::u16string_view longNameUnits, const CodePages& codePages);

}  // namespace salvor

#pragma once
// The names a copied file gets: its 8.3 name, the lower-case form that a
// short-name-only entry asks for, and the exact UTF-8 of its long name.
// Pure functions of the entry and its long-name units.

#include <string>
#include <string_view>

#include "fat/DirEntry.h"

namespace salvor {

/// The most UTF-16 units of a long name a copy keeps.
constexpr size_t MAX_COPY_NAME_UNITS = 128;

/// name without trailing blanks + "." + extension without trailing blanks;
/// the dot is always there (code-page bytes).
std::string shortFileName(const DirEntry& entry);

/// The name and the extension without trailing blanks, with the letters
/// lowered that byte 12 marks (0x08 the name, 0x10 the extension), as
/// Windows and Linux show such names.
std::string shownBaseName(const DirEntry& entry);
std::string shownExtension(const DirEntry& entry);

/// shownBaseName + "." + shownExtension, the dot always there.
std::string shortFileNameAsShown(const DirEntry& entry);

/// The units up to their end mark (0000h), cut at 128 units but never inside
/// a surrogate pair, as UTF-8: a surrogate pair is combined, a lone surrogate
/// becomes U+FFFD.
std::string longNameUtf8(std::u16string_view units);

/// Only a to z change (the name test compares so).
std::string upperAsciiLetters(std::string_view text);

}  // namespace salvor

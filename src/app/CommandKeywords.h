/*
 * Gives the command words as compile-time string views, grouped by the modes that use them, and
 * lists them again in one array. CommandLine.cpp takes the shared words first and then those of
 * the copy or the search command. Several words count only after another one, so their effect
 * depends on the order in which the parser asks for them.
 */
#pragma once
// Every keyword of the command line, in its upper-case form. The parser takes
// each keyword by its name here, and the manual page's keyword list is checked
// against COMMAND_KEYWORDS, so a keyword cannot be added without both.

#include <array>
#include <string_view>

namespace salvor {

// Modes
inline constexpr std::string_view KEYWORD_EXAMPLE = "EXAMPLE";
inline constexpr std::string_view KEYWORD_LIST = "LIST";
inline constexpr std::string_view KEYWORD_LOCATE = "LOCATE";
inline constexpr std::string_view KEYWORD_MOREINFO = "MOREINFO";
// Copy forms
inline constexpr std::string_view KEYWORD_DIR = "DIR";
inline constexpr std::string_view KEYWORD_TREE = "TREE";
// Looked for only once TREE was found, and before LOST.
inline constexpr std::string_view KEYWORD_PLUS_LOST = "+LOST";
inline constexpr std::string_view KEYWORD_LOST = "LOST";
// Shared by all modes
inline constexpr std::string_view KEYWORD_DOS = "DOS";
inline constexpr std::string_view KEYWORD_SALV = "SALV";
inline constexpr std::string_view KEYWORD_SUMMARY = "SUMMARY";
inline constexpr std::string_view KEYWORD_BRIEF = "BRIEF";
inline constexpr std::string_view KEYWORD_ERRNUM = "ERRNUM";
// Looked for only beside ERRNUM; alone it stays in the word list and, being no number, makes the
// copy command invalid.
inline constexpr std::string_view KEYWORD_ALLOWTREE = "ALLOWTREE";
inline constexpr std::string_view KEYWORD_MAX = "MAX";
inline constexpr std::string_view KEYWORD_MIN = "MIN";
inline constexpr std::string_view KEYWORD_NER = "NER";
inline constexpr std::string_view KEYWORD_PARTIAL = "PARTIAL";
inline constexpr std::string_view KEYWORD_NOSERIAL = "NOSERIAL";
// Search only
inline constexpr std::string_view KEYWORD_QAD = "QAD";
inline constexpr std::string_view KEYWORD_STRICT = "STRICT";
inline constexpr std::string_view KEYWORD_NOSTRICT = "NOSTRICT";
inline constexpr std::string_view KEYWORD_FATFILE = "FATFILE";
inline constexpr std::string_view KEYWORD_XMS = "XMS";
// FAT1, FAT2, NOFAT and DEFAULT1 exclude each other: one is taken, and with none the choice is
// FatCopy::preferSecond.
inline constexpr std::string_view KEYWORD_FAT1 = "FAT1";
inline constexpr std::string_view KEYWORD_FAT2 = "FAT2";
inline constexpr std::string_view KEYWORD_NOFAT = "NOFAT";
inline constexpr std::string_view KEYWORD_DEFAULT1 = "DEFAULT1";
inline constexpr std::string_view KEYWORD_ADJUSTCLUSTERS = "ADJUSTCLUSTERS";
// Adjusts only as a full chain of FROM, TO and ADJUST, each with its number.
inline constexpr std::string_view KEYWORD_FROM = "FROM";
inline constexpr std::string_view KEYWORD_TO = "TO";
inline constexpr std::string_view KEYWORD_ADJUST = "ADJUST";
inline constexpr std::string_view KEYWORD_D1 = "D1";
inline constexpr std::string_view KEYWORD_DNUM = "DNUM";
inline constexpr std::string_view KEYWORD_FCYL1 = "FCYL1";
inline constexpr std::string_view KEYWORD_FCYL2 = "FCYL2";
// Unlike the other search words it is not taken out: it must stand as word 8, before the directory
// number.
inline constexpr std::string_view KEYWORD_COPYFILES = "COPYFILES";

// The array's size follows from its initializers, so a new constant needs an entry here but no
// count.
inline constexpr std::array COMMAND_KEYWORDS = {
    KEYWORD_EXAMPLE,  KEYWORD_LIST,     KEYWORD_LOCATE,   KEYWORD_MOREINFO,  KEYWORD_DIR,
    KEYWORD_TREE,     KEYWORD_PLUS_LOST, KEYWORD_LOST,    KEYWORD_DOS,       KEYWORD_SALV,
    KEYWORD_SUMMARY,  KEYWORD_BRIEF,    KEYWORD_ERRNUM,   KEYWORD_ALLOWTREE, KEYWORD_MAX,
    KEYWORD_MIN,      KEYWORD_NER,      KEYWORD_PARTIAL,  KEYWORD_NOSERIAL,  KEYWORD_QAD,       KEYWORD_STRICT,
    KEYWORD_NOSTRICT, KEYWORD_FATFILE,  KEYWORD_XMS,      KEYWORD_FAT1,      KEYWORD_FAT2,
    KEYWORD_NOFAT,    KEYWORD_DEFAULT1, KEYWORD_ADJUSTCLUSTERS, KEYWORD_FROM, KEYWORD_TO,
    KEYWORD_ADJUST,   KEYWORD_D1,       KEYWORD_DNUM,     KEYWORD_FCYL1,     KEYWORD_FCYL2,
    KEYWORD_COPYFILES,
};

}  // namespace salvor

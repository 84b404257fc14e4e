#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace salvor {

constexpr int MAX_WORDS = 20;

/// One command-line word: its upper-case form, on which keywords and numbers
/// are recognised, and the text as typed, which file names keep.
struct Word {
    std::string upper;
    std::string typed;
};

/// Up to 20 words, numbered 1 to 20 (slot 0 unused); slots past count are empty.
struct WordList {
    std::array<Word, MAX_WORDS + 1> slot{};
    int16_t count = 0;

    const std::string& upper(int i) const { return slot[i].upper; }
    const std::string& typed(int i) const { return slot[i].typed; }
};

/// Splits the command text (the arguments joined by one blank each, as typed)
/// into words. More than 20 words give count 0.
WordList splitCommandLine(const std::string& commandText);

/// True and the word removed when a word equals the keyword (first match only).
bool takeKeyword(WordList& list, std::string_view keyword);
/// The keyword followed by a number word: both removed, value set.
bool takeKeywordNumber(WordList& list, std::string_view keyword, int32_t& value);
/// The keyword followed by any word: both removed, value set to the word as typed.
bool takeKeywordValue(WordList& list, std::string_view keyword, std::string& value);
/// The first word ending in ".TXT": name (as typed, "+" removed), append flag.
void takeLogFileWord(WordList& list, std::string& name, bool& append);
/// An optional minus sign and 1 to 9 decimal digits, nothing else.
bool isNumberWord(const std::string& word);
/// The value of a number word.
int32_t numberValue(const std::string& word);

}  // namespace salvor

/*
 * Cuts a command text into numbered words, then lets callers take out the keywords and values they
 * recognise. A take function that finds a match removes its words and closes the gap, so later
 * calls see only what is left and the order of calls matters. Matching uses the upper-case form,
 * while file names and other text values come back as typed.
 */
#include "app/WordList.h"

#include "base/Text.h"

#include <charconv>

namespace salvor {

namespace {

constexpr char BLANK = ' ';
constexpr int MAX_NUMBER_DIGITS = 9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool endsWithTxt(const std::string& word) {
    return word.size() >= 4 && word.compare(word.size() - 4, 4, ".TXT") == 0;
}

/// Removes `amount` words starting at slot `first`; the freed slots at the end
/// become empty.
void removeWords(WordList& list, int first, int amount) {
    // Going upwards, each slot is read before it is overwritten. With count 5, first 2 and amount
    // 2, words 4 and 5 move to slots 2 and 3, and count becomes 3. Running on to MAX_WORDS keeps
    // the slots past count empty.
    for (int i = first; i <= MAX_WORDS; ++i) {
        list.slot[i] = i + amount <= MAX_WORDS ? list.slot[i + amount] : Word{};
    }
    list.count = int16_t(list.count - amount);
}

/// The first slot (1 to count - 1) holding the keyword whose next word passes
/// the test, or 0.
template <typename NextTest>
int findKeywordPair(const WordList& list, std::string_view keyword, NextTest nextPasses) {
    // Stops before the last word, since a keyword there has no partner. A keyword whose next word
    // fails the test is passed over, and a later one can still match.
    for (int i = 1; i < list.count; ++i) {
        if (list.upper(i) == keyword && nextPasses(list.upper(i + 1))) return i;
    }
    return 0;
}

}  // namespace

WordList splitCommandLine(const std::string& commandText) {
    WordList list;
    int16_t count = 0;
    size_t at = 0;
    while (at < commandText.size()) {
        if (commandText[at] == BLANK) {
            ++at;
            continue;
        }
        size_t end = commandText.find(BLANK, at);
        if (end == std::string::npos) end = commandText.size();
        if (count == MAX_WORDS) return WordList{};  // more than 20 words count as none
        ++count;
        list.slot[count].typed = commandText.substr(at, end - at);
        list.slot[count].upper = upperAscii(list.slot[count].typed);
        at = end;
    }
    list.count = count;
    return list;
}

bool takeKeyword(WordList& list, std::string_view keyword) {
    for (int i = 1; i <= list.count; ++i) {
        if (list.upper(i) == keyword) {
            removeWords(list, i, 1);
            return true;
        }
    }
    return false;
}

bool takeKeywordNumber(WordList& list, std::string_view keyword, int32_t& value) {
    int i = findKeywordPair(list, keyword, [](const std::string& next) { return isNumberWord(next); });
    if (i == 0) return false;
    // The value is read before the removal, which shifts other words into these slots.
    value = numberValue(list.upper(i + 1));
    removeWords(list, i, 2);
    return true;
}

bool takeKeywordValue(WordList& list, std::string_view keyword, std::string& value) {
    int i = findKeywordPair(list, keyword, [](const std::string&) { return true; });
    if (i == 0) return false;
    value = list.typed(i + 1);
    removeWords(list, i, 2);
    return true;
}

void takeLogFileWord(WordList& list, std::string& name, bool& append) {
    // Slots past count are empty and fail the test, so the loop needs no count.
    for (int i = 1; i <= MAX_WORDS; ++i) {
        if (!endsWithTxt(list.upper(i))) continue;
        std::string typed = list.typed(i);
        // "+Run.txt" gives the name "Run.txt" with append true. With no such word, append keeps
        // the caller's value.
        append = typed[0] == '+';
        name = append ? typed.substr(1) : typed;
        removeWords(list, i, 1);
        return;
    }
    name.clear();
}

bool isNumberWord(const std::string& word) {
    size_t digitsFrom = !word.empty() && word[0] == '-' ? 1 : 0;
    size_t digits = word.size() - digitsFrom;
    if (digits < 1 || digits > MAX_NUMBER_DIGITS) return false;
    for (size_t i = digitsFrom; i < word.size(); ++i) {
        if (!isDigit(word[i])) return false;
    }
    return true;
}

int32_t numberValue(const std::string& word) {
    // Nine digits at most means 999999999 at most, so neither the conversion nor the negation can
    // overflow int32_t.
    if (!isNumberWord(word)) return 0;
    bool negative = word[0] == '-';
    int32_t value = 0;
    const char* first = word.data() + (negative ? 1 : 0);
    std::from_chars(first, word.data() + word.size(), value);
    return negative ? -value : value;
}

}  // namespace salvor

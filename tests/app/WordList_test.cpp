/*
 * Exercises the command-line word list: splitting a text at blanks, then taking keywords, numbers,
 * values and a log file name back out of it. The list tests split a text, apply one take function
 * and compare the words that remain. Words are numbered from 1, and each is kept both upper-cased,
 * for matching, and as typed, for values such as paths. A removal has to close the gap and clear
 * the slot it frees, which is checked by reading the slots past the count.
 */
#include "app/WordList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace salvor {
namespace {

// Word numbers run from 1 to count inclusive, so an empty list gives an empty vector and slot 0 is
// not read.
std::vector<std::string> upperWords(const WordList& list) {
    std::vector<std::string> words;
    for (int i = 1; i <= list.count; ++i) words.push_back(list.upper(i));
    return words;
}

std::vector<std::string> typedWords(const WordList& list) {
    std::vector<std::string> words;
    for (int i = 1; i <= list.count; ++i) words.push_back(list.typed(i));
    return words;
}

// Reads both forms of the slots from count + 1 to MAX_WORDS, so a removal that shifts words down
// but leaves the old last word behind is noticed. When count equals MAX_WORDS there is nothing to
// look at and the result is true.
bool slotsPastCountEmpty(const WordList& list) {
    for (int i = list.count + 1; i <= MAX_WORDS; ++i) {
        if (!list.upper(i).empty() || !list.typed(i).empty()) return false;
    }
    return true;
}

// A blank follows every number, the last one too: 3 gives "1 2 3 ". The splitter must not count
// that trailing blank as another word.
std::string numberedWords(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + " ";
    return text;
}

TEST(SplitCommandLine, SplitsOnBlanksOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> upper;
    };
    // Twenty words is the limit, and one more empties the whole list instead of cutting it to the
    // first twenty. The bytes 84h and E9h come back unchanged because only a to z are upper-cased.
    const Case cases[] = {
        {"empty", "", {}},
        {"blanks only", "    ", {}},
        {"blanks around and between collapse", "  1  260   0 ", {"1", "260", "0"}},
        {"a tab belongs to the word", "a\tb c", {"A\tB", "C"}},
        {"only a to z are upper-cased", "salv.txt \x84x\xE9 +lost", {"SALV.TXT", "\x84X\xE9", "+LOST"}},
        {"twenty words fit", numberedWords(20), [] {
             std::vector<std::string> w;
             for (int i = 1; i <= 20; ++i) w.push_back(std::to_string(i));
             return w;
         }()},
        {"twenty-one words count as none", numberedWords(21), {}},
    };
    for (const Case& c : cases) {
        WordList list = splitCommandLine(c.text);
        EXPECT_EQ(upperWords(list), c.upper) << c.name;
        // This matters most for twenty-one words: a slot filled before the overflow was noticed
        // must read as empty again.
        EXPECT_TRUE(slotsPastCountEmpty(list)) << c.name;
    }
}

TEST(SplitCommandLine, KeepsTheTypedTextBesideTheUpperForm) {
    WordList list = splitCommandLine("Salv Logs/a.txt dir");
    EXPECT_EQ(typedWords(list), (std::vector<std::string>{"Salv", "Logs/a.txt", "dir"}));
    EXPECT_EQ(upperWords(list), (std::vector<std::string>{"SALV", "LOGS/A.TXT", "DIR"}));
}

TEST(TakeKeyword, RemovesTheFirstWholeWordMatchOnly) {
    // "dirs" only begins with the keyword, so it stays. "Dir" matches through its upper-cased form
    // and goes, and the later "DIR" remains because one call removes one word.
    WordList list = splitCommandLine("dirs Dir 117 DIR");
    EXPECT_TRUE(takeKeyword(list, "DIR"));
    EXPECT_EQ(upperWords(list), (std::vector<std::string>{"DIRS", "117", "DIR"}));
    EXPECT_TRUE(slotsPastCountEmpty(list));

    EXPECT_FALSE(takeKeyword(list, "TREE"));
    EXPECT_EQ(list.count, 3);
}

TEST(TakeKeyword, LeavesTheLastSlotEmptyInAFullList) {
    // "x" and the numbers 1 to 19 make twenty words, a full list. Taking word 1 moves "19" from
    // slot 20 to slot 19, and slot 20 must then be cleared although no word follows it that could
    // be copied down.
    WordList list = splitCommandLine("x " + numberedWords(19));
    ASSERT_EQ(list.count, 20);
    EXPECT_TRUE(takeKeyword(list, "X"));
    EXPECT_EQ(list.count, 19);
    EXPECT_EQ(list.upper(19), "19");
    EXPECT_TRUE(slotsPastCountEmpty(list));
}

TEST(TakeKeywordNumber, TakesAKeywordOnlyWithANumberAfterIt) {
    struct Case {
        const char* name;
        const char* text;
        bool found;
        int32_t value;
        std::vector<std::string> left;
    };
    // In "MAX X MAX -7" the first MAX has no number after it, so the search goes on and only the
    // second pair is removed. Where no pair is found, the words and the value stay as they were.
    const Case cases[] = {
        {"pair taken", "1 max 5 2", true, 5, {"1", "2"}},
        {"second pair stays", "MAX 5 MAX 6", true, 5, {"MAX", "6"}},
        {"keyword before a word passed over", "MAX X MAX -7", true, -7, {"MAX", "X"}},
        {"no number after it", "MAX X", false, 99, {"MAX", "X"}},
        {"keyword in the last slot", "1 MAX", false, 99, {"1", "MAX"}},
        {"ten digits are no number", "MAX 1234567890", false, 99, {"MAX", "1234567890"}},
    };
    for (const Case& c : cases) {
        WordList list = splitCommandLine(c.text);
        // No successful case expects 99, so a value still at 99 shows that a failed call did not
        // write to it.
        int32_t value = 99;
        EXPECT_EQ(takeKeywordNumber(list, "MAX", value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(upperWords(list), c.left) << c.name;
        EXPECT_TRUE(slotsPastCountEmpty(list)) << c.name;
    }
}

TEST(TakeKeywordValue, TakesAnyNextWordAsTyped) {
    WordList list = splitCommandLine("117 salv Logs/Search.txt dir");
    std::string value = "unchanged";
    // The keyword is matched in upper case, but the value comes from the typed form, which keeps
    // the case of the path. Both words leave the list.
    EXPECT_TRUE(takeKeywordValue(list, "SALV", value));
    EXPECT_EQ(value, "Logs/Search.txt");
    EXPECT_EQ(upperWords(list), (std::vector<std::string>{"117", "DIR"}));

    // With no word after the keyword nothing is taken: value still holds the result of the first
    // call and both words stay.
    WordList last = splitCommandLine("117 SALV");
    EXPECT_FALSE(takeKeywordValue(last, "SALV", value));
    EXPECT_EQ(value, "Logs/Search.txt");
    EXPECT_EQ(last.count, 2);
}

TEST(TakeLogFileWord, TakesTheFirstWordEndingInTxt) {
    struct Case {
        const char* name;
        const char* text;
        const char* logName;
        bool append;
        std::vector<std::string> left;
    };
    // Only the first matching word is taken, so "b.txt" stays in the list. A leading plus is cut
    // from the name and turns append on. Without a match the name ends up empty and append still
    // reads true.
    const Case cases[] = {
        {"plain name as typed", "1 salv.txt 2 b.txt", "salv.txt", false, {"1", "2", "B.TXT"}},
        {"plus sign appends", "+Salv.Txt", "Salv.Txt", true, {}},
        {"path and drive", "C:\\LOGS\\a.txt", "C:\\LOGS\\a.txt", false, {}},
        {"the extension alone", ".txt", ".txt", false, {}},
        {"a word only containing .TXT", "a.txt.bak", "", true, {"A.TXT.BAK"}},
    };
    for (const Case& c : cases) {
        WordList list = splitCommandLine(c.text);
        // The presets are the opposite of what a plain name should give: "old" has to be replaced
        // or cleared, and append has to be switched off.
        std::string name = "old";
        bool append = true;
        takeLogFileWord(list, name, append);
        EXPECT_EQ(name, c.logName) << c.name;
        EXPECT_EQ(append, c.append) << c.name;
        EXPECT_EQ(upperWords(list), c.left) << c.name;
    }
}

TEST(NumberWord, AcceptsAnOptionalMinusAndOneToNineDigits) {
    struct Case {
        const char* word;
        bool isNumber;
        int32_t value;
    };
    // Nine digits at most keep the value inside 32 bits, as 999999999 is below 2147483647. The
    // minus is not counted as a digit, and leading zeros are accepted, so "007" is 7.
    const Case cases[] = {
        {"0", true, 0},           {"007", true, 7},          {"117", true, 117},
        {"999999999", true, 999999999}, {"-123456789", true, -123456789},
        {"1234567890", false, 0}, {"-1234567890", false, 0}, {"", false, 0},
        {"-", false, 0},          {"+5", false, 0},          {"5.0", false, 0},
        {"1e3", false, 0},        {"--5", false, 0},         {"5-", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isNumberWord(c.word), c.isNumber) << '"' << c.word << '"';
        // A value is compared only for accepted words; the 0 in the other rows is a filler.
        if (c.isNumber) {
            EXPECT_EQ(numberValue(c.word), c.value) << c.word;
        }
    }
}

}  // namespace
}  // namespace salvor

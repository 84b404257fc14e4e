/*
 * Checks the keyword table COMMAND_KEYWORDS against the manual page and the completion script, and
 * searches the sources in src/app for keywords spelled as quoted text. The files are read from the
 * source tree at run time, so an edit to one of them can fail a test here. Manual page lines pass
 * through documentedKeywords, boldText and requestArguments and come out as upper-case words that
 * are compared with the table in both directions. The scanner namesKeywordByLiteral is tried on
 * sample lines first and then run over src/app.
 */
#include "app/CommandKeywords.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace salvor {
namespace {

const std::string SOURCE = SALVOR_SOURCE_DIR;

std::vector<std::string> fileLines(const std::string& path) {
    // A file that cannot be opened gives an empty vector and no error, so a caller that depends on
    // the content has to check for that itself.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/// The arguments of a roff request line: blank-separated, a quoted argument
/// may hold blanks.
std::vector<std::string> requestArguments(const std::string& line) {
    std::vector<std::string> args;
    // Starting at the first blank skips the request name; a line without a blank has no arguments.
    size_t at = line.find(' ');
    while (at != std::string::npos && at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        bool quoted = line[at] == '"';
        size_t start = quoted ? at + 1 : at;
        // A quoted argument ends at the next quote and a plain one at the next blank, so .BI "MAX
        // " n gives "MAX " and "n". Without an end mark the argument runs to the end of the line.
        size_t end = line.find(quoted ? '"' : ' ', start);
        if (end == std::string::npos) end = line.size();
        args.push_back(line.substr(start, end - start));
        at = end + 1;
    }
    return args;
}

/// The text a font-alternating request (.B, .BI, .IB, .BR, .RB) sets in bold.
std::string boldText(const std::string& line) {
    const std::string request = line.substr(0, line.find(' '));
    std::vector<std::string> args = requestArguments(line);
    std::string bold;
    for (size_t i = 0; i < args.size(); ++i) {
        // The alternating requests switch fonts per argument, counted from 0: .BI and .BR set the
        // even ones in bold, .IB and .RB the odd ones. For .BI "MAX " n only "MAX " is kept. Other
        // requests add nothing.
        bool isBold = request == ".B" || ((request == ".BI" || request == ".BR") && i % 2 == 0) ||
                      ((request == ".IB" || request == ".RB") && i % 2 == 1);
        if (isBold) bold += args[i] + " ";
    }
    return bold;
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

/// The keywords the manual page documents: the bold words of each entry tag
/// (the line after ".TP") under OPTIONS, in upper case.
std::multiset<std::string> documentedKeywords(const std::vector<std::string>& page) {
    std::multiset<std::string> keywords;
    bool inOptions = false;
    for (size_t i = 0; i < page.size(); ++i) {
        // Each .SH line decides anew, so the next section heading ends OPTIONS. The heading has to
        // match the whole line exactly.
        if (page[i].rfind(".SH", 0) == 0) inOptions = page[i] == ".SH OPTIONS";
        if (!inOptions || page[i] != ".TP" || i + 1 == page.size()) continue;
        // Splitting at blanks lets one tag document several keywords. The multiset keeps repeats,
        // which the test for a single entry needs.
        std::istringstream words(boldText(page[i + 1]));
        for (std::string word; words >> word;) keywords.insert(upper(word));
    }
    return keywords;
}

// Must stay below SOURCE, since constants in one source file that are built at run time are
// initialised in the order of their definitions.
const std::string MAN_PAGE = SOURCE + "/docs/salvor.1";

TEST(CommandKeywords, ManualPageDocumentsEveryKeywordOnce) {
    std::vector<std::string> page = fileLines(MAN_PAGE);
    ASSERT_FALSE(page.empty()) << MAN_PAGE;
    std::multiset<std::string> documented = documentedKeywords(page);
    for (std::string_view keyword : COMMAND_KEYWORDS) {
        // A count of 0 is a missing entry and 2 a repeated one; both fail.
        EXPECT_EQ(documented.count(std::string(keyword)), 1u)
            << keyword << " should have one entry under OPTIONS in docs/salvor.1";
    }
}

TEST(CommandKeywords, ManualPageDocumentsNoOtherKeyword) {
    std::set<std::string> known(COMMAND_KEYWORDS.begin(), COMMAND_KEYWORDS.end());
    for (const std::string& word : documentedKeywords(fileLines(MAN_PAGE))) {
        EXPECT_TRUE(known.count(word)) << word << " is documented under OPTIONS but the program has no such keyword";
    }
}

/// Every word of the completion script, in upper case.
std::set<std::string> completionWords() {
    // Script syntax lands in this set too, so it can show that a keyword is missing but not that a
    // word is superfluous.
    std::set<std::string> words;
    for (std::string line : fileLines(SOURCE + "/completion/salvor")) {
        for (char& c : line) {
            // Turns a text such as words="DIR into the two words "words" and "DIR", so that a
            // keyword beside a quote or an equals sign is still found.
            if (c == '"' || c == '=') c = ' ';
        }
        std::istringstream in(line);
        for (std::string word; in >> word;) words.insert(upper(word));
    }
    return words;
}

TEST(CommandKeywords, CompletionOffersEveryKeyword) {
    std::set<std::string> offered = completionWords();
    ASSERT_FALSE(offered.empty());
    for (std::string_view keyword : COMMAND_KEYWORDS) {
        EXPECT_TRUE(offered.count(std::string(keyword))) << keyword << " is missing from completion/salvor";
    }
}

TEST(CommandKeywords, TableHoldsEachKeywordOnceInUpperCase) {
    std::set<std::string> seen;
    for (std::string_view keyword : COMMAND_KEYWORDS) {
        EXPECT_TRUE(seen.insert(std::string(keyword)).second) << keyword << " twice";
        EXPECT_EQ(upper(std::string(keyword)), keyword);
    }
}

// The cast matters because std::isalnum is undefined for negative values, which a plain char above
// 127 can have.
bool isIdentifierChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

/// A keyword taker called with a quoted literal before the statement ends, or
/// a word (or an upper-cased one) compared with a quoted literal.
bool namesKeywordByLiteral(std::string_view line) {
    constexpr std::string_view BLANKS = " \t\r";
    constexpr size_t NONE = std::string_view::npos;
    for (std::string_view call : {"takeKeyword(", "takeKeywordNumber(", "takeKeywordValue(", "isWholeCommandLine("}) {
        for (size_t at = line.find(call); at != NONE; at = line.find(call, at + 1)) {
            const size_t quote = line.find('"', at + call.size());
            // A quote after the semicolon belongs to a later statement and does not count. With no
            // semicolon, find returns npos, the largest size_t, so a quote anywhere after the call
            // counts.
            if (quote != NONE && quote < line.find(';', at + call.size())) return true;
        }
    }
    for (size_t eq = line.find("=="); eq != NONE; eq = line.find("==", eq + 1)) {
        const size_t right = line.find_first_not_of(BLANKS, eq + 2);
        if (right == NONE || line[right] != '"') continue;
        // The test for 0 keeps eq - 1 from wrapping round when the line begins with "==".
        const size_t last = eq == 0 ? NONE : line.find_last_not_of(BLANKS, eq - 1);
        if (last == NONE) continue;
        const std::string_view left = line.substr(0, last + 1);
        // The name must be exactly "word": in "keyword" the character before the last four is "y",
        // an identifier character, so it is not matched.
        if (left.ends_with("word") && (left.size() == 4 || !isIdentifierChar(left[left.size() - 5]))) return true;
        const size_t open = left.rfind("upper(");
        // The first closing parenthesis after "upper(" must also end the left side.
        // upper(words[0]) passes, while in upper(name(x)) the inner call closes first.
        if (left.ends_with(')') && open != NONE && left.find(')', open) == left.size() - 1) return true;
    }
    return false;
}

TEST(CommandKeywords, LiteralKeywordsAreToldFromNames) {
    // The false cases are near misses: a quote in the next statement, a name that merely ends in
    // "word", a nested call, and keywords given by name.
    const struct {
        const char* line;
        bool literal;
    } CASES[] = {
        {R"(if (takeKeyword(words, "ALLOWTREE")) {)", true},
        {R"(takeKeywordNumber(words, KEYWORD_MAX, value); log("MAX");)", false},
        {R"(takeKeywordValue(words, KEYWORD_FROM,)", false},
        {R"(if (isWholeCommandLine(words, "HELP")))", true},
        {R"(if (word  ==   "DIR"))", true},
        {R"(if (keyword == "DIR"))", false},
        {R"(if (upper(words[0]) == "LOCATE"))", true},
        {R"(if (upper(name(x)) == "LOCATE"))", false},
        {R"(if (word == KEYWORD_DIR))", false},
    };
    for (const auto& c : CASES) EXPECT_EQ(namesKeywordByLiteral(c.line), c.literal) << c.line;
}

// A keyword written as a literal in the parser would escape the table and so
// the manual page check; keywords are taken and compared by their names only.
TEST(CommandKeywords, ParserNamesNoKeywordByLiteral) {
    int filesRead = 0;
    // Looks at the entries of src/app itself and does not descend into subdirectories.
    for (const auto& entry : std::filesystem::directory_iterator(SOURCE + "/src/app")) {
        const std::string path = entry.path().string();
        ++filesRead;
        std::vector<std::string> lines = fileLines(path);
        for (size_t n = 0; n < lines.size(); ++n) {
            EXPECT_FALSE(namesKeywordByLiteral(lines[n]))
                << path << ":" << n + 1 << ": " << lines[n] << "\n(use a KEYWORD_ name from app/CommandKeywords.h)";
        }
    }
    // An empty directory would otherwise pass without a single line being checked.
    EXPECT_GT(filesRead, 0);
}

}  // namespace
}  // namespace salvor

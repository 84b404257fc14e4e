/*
 * Runs complete command lines through the parser and checks which mode or help text they lead to
 * and which fields they set. ParsedCommand performs the steps in order: it splits the text, lets
 * takeSharedKeywords remove the common keywords and choose the command family, then hands the
 * remaining words to the search or the copy parser. The tables in the tests feed it one text per
 * case, with a fresh object each time. Two further tests call parseDiskName and isWholeCommandLine
 * directly.
 */
#include "app/CommandLine.h"
#include "support/DiskIdPrinter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace salvor {
namespace {

// The ways a command line can end here. A refused search gives usage, while a refused copy command
// gives alternateUsage, or tooManyClusters when only the number of clusters is wrong.
enum class Outcome { search, usage, listing, copy, alternateUsage, tooManyClusters };

// Lets a failed comparison print both outcomes as words instead of numbers.
const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::search: return "search";
        case Outcome::usage: return "usage";
        case Outcome::listing: return "listing";
        case Outcome::copy: return "copy";
        case Outcome::alternateUsage: return "alternate usage";
        case Outcome::tooManyClusters: return "too many clusters";
    }
    // Reached only for a value outside the enumeration. With no default label in the switch,
    // compilers can warn when a new outcome lacks a name.
    return "?";
}

std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

/// The word handling of a program start, without its file checks.
struct ParsedCommand {
    RunOptions options;
    PartitionLayout layout;
    Outcome outcome = Outcome::usage;

    explicit ParsedCommand(const std::string& text) {
        options.words = splitCommandLine(text);
        // Has to come before the test of copyFamily, which it sets, and before both parsers, which
        // expect the shared keywords to be gone from the list.
        takeSharedKeywords(options);
        if (!options.copyFamily) {
            // Only a search fills layout; for the copy family it keeps its default values.
            outcome = parseSearchCommand(options, layout) ? Outcome::search : Outcome::usage;
        } else if (isWholeCommandLine(upperCase(text), "LIST")) {
            // The raw text is compared, not the word list, so LIST must stand alone: "  LiSt  " is
            // a listing, but "list x" goes on to the copy parser and is refused there.
            outcome = Outcome::listing;
        } else {
            switch (parseCopyCommand(options)) {
                case CopyCommandCheck::valid: outcome = Outcome::copy; break;
                case CopyCommandCheck::alternateUsage: outcome = Outcome::alternateUsage; break;
                case CopyCommandCheck::tooManyClusters: outcome = Outcome::tooManyClusters; break;
            }
        }
    }
};

// The seven positional words of a valid search: disk 1, cylinder 260, head 0, sector 33, FAT size
// 1204, clusters of 4 KB and root 2. Cases append keywords to it, so a word the parser does not
// take becomes an eighth and the search is refused.
const std::string SEARCH = "1 260 0 33 1204 4 2";

// Numbers from 101 upwards, each followed by a blank so that a keyword can be appended directly:
// clusters(2) + "dir" is "101 102 dir".
std::string clusters(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(100 + i) + " ";
    return text;
}

// Keywords may stand anywhere because they are taken out of the list before the positional words
// are judged. A keyword is taken once; a repeat, or one whose value is no number, stays in the
// list and spoils the form. That is how MAX 5 MAX 6 and MAX X come to be refused.
TEST(CommandForms, LeadToTheirModeOrTheirHelpText) {
    struct Case {
        const char* name;
        // A std::string, since many cases join pieces at run time; a const char* would point into
        // a temporary that is already gone.
        std::string text;
        Outcome outcome;
    };
    // Several rows sit on either side of a limit. Six and eight positional words fail around the
    // seven of SEARCH. Ten digits are no number, but a minus sign with nine digits is. Ten
    // clusters are accepted and eleven are too many, yet ten clusters and an "x" give the general
    // help text, because a word that is no number is judged differently from one number too many.
    // The row with twenty-one words adds fourteen letters to the seven of SEARCH.
    const Case cases[] = {
        {"no words", "", Outcome::usage},
        {"the example's search command", SEARCH + " salv.txt", Outcome::search},
        {"keywords anywhere", "STRICT 1 260 salv.txt 0 33 1204 4 2", Outcome::search},
        {"a moved positional number", "260 1 0 33 1204 4 2", Outcome::usage},
        {"six positional words", "1 260 0 33 1204 4", Outcome::usage},
        {"eight positional words", SEARCH + " 5", Outcome::usage},
        {"second FAT selection stays", SEARCH + " FAT1 FAT2", Outcome::usage},
        {"NOFAT wins over DEFAULT1", SEARCH + " NOFAT DEFAULT1", Outcome::usage},
        {"copyfiles form", SEARCH + " copyfiles 117", Outcome::search},
        {"copyfiles not word 8", SEARCH + " 117 COPYFILES", Outcome::usage},
        {"copyfiles without a number", SEARCH + " COPYFILES X", Outcome::usage},
        {"second MAX pair stays", SEARCH + " MAX 5 MAX 6", Outcome::usage},
        {"MAX before a word that is no number", SEARCH + " MAX X", Outcome::usage},
        {"D1 without DNUM", SEARCH + " D1 100", Outcome::search},
        {"DNUM without D1", SEARCH + " DNUM 5", Outcome::usage},
        {"TO without FROM", SEARCH + " TO 5", Outcome::usage},
        {"ADJUST without TO", SEARCH + " FROM 1 ADJUST 5", Outcome::usage},
        {"FROM and TO alone", SEARCH + " FROM 1 TO 2", Outcome::search},
        {"FCYL2 without FCYL1", SEARCH + " FCYL2 9", Outcome::usage},
        {"ALLOWTREE without ERRNUM", SEARCH + " ALLOWTREE", Outcome::usage},
        {"ALLOWTREE with ERRNUM", SEARCH + " ERRNUM ALLOWTREE", Outcome::search},
        {"third log file word stays", SEARCH + " a.txt b.txt c.txt", Outcome::usage},
        {"second log file word stays with SUMMARY", "SUMMARY " + SEARCH + " a.txt b.txt", Outcome::usage},
        {"shared keywords in a search", SEARCH + " DOS BRIEF NER NOSERIAL MIN 1 MAX 2", Outcome::search},
        {"ten digits are no number", "1 260 0 33 1234567890 4 2", Outcome::usage},
        {"minus and nine digits", "1 -260 0 33 123456789 4 2", Outcome::search},
        {"twenty-one words", SEARCH + " a b c d e f g h i j k l m n", Outcome::usage},
        {"disk 9", "9 260 0 33 1204 4 2", Outcome::usage},
        {"disk 0", "0 260 0 33 1204 4 2", Outcome::usage},
        {"disk 12", "12 260 0 33 1204 4 2", Outcome::usage},
        {"IDE device code", "ps 260 0 33 1204 4 2", Outcome::search},
        {"a copy word in a search", SEARCH + " LIST", Outcome::alternateUsage},
        {"list", "list", Outcome::listing},
        {"list with blanks around", "  LiSt  ", Outcome::listing},
        {"list with SALV", "list salv c:\\x.txt", Outcome::alternateUsage},
        {"list with a word", "list x", Outcome::alternateUsage},
        {"moreinfo", "moreinfo", Outcome::alternateUsage},
        {"dir", "117 dir", Outcome::copy},
        {"tree", "117 TREE", Outcome::copy},
        {"+lost in the tree form", "117 tree +lost", Outcome::copy},
        {"lost in the tree form", "117 tree lost", Outcome::copy},
        {"lost stays after +lost", "117 tree +lost lost", Outcome::alternateUsage},
        {"+lost is no dir keyword", "117 dir +lost", Outcome::alternateUsage},
        {"list in a dir command", "117 dir list", Outcome::alternateUsage},
        {"errnum in the tree form", "117 tree errnum", Outcome::alternateUsage},
        {"errnum allowtree in the tree form", "117 tree errnum allowtree", Outcome::copy},
        {"errnum in the dir form", "117 dir errnum", Outcome::copy},
        {"allowtree without errnum", "117 dir allowtree", Outcome::alternateUsage},
        {"no cluster", "dir", Outcome::alternateUsage},
        {"ten clusters", clusters(10) + "dir", Outcome::copy},
        {"eleven clusters", clusters(11) + "tree", Outcome::tooManyClusters},
        {"eleven words, one no number", clusters(10) + "x dir", Outcome::alternateUsage},
        {"ten-digit cluster", "1234567890 dir", Outcome::alternateUsage},
        {"second MAX pair in a copy", "117 dir MAX 5 MAX 6", Outcome::alternateUsage},
        {"MAX before a word in a copy", "117 dir MAX X", Outcome::alternateUsage},
        {"search keyword in a copy", "117 dir STRICT", Outcome::alternateUsage},
        {"log file word in a copy", "117 dir copy.txt", Outcome::copy},
        {"SALV value in a copy", "117 salv logs\\a.txt dir", Outcome::copy},
        {"TREE after DIR stays", "117 dir tree", Outcome::alternateUsage},
    };
    for (const Case& c : cases) {
        ParsedCommand parsed(c.text);
        // The case name and the typed text are printed as well, since all cases share this line.
        EXPECT_STREQ(outcomeName(parsed.outcome), outcomeName(c.outcome)) << c.name << ": " << c.text;
    }
}

TEST(ParseSearchCommand, StoresThePositionalWords) {
    ParsedCommand parsed(SEARCH + " COPYFILES 117");
    // Stops the test here, because the layout fields below mean nothing when the search was
    // refused.
    ASSERT_EQ(parsed.outcome, Outcome::search);
    const PartitionLayout& layout = parsed.layout;
    EXPECT_EQ(layout.args.disk, DiskId::bios(1));
    // The name is padded with blanks to 30 characters, one digit and 29 blanks here, so a
    // comparison with plain "1" would fail.
    EXPECT_EQ(layout.args.diskName, "1" + std::string(29, ' '));
    EXPECT_EQ(layout.args.cylinder, 260);
    EXPECT_EQ(layout.args.head, 0);
    EXPECT_EQ(layout.args.sector, 33);
    EXPECT_EQ(layout.args.fatSizeArg, 1204);
    EXPECT_EQ(layout.args.clusterKB, 4);
    EXPECT_EQ(layout.args.root, 2);
    // The optional tells "no COPYFILES" from any number typed after it; the plain search below has
    // to leave it empty.
    EXPECT_EQ(parsed.options.copyFilesDirectory, std::optional<int32_t>(117));

    ParsedCommand plain(SEARCH);
    EXPECT_EQ(plain.options.copyFilesDirectory, std::nullopt);
}

// Checks one layout field per row after a search with the given keywords. The rows with empty
// words pin the defaults, so that a keyword is shown to change something.
TEST(SearchKeywords, SetTheirLayoutFields) {
    using Field = std::function<int64_t(const PartitionLayout&)>;
    struct Case {
        const char* words;
        // Used only in the failure message; the field that is read is chosen by value.
        const char* field;
        // Flags, enumeration values and numbers are all widened to int64_t, so one table can hold
        // them; a flag that is set compares equal to 1.
        Field value;
        int64_t expected;
    };
    // Some flags depend on a combination of keywords. FROM 10 TO 20 is accepted but leaves
    // adjustOn false until ADJUST is added, and FCYL1 4 stores its cylinder but sets fdiskDamage
    // only together with FCYL2. D1 100 alone gives a damage length of 0, and DNUM may stand before
    // D1. The FAT keywords share the single field fatCopy, which is preferSecond when none is
    // given; noFat() is true for NOFAT and false for FAT1.
    const Case cases[] = {
        {"QAD", "qad", [](const PartitionLayout& l) { return l.options.qad; }, true},
        {"", "qad", [](const PartitionLayout& l) { return l.options.qad; }, false},
        {"STRICT", "strict", [](const PartitionLayout& l) { return l.options.strict; }, true},
        {"NOSTRICT", "noStrict", [](const PartitionLayout& l) { return l.options.noStrict; }, true},
        {"FATFILE", "fatFile", [](const PartitionLayout& l) { return l.options.fatFile; }, true},
        {"XMS", "useXms", [](const PartitionLayout& l) { return l.options.useXms; }, true},
        {"", "fatCopy", [](const PartitionLayout& l) { return int64_t(l.options.fatCopy); }, int64_t(FatCopy::preferSecond)},
        {"FAT1", "fatCopy", [](const PartitionLayout& l) { return int64_t(l.options.fatCopy); }, int64_t(FatCopy::first)},
        {"FAT2", "fatCopy", [](const PartitionLayout& l) { return int64_t(l.options.fatCopy); }, int64_t(FatCopy::second)},
        {"DEFAULT1", "fatCopy", [](const PartitionLayout& l) { return int64_t(l.options.fatCopy); }, int64_t(FatCopy::preferFirst)},
        {"NOFAT", "fatCopy", [](const PartitionLayout& l) { return int64_t(l.options.fatCopy); }, int64_t(FatCopy::none)},
        {"NOFAT", "noFat", [](const PartitionLayout& l) { return l.options.noFat(); }, true},
        {"FAT1", "noFat", [](const PartitionLayout& l) { return l.options.noFat(); }, false},
        {"ADJUSTCLUSTERS -3", "adjustClusters", [](const PartitionLayout& l) { return l.args.adjustClusters; }, -3},
        {"ADJUSTCLUSTERS 3", "adjustClustersOn", [](const PartitionLayout& l) { return l.options.adjustClustersOn; }, true},
        {"", "adjustClustersOn", [](const PartitionLayout& l) { return l.options.adjustClustersOn; }, false},
        {"FROM 10 TO 20 ADJUST 5", "adjustOn", [](const PartitionLayout& l) { return l.options.adjustOn; }, true},
        {"FROM 10 TO 20 ADJUST 5", "adjustFromArg", [](const PartitionLayout& l) { return l.args.adjustFromArg; }, 10},
        {"FROM 10 TO 20 ADJUST 5", "adjustToArg", [](const PartitionLayout& l) { return l.args.adjustToArg; }, 20},
        {"FROM 10 TO 20 ADJUST 5", "adjustArg", [](const PartitionLayout& l) { return l.args.adjustArg; }, 5},
        {"FROM 10 TO 20", "adjustOn", [](const PartitionLayout& l) { return l.options.adjustOn; }, false},
        {"D1 100", "damageFirstSector", [](const PartitionLayout& l) { return l.args.damageFirstSector; }, 100},
        {"D1 100", "damageLength", [](const PartitionLayout& l) { return l.args.damageLength; }, 0},
        {"DNUM 5 D1 100", "damageLength", [](const PartitionLayout& l) { return l.args.damageLength; }, 5},
        {"FCYL1 4 FCYL2 9", "fdiskDamage", [](const PartitionLayout& l) { return l.options.fdiskDamage; }, true},
        {"FCYL1 4 FCYL2 9", "fdiskLastCylinder", [](const PartitionLayout& l) { return l.args.fdiskLastCylinder; }, 9},
        {"FCYL1 4", "fdiskDamage", [](const PartitionLayout& l) { return l.options.fdiskDamage; }, false},
        {"FCYL1 4", "fdiskFirstCylinder", [](const PartitionLayout& l) { return l.args.fdiskFirstCylinder; }, 4},
    };
    for (const Case& c : cases) {
        ParsedCommand parsed(SEARCH + " " + c.words);
        // Also proves that the keyword and its value were taken out of the list, since a leftover
        // word would turn the search into usage.
        EXPECT_EQ(parsed.outcome, Outcome::search) << c.words;
        EXPECT_EQ(c.value(parsed.layout), c.expected) << c.field << " after '" << c.words << "'";
    }
}

TEST(SharedKeywords, SetTheRunOptions) {
    struct Case {
        const char* name;
        std::string text;
        // A function instead of an expected value, because the options checked are strings, flags,
        // numbers and an enumeration, often several per case.
        std::function<void(const RunOptions&)> check;
    };
    const Case cases[] = {
        {"long names by default", SEARCH, [](const RunOptions& o) { EXPECT_TRUE(o.longNames); }},
        {"DOS clears long names", SEARCH + " dos", [](const RunOptions& o) { EXPECT_FALSE(o.longNames); }},
        {"output log then summary, as typed", SEARCH + " +Search.txt Sum.txt",
         [](const RunOptions& o) {
             // The plus sign asks for appending and is not part of the name. The letters keep
             // their typed case, although keywords match in either case.
             EXPECT_EQ(o.outputLogName, "Search.txt");
             EXPECT_TRUE(o.outputLogAppend);
             EXPECT_EQ(o.summaryName, "Sum.txt");
             // Appending is decided for each file by its own plus sign: the first name had one,
             // this one did not.
             EXPECT_FALSE(o.summaryAppend);
         }},
        {"SUMMARY names the summary file first", "summary " + SEARCH + " +sum.txt",
         [](const RunOptions& o) {
             // With SUMMARY the first file word names the summary file and no output log is left
             // to name.
             EXPECT_EQ(o.outputLogName, "");
             EXPECT_EQ(o.summaryName, "sum.txt");
             EXPECT_TRUE(o.summaryAppend);
         }},
        {"SALV value as typed", "117 dir SALV Logs\\Old.Txt",
         [](const RunOptions& o) {
             // SALV takes the word after it as its value, so that word must not be picked up as
             // the output log name as well.
             EXPECT_EQ(o.searchLogPath, "Logs\\Old.Txt");
             EXPECT_EQ(o.outputLogName, "");
         }},
        {"BRIEF", SEARCH + " BRIEF", [](const RunOptions& o) { EXPECT_TRUE(o.listing.brief); }},
        {"ERRNUM", SEARCH + " ERRNUM", [](const RunOptions& o) { EXPECT_TRUE(o.listing.errNum); }},
        {"MAX and MIN", SEARCH + " MAX 5000 MIN 7",
         [](const RunOptions& o) {
             EXPECT_EQ(o.listing.maxValue, 5000);
             EXPECT_EQ(o.listing.minValue, 7);
         }},
        {"no listing keywords", SEARCH,
         [](const RunOptions& o) {
             // Pins the defaults: both limits read 0 when MAX and MIN are absent, and the serial
             // check is on until NOSERIAL clears it.
             EXPECT_FALSE(o.listing.brief);
             EXPECT_FALSE(o.listing.errNum);
             EXPECT_EQ(o.listing.maxValue, 0);
             EXPECT_EQ(o.listing.minValue, 0);
             EXPECT_TRUE(o.checkSerial);
         }},
        {"NOSERIAL", SEARCH + " NOSERIAL", [](const RunOptions& o) { EXPECT_FALSE(o.checkSerial); }},
        {"NER", SEARCH + " NER", [](const RunOptions& o) { EXPECT_TRUE(o.noEmptyCheck); }},
        {"ALLOWTREE with ERRNUM", "117 tree errnum allowtree", [](const RunOptions& o) { EXPECT_TRUE(o.allowTree); }},
        {"dir form", "117 dir", [](const RunOptions& o) { EXPECT_EQ(o.copyForm, CopyForm::directory); }},
        {"tree form", "117 tree", [](const RunOptions& o) { EXPECT_EQ(o.copyForm, CopyForm::tree); }},
        {"tree form with +lost", "117 tree +lost",
         [](const RunOptions& o) { EXPECT_EQ(o.copyForm, CopyForm::treeWithLost); }},
        {"tree form with lost", "117 tree lost", [](const RunOptions& o) { EXPECT_EQ(o.copyForm, CopyForm::lostOnly); }},
        {"cluster words stay in the list", "117 dir 5 a.txt",
         [](const RunOptions& o) {
             // Of "117 dir 5 a.txt" the form keyword and the log file name are taken out, which
             // leaves two words although they were not adjacent. A failed ASSERT returns from this
             // lambda only, so the later cases still run.
             ASSERT_EQ(o.words.count, 2);
             // Words are numbered from 1, not from 0.
             EXPECT_EQ(o.words.upper(1), "117");
             EXPECT_EQ(o.words.upper(2), "5");
         }},
    };
    for (const Case& c : cases) {
        // Adds the case name to failures raised inside the check functions, which do not mention
        // it themselves.
        SCOPED_TRACE(c.name);
        ParsedCommand parsed(c.text);
        c.check(parsed.options);
    }
}

TEST(ParseDiskName, TurnsTheDiskArgumentIntoADisk) {
    struct Case {
        const char* argument;
        DiskId disk;
    };
    // A default DiskId stands for "no such disk", the result expected for each refused argument.
    const DiskId none;
    // A single digit from 1 to 8 is a BIOS disk, and blanks around it are ignored. IDE codes are
    // two characters, with M before S on each channel: PM is 1, PS is 2, QS is 8, 5M is 9 and 8S
    // is 16, which is 9 + 2 * (8 - 5) + 1. Lower-case "ps" is refused here though a search accepts
    // it as typed, so a caller has to pass upper-case text.
    const Case cases[] = {
        {"1", DiskId::bios(1)}, {"5", DiskId::bios(5)}, {"8", DiskId::bios(8)},  {" 3 ", DiskId::bios(3)},
        {"9", none},            {"0", none},            {"12", none},            {"PM", DiskId::ide(1)},
        {"PS", DiskId::ide(2)}, {"QS", DiskId::ide(8)}, {"5M", DiskId::ide(9)},  {"8S", DiskId::ide(16)},
        {"ps", none},           {"P", none},            {"PMX", none},           {"", none},
        {" ", none},            {"S ", none},
    };
    for (const Case& c : cases) {
        // The quotes make blanks and the empty argument visible in the message.
        EXPECT_EQ(parseDiskName(c.argument), c.disk) << '"' << c.argument << '"';
    }
}

// Only spaces are skipped at the two ends: a tab is not, and a second word prevents the match.
TEST(WholeCommandLine, IgnoresBlanksAroundTheWordOnly) {
    EXPECT_TRUE(isWholeCommandLine("  EXAMPLE ", "EXAMPLE"));
    EXPECT_FALSE(isWholeCommandLine("EXAMPLE 1", "EXAMPLE"));
    EXPECT_FALSE(isWholeCommandLine("\tEXAMPLE", "EXAMPLE"));
}

}  // namespace
}  // namespace salvor

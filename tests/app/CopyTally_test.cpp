// The copy run's account: each outcome the copier tells and each entry the
// scan lists without copying counts once and gives its report line by the
// directory's exact path; the closing block shows the totals.

#include "app/CopyTally.h"

#include <gtest/gtest.h>

#include <string>

#include "app/CopyRunEnd.h"
#include "app/RunContext.h"
#include "support/Fakes.h"
#include "support/Slots.h"

namespace salvor {
namespace {

using namespace test;

// Builds a directory slot in memory and decodes it into an entry. The name is the eleven
// characters of a FAT short name, eight padded with blanks and three for the extension without a
// dot: "SHORT   BIN" is reported as SHORT.BIN.
DirEntry fileEntry(std::string_view name11, int32_t size) {
    const Slot slot = shortSlot(name11, 0x20, 5, size);
    return DirEntry::decode(std::span<const uint8_t, SLOT_SIZE>(slot));
}

// The later members are made from those above them, and C++ makes members in the order they are
// declared, so this order must stay. GoogleTest makes a new fixture for each test, so tally_
// starts at zero.
class CopyTallyTest : public ::testing::Test {
protected:
    FakeHostServices fakes_;
    NoFiles files_;
    Host host_ = fakes_.hostWith(files_);
    RunContext ctx_{host_};
    CopyTally tally_{ctx_};
};

// The same file is told with each fate in turn. Its report line is the path, the size and the
// outcome, parted by tabs, then the unreadable ranges as offset+length, or the host path when the
// file could not be created or written.
TEST_F(CopyTallyTest, EachFileOutcomeCountsOnceAndNamesTheFileByItsExactPath) {
    struct Case {
        FileFate fate;
        bool filler;
        WriteFailure failure;
        std::string line;  // empty: a whole copy, no line
    };
    const Case cases[] = {
        {FileFate::saved, false, WriteFailure::none, ""},
        {FileFate::saved, true, WriteFailure::none, "\\Отчёты\\Год.doc\t700\tF6 damaged: saved, but it holds fdisk's filler bytes\n"},
        {FileFate::partial, false, WriteFailure::none,
         "\\Отчёты\\Год.doc\t700\tpartial: saved with zero bytes where it could not be read\tunreadable 0+512,1024+188\n"},
        {FileFate::exists, false, WriteFailure::none, "\\Отчёты\\Год.doc\t700\talready there: a file of its name exists\n"},
        {FileFate::aboveMax, false, WriteFailure::none, "\\Отчёты\\Год.doc\t700\tabove MAX\n"},
        {FileFate::belowMin, false, WriteFailure::none, "\\Отчёты\\Год.doc\t700\tbelow MIN\n"},
        {FileFate::pastEnd, false, WriteFailure::none,
         "\\Отчёты\\Год.doc\t700\tpast end: taken as contiguous, it runs past the partition's end\n"},
        {FileFate::openError, false, WriteFailure::none,
         "\\Отчёты\\Год.doc\t700\topen error: it could not be created\t/r/Отчёты/Год.doc\n"},
        {FileFate::writeError, false, WriteFailure::noSpace,
         "\\Отчёты\\Год.doc\t700\twrite error: no space left\t/r/Отчёты/Год.doc\n"},
        {FileFate::readError, false, WriteFailure::none,
         "\\Отчёты\\Год.doc\t700\tread error\tunreadable 0+512,1024+188\n"},
    };
    const DirEntry entry = fileEntry("GOD     DOC", 700);
    const EntryLongName name{"", "Год.doc"};
    const CopyStepEntry step{entry, 5, 2, name};
    const std::string hostName = "Год.doc";
    for (const Case& c : cases) {
        // A new tally for each row keeps counts and lines apart, while ctx_ is shared, so the
        // hints of all rows gather in one place.
        CopyTally tally(ctx_);
        // The tally takes the paths of the files that follow from here: "Отчёты\" gains a leading
        // "\" in the line, and the host directory is put before the file's name for an open or
        // write error.
        tally.intoDirectory("Отчёты\\", "/r/Отчёты");
        FileOutcome outcome(c.fate, step, hostName);
        outcome.fillerFound = c.filler;
        outcome.writeFailure = c.failure;
        if (c.fate == FileFate::saved || c.fate == FileFate::partial) outcome.bytesWritten = 700;
        if (c.fate == FileFate::partial || c.fate == FileFate::readError) outcome.unreadable = {{0, 512}, {1024, 188}};
        tally.onFile(outcome);
        EXPECT_EQ(tally.reportLines(), c.line) << int(c.fate);
        const CopyTotals& t = tally.totals();
        const bool saved = c.fate == FileFate::saved || c.fate == FileFate::partial;
        EXPECT_EQ(t.saved, saved ? 1 : 0) << int(c.fate);
        EXPECT_EQ(t.bytesWritten, saved ? 700 : 0) << int(c.fate);
        // The file must land in exactly one group. One that already exists is neither saved nor
        // counted as not restored: it gives 0 + 1 + 0, a partial copy 0 + 0 + 1 and a read error 1
        // + 0 + 0.
        EXPECT_EQ(t.notRestored() + t.exists + t.saved, 1) << int(c.fate);
    }
    // Ten rows shared this context. The open error left no hint, the full disk left one.
    EXPECT_EQ(ctx_.hints.size(), 1u) << "the write error's hint";
}

TEST_F(CopyTallyTest, EntriesTheCopyNeverTakesComeFromTheScansRecords) {
    tally_.intoDirectory("", "/r");
    // The section sets the path for the entries told after it, in place of the one from
    // intoDirectory. Its long path is used, and because the section is lost the lines get no
    // leading "\".
    tally_.onSection(SectionRecord{9, false, true, true, "?000004\\", "?000004\\東京\\"});
    const DirEntry invalid = fileEntry("BAD     BIN", 3000);
    const DirEntry wrong = fileEntry("SHORT   BIN", 10000);
    const DirEntry fine = fileEntry("FINE    TXT", 10);
    const std::u16string units = u"写真.jpg";
    tally_.onEntry({invalid, units, 70000, false, 0, false, "          Err Inv"});
    tally_.onEntry({wrong, {}, 12, true, 1, false, "  Err Num"});
    // This entry gives neither a line nor a count here. The copier tells of it through onFile, and
    // counting it in both places would count one copy twice.
    tally_.onEntry({fine, {}, 13, true, 1, false, "  Saved"});
    EXPECT_EQ(tally_.reportLines(),
              "?000004\\東京\\写真.jpg\t3000\tinvalid entry: its first cluster or its name cannot be right (Err Inv)\n"
              "?000004\\東京\\SHORT.BIN\t10000\twrong cluster count: its chain does not fit its size (Err Num)\n");
    EXPECT_EQ(tally_.totals().invalidEntry, 1);
    EXPECT_EQ(tally_.totals().wrongCount, 1);
    EXPECT_EQ(tally_.totals().saved, 0) << "a copy is the copier's to tell";

    // Under ERRNUM a wrong count is copied, and the copier tells its outcome.
    ctx_.options.listing.errNum = true;
    CopyTally errNum(ctx_);
    errNum.onEntry({wrong, {}, 12, true, 1, false, "  Err Num  Saved"});
    // Comparing with empty totals shows that no count moved, not just that the wrong count stayed
    // at zero.
    EXPECT_EQ(errNum.totals(), CopyTotals{});
}

// A restored directory adds to the totals but gives no line. The second value given to
// namedNotFound picks the reason: true for a cluster not rescued in the mapfile, false for one
// that could not be read.
TEST_F(CopyTallyTest, DirectoriesAndTheClosingBlock) {
    tally_.directoryRestored();
    // Three skips with three reasons make the 3 of "Directories not copied" and the 1 on each line
    // below it. In the report a full path gains a leading "\", a lost one does not, and the root
    // stays a single "\".
    tally_.directorySkipped("Projekt\\", DirectorySkip::notEmpty);
    tally_.directorySkipped("?000026\\", DirectorySkip::cannotBeEntered);
    tally_.directorySkipped("\\", DirectorySkip::notADirectory);
    tally_.namedNotFound("Rezepte\\Suppen\\", true);
    tally_.namedNotFound("Rezepte\\Kuchen\\", false);
    EXPECT_EQ(tally_.reportLines(),
              "\\Projekt\\\t-\tdirectory not copied: its target is not empty\n"
              "?000026\\\t-\tdirectory not copied: its target cannot be entered\n"
              "\\\t-\tdirectory not copied: its cluster does not begin with \".\" and \"..\"\n"
              "\\Rezepte\\Suppen\\\t-\tdirectory named by an entry but unreadable: its first cluster is not rescued "
              "in the mapfile\n"
              "\\Rezepte\\Kuchen\\\t-\tdirectory named by an entry but unreadable: its first cluster could not be read\n");
    const std::vector<std::string> block = closingBlockLines(tally_.totals(), false);
    const std::vector<std::string> expected = {
        "Copy summary:",
        "Files saved:                                   0",
        "  of them F6 damaged:                          0",
        "Files not restored:                            0",
        "  read error:                                  0",
        "  wrong cluster count:                         0",
        "  invalid entry:                               0",
        "  above MAX / below MIN:                       0",
        "  past the partition's end:                    0",
        "  open or write error:                         0",
        "Files already there (Exists):                  0",
        "Directories restored:                          1",
        "Directories not copied:                        3",
        "  target holds files:                          1",
        "  target could not be entered:                 1",
        "  no \".\" and \"..\":                             1",
        "Directories named but unreadable:              2",
        "Bytes written:                                 0",
    };
    // Comparing the whole block also holds the order and the columns of its lines, and that counts
    // of zero are still shown.
    EXPECT_EQ(block, expected);
}

}  // namespace
}  // namespace salvor

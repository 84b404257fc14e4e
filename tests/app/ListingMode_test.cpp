/*
 * Checks how a directory listing is made from a search log, first the copying of lines alone, on
 * memory files that can fail at a chosen point, then the whole mode in a temporary directory. The
 * copying turns a cluster line and the long path below it into one listing line. The mode finds
 * salv.txt, refuses to overwrite, writes salv.lst and, when salv.jsonl belongs to the same search,
 * salv-list.txt too. A log that breaks off keeps the lines already made, but the run ends with an
 * error. The log pieces at the top are shared, and THREE_LINES is what THREE_SECTIONS must give.
 */
#include "app/ListingMode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "app/SearchLogHeader.h"
#include "app/SearchTwin.h"
#include "support/Fakes.h"
#include "support/MemoryLogFiles.h"
#include "support/RootedFileSystem.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

using namespace test;
namespace fs = std::filesystem;

// The pieces of the log are kept apart so that tests can join some of them and take their sizes as
// the byte where a read fails.
const std::string HEADER =
    "\r\nSalvor, version 5.5. \r\n\r\n"
    "Disk number:                 1\r\n"
    "Codepage used during search: 437\r\n"
    "\r\nName               Size  MM-DD-YYYY  Time     First    No of\r\n";
const std::string ROOT_SECTION =
    "\r\nAssumed root directory:\r\nDirectory cluster:  1\r\n\\\r\n\\\r\n"
    ".          DIR1        <DIR>  05-06-2019  07.08.10       3       1\r\n";
const std::string SECTION_117 =
    "\r\nDirectory cluster:  117\r\n\\DIR1\\LONGNA~1\r\n\\DIR1\\Long name\r\n"
    ".                 <DIR>  00-00-1980  00.00.00     117       1\r\n";
// A lost directory, with a code-page byte (0x81, u umlaut in 437) in its name.
const std::string SECTION_35 =
    "\r\nDirectory cluster:  35\r\n?000009\\M\x81LLER\r\n?000009\\M\x81ller Akten\r\n"
    "May be obsolete directory.\r\n";
const std::string SUMMARY = "\r\nNo of directories with full path                       2\r\n\r\nFinished.\r\n";
const std::string THREE_SECTIONS = HEADER + ROOT_SECTION + SECTION_117 + SECTION_35 + SUMMARY;
// The cluster is set to the right in ten columns, then come two blanks and the path, so 117 has
// seven blanks before it. The byte 0x81 goes through unchanged: salv.lst stays in the log's code
// page.
const std::string THREE_LINES =
    "         1  \\\r\n"
    "       117  \\DIR1\\Long name\r\n"
    "        35  ?000009\\M\x81ller Akten\r\n";

// The listing's state is shared with the output file, so a test can still read its bytes and
// whether it was synced and closed when that file is gone.
struct Copied {
    ListingEnd end;
    std::shared_ptr<WrittenFile> listing;
};

// Unless told otherwise, the input does not fail and the listing is new. A default argument is
// made again at each call, so two calls do not share a listing.
Copied copyListing(const std::string& searchLog, size_t failAt = SIZE_MAX,
                   std::shared_ptr<WrittenFile> listing = std::make_shared<WrittenFile>()) {
    TextInputFile input(searchLog, 7, failAt);
    MemoryOutputFile output(listing);
    ListingEnd end = copyListingLines(input, output);
    return {end, listing};
}

TEST(ListingLines, EachDirectoryClusterLineGivesOneColumnExactLine) {
    struct Case {
        const char* name;
        std::string searchLog;
        ListingEnd end;
        std::string listing;
    };
    // The label has 18 characters, so the number starts at column 19 and ends at the first
    // character that is no digit: "42x" gives 42. The lines after it are counted, not examined: in
    // the QAD row the entry line for ".." is copied as the path, and a label in the passed-over
    // line starts no section. A log that ends before the long path gives no line for that section,
    // while a long path without its line end is complete.
    const Case cases[] = {
        {"root, a full path and a lost directory, in file order", THREE_SECTIONS, ListingEnd::complete, THREE_LINES},
        {"no directory section", HEADER + SUMMARY, ListingEnd::complete, ""},
        {"an empty file", "", ListingEnd::complete, ""},
        {"QAD: the second line after is an entry line",
         "\r\nDirectory cluster:  3\r\n.                 <DIR>  00-00-1980  00.00.00       3\r\n"
         "..                <DIR>  00-00-1980  00.00.00       0\r\n",
         ListingEnd::complete, "         3  ..                <DIR>  00-00-1980  00.00.00       0\r\n"},
        {"line feeds alone still give CR LF", "Directory cluster:  8\n\\A\n\\Alpha\n", ListingEnd::complete,
         "         8  \\Alpha\r\n"},
        {"a last line without its line end is complete", "Directory cluster:  8\r\n\\A\r\n\\Alpha",
         ListingEnd::complete, "         8  \\Alpha\r\n"},
        {"trailing blanks of the path are kept", "Directory cluster:  8\r\n\\A \r\n\\A b  \r\n",
         ListingEnd::complete, "         8  \\A b  \r\n"},
        {"a ten-digit cluster fills the field", "Directory cluster:  2147483647\r\n\\X\r\n\\Y\r\n",
         ListingEnd::complete, "2147483647  \\Y\r\n"},
        {"the number is read from column 19 on", "Directory cluster:42x\r\n\\X\r\n\\Y\r\n", ListingEnd::complete,
         "        42  \\Y\r\n"},
        {"the label must open the line, in its case",
         " Directory cluster:  5\r\n\\X\r\n\\Y\r\ndirectory cluster:  6\r\n\\X\r\n\\Y\r\nDirectory cluster\r\n",
         ListingEnd::complete, ""},
        {"a label in a passed-over line is not a section",
         "Directory cluster:  5\r\nDirectory cluster:  6\r\n\\Five\r\n\\X\r\n", ListingEnd::complete,
         "         5  \\Five\r\n"},
        {"ends right after the cluster line", HEADER + ROOT_SECTION + "\r\nDirectory cluster:  117\r\n",
         ListingEnd::endsEarly, "         1  \\\r\n"},
        {"ends after the short path", HEADER + ROOT_SECTION + "\r\nDirectory cluster:  117\r\n\\DIR1\\LONGNA~1\r\n",
         ListingEnd::endsEarly, "         1  \\\r\n"},
        {"ends after the short path without its line end", "Directory cluster:  117\r\n\\DIR1",
         ListingEnd::endsEarly, ""},
    };
    for (const Case& c : cases) {
        Copied copied = copyListing(c.searchLog);
        EXPECT_EQ(copied.end, c.end) << c.name;
        EXPECT_EQ(copied.listing->bytes, c.listing) << c.name;
        // One sync and a close are due even when the log ends early or gave no line.
        EXPECT_EQ(copied.listing->syncs, 1) << c.name;
        EXPECT_TRUE(copied.listing->closed) << c.name;
    }
}

// A failed read is told apart from an early end, even where it falls between two sections and a
// log that ended there would be complete.
TEST(ListingLines, AReadErrorEndsTheListingAfterTheLinesBeforeIt) {
    const std::string searchLog = HEADER + ROOT_SECTION + SECTION_117 + SECTION_35;
    struct Case {
        const char* name;
        size_t failAt;
        std::string listing;
    };
    // failAt counts bytes from the start of the log. In the third row the short path of section
    // 117 was read but its long path was not, so the listing stops after the root's line.
    const Case cases[] = {
        {"at the start", 0, ""},
        {"within the header", 10, ""},
        {"between the short and the long path",
         (HEADER + ROOT_SECTION + "\r\nDirectory cluster:  117\r\n\\DIR1\\LONGNA~1\r\n").size(), "         1  \\\r\n"},
        {"after the second section", (HEADER + ROOT_SECTION + SECTION_117).size(),
         "         1  \\\r\n       117  \\DIR1\\Long name\r\n"},
    };
    for (const Case& c : cases) {
        Copied copied = copyListing(searchLog, c.failAt);
        EXPECT_EQ(copied.end, ListingEnd::readFailed) << c.name;
        EXPECT_EQ(copied.listing->bytes, c.listing) << c.name;
        EXPECT_TRUE(copied.listing->closed) << c.name;
    }
}

TEST(ListingLines, AFailedWriteSyncOrCloseIsAWriteFailure) {
    struct Case {
        const char* name;
        size_t capacity;
        bool failSync, failClose;
    };
    // The first line takes 15 bytes, so a capacity of 20 runs out within the second. In the last
    // two rows there is room for all lines, yet a failed sync or close leaves it open whether they
    // reached the disk, so it counts as a failed write.
    const Case cases[] = {
        {"disk full at the start", 0, false, false},
        {"disk full within the lines", 20, false, false},
        {"sync fails", SIZE_MAX, true, false},
        {"close fails", SIZE_MAX, false, true},
    };
    for (const Case& c : cases) {
        auto listing = std::make_shared<WrittenFile>();
        listing->capacity = c.capacity;
        listing->failSync = c.failSync;
        listing->failClose = c.failClose;
        EXPECT_EQ(copyListing(THREE_SECTIONS, SIZE_MAX, listing).end, ListingEnd::writeFailed) << c.name;
        EXPECT_TRUE(listing->closed) << c.name;
    }
    // A write failure says more about the listing than the search log's end.
    auto full = std::make_shared<WrittenFile>();
    full->capacity = 0;
    EXPECT_EQ(copyListing(HEADER + ROOT_SECTION + "Directory cluster:  117\r\n", SIZE_MAX, full).end,
              ListingEnd::writeFailed);
}

TEST(ListingLines, ManySectionsAreWrittenInBlocksInFileOrder) {
    std::string searchLog = HEADER;
    std::string expected;
    // The 6000 sections give lines of 38 bytes, 228000 bytes in all. Clusters of six digits need
    // four blanks to fill the ten columns.
    for (int32_t cluster = 100000; cluster < 106000; ++cluster) {
        std::string path = "\\Directory number " + std::to_string(cluster);
        searchLog += "\r\nDirectory cluster:  " + std::to_string(cluster) + "\r\n\\DIRECT~1\r\n" + path + "\r\n";
        expected += "    " + std::to_string(cluster) + "  " + path + "\r\n";
    }
    Copied copied = copyListing(searchLog + SUMMARY);
    EXPECT_EQ(copied.end, ListingEnd::complete);
    // EXPECT_EQ would print both long texts on a failure.
    EXPECT_TRUE(copied.listing->bytes == expected) << "the listing differs";
    EXPECT_GT(copied.listing->writes, 1);
    EXPECT_LT(copied.listing->writes, 20) << "lines are gathered, not written one by one";
}

// ------------------------------------------------------------- the whole mode

/// The real file system where a new salv.lst can be made to fill up.
class ListingFileSystem : public RootedFileSystem {
public:
    std::optional<size_t> listingCapacity;
    // The real file is made first, so the name is taken and a refusal comes back as null. With a
    // capacity set, the caller then gets a memory file in its place, and what it writes there does
    // not reach the real file, which stays empty.
    std::unique_ptr<OutputFile> createNew(const std::string& path) override {
        std::unique_ptr<OutputFile> file = RootedFileSystem::createNew(path);
        if (!file || !listingCapacity) return file;
        auto state = std::make_shared<WrittenFile>();
        state->capacity = *listingCapacity;
        return std::make_unique<MemoryOutputFile>(state);
    }
};

/// A fresh temporary directory as the root of the drive, with an empty "work"
/// directory below it as the current directory.
class ListingModeTest : public ::testing::Test {
protected:
    // The current directory lies below the drive's root, so a test can put a file in either place
    // and see which one the program takes.
    void SetUp() override {
        fs::create_directory(dir_.path() / "work");
        ASSERT_EQ(::chdir((dir_.path() / "work").c_str()), 0);
        files_.root = dir_.path().string();
    }

    int run() {
        fakes_.console.text.clear();
        ctx_ = std::make_unique<RunContext>(host_);
        return writeListing(*ctx_);
    }
    const std::string& screen() const { return fakes_.console.text; }
    std::string listing() const { return dir_.read("work/salv.lst"); }
    // The names go into a set because directory_iterator gives them in no fixed order. Comparing
    // the whole set also catches a file that should not have been made.
    std::set<std::string> workNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path() / "work")) names.insert(entry.path().filename());
        return names;
    }

    TempDirectory dir_;
    FakeHostServices fakes_;
    ListingFileSystem files_;
    Host host_ = fakes_.hostWith(files_);
    std::unique_ptr<RunContext> ctx_;
};

TEST_F(ListingModeTest, TheListingGoesToSalvLstInTheCurrentDirectory) {
    dir_.write("work/salv.txt", THREE_SECTIONS);
    EXPECT_EQ(run(), EXIT_NORMAL);
    EXPECT_EQ(screen(),
              "Directory listing written to salv.lst.\n"
              "salv-list.txt is not written: it needs salv.jsonl, which a search writes beside salv.txt.\n");
    EXPECT_EQ(listing(), THREE_LINES);
    EXPECT_EQ(workNames(), (std::set<std::string>{"salv.lst", "salv.txt"}));
}

TEST_F(ListingModeTest, TheSearchLogIsFoundHereFirstThenInTheRoot) {
    struct Case {
        const char* name;
        const char* here;    // the name in the current directory, when one is there
        const char* inRoot;  // likewise in the root
        const char* found;
        std::string listing;
    };
    const std::string other = "Directory cluster:  9\r\n\\R\r\n\\Root copy\r\n";
    const Case cases[] = {
        {"current directory wins", "salv.txt", "salv.txt", "salv.txt", THREE_LINES},
        {"found whatever its case", "SALV.TXT", "salv.txt", "salv.txt", THREE_LINES},
        {"root when not here", nullptr, "Salv.Txt", "\\salv.txt", "         9  \\Root copy\r\n"},
    };
    for (const Case& c : cases) {
        // Both directories are cleared of files, since a salv.lst left by the last row would stop
        // the next run. "work" itself is no regular file and stays.
        for (const fs::path& directory : {dir_.path(), dir_.path() / "work"}) {
            for (const auto& entry : fs::directory_iterator(directory)) {
                if (entry.is_regular_file()) fs::remove(entry.path());
            }
        }
        if (c.here) dir_.write(std::string("work/") + c.here, THREE_SECTIONS);
        if (c.inRoot) dir_.write(c.inRoot, other);
        EXPECT_EQ(run(), EXIT_NORMAL) << c.name;
        // The path is kept as it was asked for, not as the disk spells it: SALV.TXT is found as
        // salv.txt. A leading "\" tells that the log came from the root.
        EXPECT_EQ(ctx_->options.searchLogPath, c.found) << c.name;
        EXPECT_EQ(listing(), c.listing) << c.name;
        EXPECT_FALSE(fs::exists(dir_.path() / "salv.lst")) << c.name << ": the listing stays here";
    }
}

TEST_F(ListingModeTest, WithoutASearchLogNothingIsWritten) {
    EXPECT_EQ(run(), EXIT_ERROR);
    EXPECT_EQ(screen(),
              "The file salv.txt not found in current directory\n"
              "or in the root of current partition.\n");
    EXPECT_TRUE(workNames().empty());
}

TEST_F(ListingModeTest, AnExistingListingIsNeverOverwritten) {
    struct Case {
        const char* name;
        const char* existing;
        bool directory;
    };
    // The name is matched without regard to case, and a directory in the way counts like a file.
    // The message says salv.lst whatever spelling was found.
    const Case cases[] = {
        {"salv.lst", "salv.lst", false},
        {"another case", "SALV.LST", false},
        {"a directory of that name", "Salv.lst", true},
    };
    dir_.write("work/salv.txt", THREE_SECTIONS);
    for (const Case& c : cases) {
        fs::path existing = dir_.path() / "work" / c.existing;
        if (c.directory) {
            fs::create_directory(existing);
        } else {
            dir_.write(std::string("work/") + c.existing, "old");
        }
        EXPECT_EQ(run(), EXIT_ERROR) << c.name;
        EXPECT_EQ(screen(), "The file salv.lst already exists. Delete or rename the file if obsolete.\n") << c.name;
        EXPECT_EQ(workNames(), (std::set<std::string>{"salv.txt", c.existing})) << c.name;
        if (!c.directory) {
            EXPECT_EQ(dir_.read(std::string("work/") + c.existing), "old") << c.name;
        }
        fs::remove_all(existing);
    }
}

/// A twin of THREE_SECTIONS: its header record as the search log's header
/// reads back, or one of another search.
std::string twinOfThreeSections(bool sameSearch) {
    PartitionLayout layout;
    layout.options.fatCopy = FatCopy::preferSecond;
    TextInputFile log(THREE_SECTIONS);
    // Reading the log fills layout, so the twin's header record agrees with the log and passes as
    // the same search.
    const SearchLogHeaderInfo info = readSearchLogHeaderInto(layout, log);
    // Changed after the reading, so that the log's header cannot overwrite it and the twin's
    // record differs from what the log gives.
    if (!sameSearch) layout.args.cylinder = 77;
    return twinHeaderRecord(layout, {layout.options.fatCopy, {}, std::nullopt, info.codePage, "5.5"}) +
           "{\"type\":\"section\",\"cluster\":1,\"fullPath\":true,\"longPath\":\"\\\\\"}\n"
           "{\"type\":\"entry\",\"shortName\":\"DIR1\",\"kind\":\"directory\"}\n"
           "{\"type\":\"section\",\"cluster\":117,\"fullPath\":true,\"longPath\":\"DIR1\\\\Long name\\\\\"}\n"
           "{\"type\":\"section\",\"cluster\":35,\"fullPath\":false,\"longPath\":\"?000009\\\\Müller Akten\\\\\"}\n";
}

TEST_F(ListingModeTest, WithItsTwinTheSearchLogAlsoGivesTheUtf8Listing) {
    dir_.write("work/salv.txt", THREE_SECTIONS);
    dir_.write("work/salv.jsonl", twinOfThreeSections(true));
    EXPECT_EQ(run(), EXIT_NORMAL);
    EXPECT_EQ(screen(),
              "Directory listing written to salv.lst.\n"
              "Directory listing in UTF-8 written to salv-list.txt.\n");
    EXPECT_EQ(listing(), THREE_LINES) << "salv.lst as always";
    // The twin has its sections as 1, 117, 35; the lines here stand in the byte order of their
    // paths, "?" before "D" before "\". The one directory entry after the root's section shows as
    // the 1 in the root's fourth column.
    EXPECT_EQ(dir_.read("work/salv-list.txt"),
              "35\tlost\t0\t0\t?000009\\Müller Akten\\\n"
              "117\tfull\t0\t0\tDIR1\\Long name\\\n"
              "1\tfull\t0\t1\t\\\n");

    // Refused in any case of its name, before salv.lst is written.
    fs::remove(dir_.path() / "work" / "salv.lst");
    // salv.lst was removed just before, so this name alone can cause the refusal, and the set of
    // names below shows that salv.lst was not written again.
    fs::rename(dir_.path() / "work" / "salv-list.txt", dir_.path() / "work" / "Salv-List.TXT");
    EXPECT_EQ(run(), EXIT_ERROR);
    EXPECT_EQ(screen(), "The file salv-list.txt already exists. Delete or rename the file if obsolete.\n");
    EXPECT_EQ(workNames(), (std::set<std::string>{"Salv-List.TXT", "salv.jsonl", "salv.txt"}));
}

TEST_F(ListingModeTest, ATwinThatCannotBeUsedGivesSalvLstAndOneLineWhy) {
    struct Case {
        const char* name;
        std::string twin;
        std::string line;
    };
    // One line that is no record spoils the whole twin, though good records follow it. The second
    // twin reads well, but its header differs from the log's. Both runs still end normally, for
    // salv.lst does not need the twin.
    const Case cases[] = {
        {"unreadable", "not a record\n" + twinOfThreeSections(true),
         "The file salv.jsonl cannot be read; salv-list.txt is not written.\n"},
        {"of another search", twinOfThreeSections(false),
         "The file salv.jsonl belongs to another search than salv.txt; salv-list.txt is not written.\n"},
    };
    dir_.write("work/salv.txt", THREE_SECTIONS);
    for (const Case& c : cases) {
        fs::remove(dir_.path() / "work" / "salv.lst");
        dir_.write("work/salv.jsonl", c.twin);
        dir_.write("work/salv-list.txt", "old");  // not written, so not in the way
        EXPECT_EQ(run(), EXIT_NORMAL) << c.name;
        EXPECT_EQ(screen(), "Directory listing written to salv.lst.\n" + c.line) << c.name;
        EXPECT_EQ(listing(), THREE_LINES) << c.name;
        EXPECT_EQ(dir_.read("work/salv-list.txt"), "old") << c.name;
    }
}

// The third section stops after its short path and is left out, while the two before it are kept.
// The exit code and the message tell that the listing is not whole.
TEST_F(ListingModeTest, ATruncatedSearchLogKeepsTheCompleteLines) {
    struct Case {
        const char* name;
        const char* searchLog;  // where the search log lies
        std::string message;
    };
    const Case cases[] = {
        {"here", "work/salv.txt", "The file salv.txt ends early.\n"},
        {"in the root", "salv.txt", "The file \\salv.txt ends early.\n"},
    };
    for (const Case& c : cases) {
        fs::remove(dir_.path() / "work" / "salv.lst");
        // The log in the current directory must go before the second row, or it would be taken
        // before the one in the root.
        fs::remove(dir_.path() / "work" / "salv.txt");
        dir_.write(c.searchLog, HEADER + ROOT_SECTION + SECTION_117 + "\r\nDirectory cluster:  35\r\n?000009\\M\x81LLER\r\n");
        EXPECT_EQ(run(), EXIT_ERROR) << c.name;
        EXPECT_EQ(screen(), c.message) << c.name;
        EXPECT_EQ(listing(), "         1  \\\r\n       117  \\DIR1\\Long name\r\n") << c.name;
    }
}

TEST_F(ListingModeTest, AReadErrorIsNamedOnTheScreen) {
    dir_.write("work/salv.txt", THREE_SECTIONS);
    // The bytes before the failure end with the root's section, so its line is still written.
    files_.readsFailAt = (HEADER + ROOT_SECTION).size();
    EXPECT_EQ(run(), EXIT_ERROR);
    EXPECT_EQ(screen(), "Error reading salv.txt\n");
    EXPECT_EQ(listing(), "         1  \\\r\n");
}

TEST_F(ListingModeTest, AFullDiskIsNoSuccess) {
    dir_.write("work/salv.txt", THREE_SECTIONS);
    // Ten bytes are less than the 15 of the first line, so the write fails within it, and the
    // screen must not report a written listing.
    files_.listingCapacity = 10;
    EXPECT_EQ(run(), EXIT_ERROR);
    EXPECT_EQ(screen(), "Error writing salv.lst\n");
}

TEST_F(ListingModeTest, ASearchLogThatCannotBeOpenedEndsBeforeTheListing) {
    // A pipe of that name is found but not opened as a file.
    ASSERT_EQ(::mkfifo((dir_.path() / "work" / "salv.txt").c_str(), 0600), 0);
    EXPECT_EQ(run(), EXIT_ERROR);
    EXPECT_EQ(screen(), "Error opening salv.txt\n");
    // No salv.lst appears, so the log must be opened before the listing is created.
    EXPECT_EQ(workNames(), (std::set<std::string>{"salv.txt"}));
}

}  // namespace
}  // namespace salvor

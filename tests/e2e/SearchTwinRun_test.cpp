// The search log's twin on mtools images whose names code page 437 cannot
// hold: every record parses, it matches the search log section by section
// and entry by entry, and a tree copy under 437 names every directory and
// file exactly as the intact image does, where the search log's path lines
// alone would blank and merge them. The search log itself stays as it was.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/SearchLogHeader.h"
#include "app/SearchTwinReader.h"
#include "base/JsonReader.h"
#include "base/Text.h"
#include "support/FatImageTree.h"
#include "support/MemoryLogFiles.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

// Parents stand before their children. All file sizes differ, so listing(), which shows sizes but
// no content, still reveals two files that changed places.
const WrittenTree NAMES = {
    {
        {"Москва", "2019-05-06 07:08:10"},
        {"Москва/Минск", "2019-05-06 07:08:12"},
        {"Αθήνα", "2018-02-03 04:05:06"},
        {"文件夹", "2017-01-01 00:00:02"},
        {"Smile XX", "2016-06-06 06:06:06"},  // XX becomes an emoji: mtools cannot write one
        {"Łódź", "2015-05-05 05:05:04"},      // 437 has neither Ł nor ź nor ż: the two differ only there
        {"Łódż", "2015-05-05 05:05:06"},
        {"LOWDIR", "2014-04-04 04:04:04"},  // byte 12 makes it lowdir
    },
    {
        {"Москва/Доклад.txt", 700, "2021-03-04 05:06:08"},
        {"Москва/Минск/Отчёт за год.doc", 3000, "2020-01-02 03:04:06"},
        {"Αθήνα/Σπάρτη.txt", 100, "2018-02-03 04:05:08"},
        {"文件夹/数据.bin", 5000, "2017-01-01 00:00:04"},
        {"Smile XX/INNER.TXT", 10, "2016-06-06 06:06:08"},
        {"Łódź/A.TXT", 11, "2015-05-05 05:05:08"},
        {"Łódż/B.TXT", 12, "2015-05-05 05:05:10"},
        {"LOWDIR/LOWFILE.TXT", 33, "2014-04-04 04:04:06"},  // byte 12 makes it lowfile.txt
        {"TOP.TXT", 1, "2013-03-03 03:03:02"},
    },
};

// Lies beyond the BMP: one character, but two units in a long name's UTF-16 and four bytes in the
// UTF-8 paths compared here.
const std::string EMOJI = "\U0001F600";

/// A path of the written tree as the intact image shows it after the patches.
std::string shownPath(std::string path) {
    // Replaces the first occurrence only and leaves a path without it unchanged, so the three
    // calls can be applied to every path.
    auto replace = [&](const std::string& from, const std::string& to) {
        if (size_t at = path.find(from); at != std::string::npos) path.replace(at, from.size(), to);
    };
    replace("Smile XX", "Smile " + EMOJI);
    replace("LOWDIR", "lowdir");
    replace("LOWFILE.TXT", "lowfile.txt");
    return path;
}

/// Every file below root by relative path, with its content.
std::map<std::string, std::string> filesBelow(const fs::path& root, const std::vector<std::string>& leaveOut = {}) {
    // The map sorts by path, so comparisons do not depend on the order in which the file system
    // lists its entries.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Directories are not recorded themselves; one without files leaves no trace in the
        // result.
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), root);
        // `leaveOut` is matched against the whole relative path: "salv.txt" drops the log at the
        // top but not a file of that name further down.
        if (std::find(leaveOut.begin(), leaveOut.end(), relative) != leaveOut.end()) continue;
        if (addedByTheCopyRun(relative)) continue;
        // A file that cannot be read counts as empty, so it shows up as a wrong size or content
        // and does not end the walk.
        files[relative] = readWholeFile(entry.path()).value_or("");
    }
    return files;
}

// Content is worked out again from the size alone, so nothing is read from the image or from the
// tree on disk.
std::map<std::string, std::string> expectedFiles() {
    std::map<std::string, std::string> files;
    for (const TreeFile& f : NAMES.files) files[shownPath(f.path)] = contentOf(f.size);
    return files;
}

// Names and sizes as text, so that a failed EXPECT_EQ shows the lines that differ. Where the bytes
// matter, the tests compare the maps as well.
std::string listing(const std::map<std::string, std::string>& files) {
    std::string text;
    for (const auto& [path, content] : files) text += path + " (" + std::to_string(content.size()) + ")\n";
    return text;
}

/// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text, bool crlf) {
    // A line end at the end of the text adds no empty line, while a last line without one still
    // counts. Only one '\r' is taken off, and only when `crlf` is set.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (crlf && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

/// A directory section of the search log as a program would take it from the columns.
struct LogSection {
    int32_t cluster = 0;
    // The count has three forms: a number, -1 for a "-" in the column, and no value for a blank
    // column, which the twin writes as null.
    std::vector<std::pair<int32_t, std::optional<int32_t>>> entries;  // first cluster, count
};

// Length of an entry line up to the end of its first-cluster column: that starts at 45 and is 8
// wide, 45 + 8 = 53. A shorter line ends the section.
constexpr size_t ENTRY_HEAD_LENGTH = 53;

std::vector<LogSection> logSections(const std::string& log) {
    std::vector<LogSection> sections;
    const std::vector<std::string> lines = linesOf(log, true);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Directory cluster:", 0) != 0) continue;
        LogSection section;
        // 18 is the length of "Directory cluster:", so the number is read from what follows the
        // colon.
        section.cluster = leadingInteger(std::string_view(lines[i]).substr(18));
        // Steps over the heading and the two lines after it to the first entry, then takes lines
        // as long as they reach through the first-cluster column. A section without entries ends
        // at once and is kept with an empty list.
        for (i += 3; i < lines.size() && lines[i].size() >= ENTRY_HEAD_LENGTH; ++i) {
            const std::string& line = lines[i];
            std::optional<int32_t> count;
            // The count column covers 54 to 60, so a line needs 61 characters to hold it. A
            // shorter line or a blank column leaves `count` without a value.
            if (line.size() >= 61 && line.substr(54, 7).find_first_not_of(' ') != std::string::npos) {
                count = line.substr(54, 7) == "      -" ? -1 : leadingInteger(line.substr(54, 7));
            }
            section.entries.emplace_back(leadingInteger(line.substr(45, 8)), count);
        }
        // The inner loop stopped on a line that is not an entry, and the outer loop is about to
        // step on. Going back by one keeps that line from being skipped, as it may be the next
        // heading.
        --i;
        sections.push_back(section);
    }
    return sections;
}

/// Every line of a twin, parsed; a failure names the line.
std::vector<JsonValue> twinRecords(const std::string& twin) {
    std::vector<JsonValue> records;
    for (const std::string& line : linesOf(twin, false)) {
        std::optional<JsonValue> record = parseJson(line);
        EXPECT_TRUE(record) << "not JSON: " << line;
        // A line that does not parse has already failed the test; it is left out so that the
        // callers can go on with the others.
        if (record) records.push_back(*record);
    }
    return records;
}

/// The image with the tree, the emoji and the lower-case bits put in, and
/// the reference copy mtools makes of the intact tree.
class TwinImage : public ::testing::TestWithParam<int> {
protected:
    // The order counts. The names are patched first, so that mtools reads the patched tree; the
    // reference copy is made next, while the file system is still intact; damage() comes last.
    // Every test gets a fresh image this way.
    void SetUp() override {
        image_ = imageWithTree(temp_ / "twin.img", GetParam(), TreeDisk::wide, temp_ / "tree", NAMES, error_);
        ASSERT_TRUE(image_) << error_;
        FatImageTree tree(*image_);
        const auto dirs = tree.walk();
        root_ = tree.rootCluster();
        ASSERT_TRUE(putEmoji(tree));
        const ImageSlot* lowdir = tree.find(dirs, "LOWDIR");
        ASSERT_NE(lowdir, nullptr);
        // Bit 0x08 of byte 12 shows the base name in lower case and 0x10 the extension. A
        // directory without extension needs only the first, while LOWFILE.TXT takes both, 0x18.
        // The name is given as stored: 11 characters, padded with blanks, without a dot.
        ASSERT_TRUE(setCaseBits(tree, root_, "LOWDIR     ", 0x08));
        ASSERT_TRUE(setCaseBits(tree, lowdir->cluster(), "LOWFILE TXT", 0x18));
        // What a reference reader shows of the intact tree.
        fs::create_directories(temp_ / "reference");
        // The options copy subdirectories too, overwrite without asking and stop at the first file
        // that fails, so a partial reference does not go unnoticed.
        ASSERT_TRUE(image_->mtools({"mcopy", "-s", "-n", "-Q", "::*", temp_ / "reference"})) << image_->error();
        ASSERT_TRUE(image_->damage());
    }

    // Writes the emoji straight into the long name on disk. The 8.3 name stays, and with it the
    // checksum in the long-name slot, which is computed from the 8.3 name alone.
    bool putEmoji(const FatImageTree& tree) {
        for (const ImageSlot& slot : tree.directorySlots(root_)) {
            if (slot.longName != utf16("Smile XX")) continue;
            // Finds the 8.3 slot. "Smile XX" has 8 units and a long-name slot holds 13, so the
            // whole name sits in the single slot 32 bytes before it. Units 5 to 10 start at byte
            // 14 there, which puts unit 6 at 16 and unit 7 at 18.
            std::optional<int64_t> at = tree.slotOffset(root_, slot.name8() + slot.ext3());
            // The surrogates D83D and DE00, each with its low byte first.
            const uint8_t pair[4] = {0x3D, 0xD8, 0x00, 0xDE};  // U+1F600 in place of units 6 and 7
            return at && image_->write(*at - 32 + 16, std::span<const uint8_t>(pair, 2)) &&
                   image_->write(*at - 32 + 18, std::span<const uint8_t>(pair + 2, 2));
        }
        // No slot with the long name: SetUp fails instead of going on with an image that lacks the
        // emoji.
        return false;
    }

    bool setCaseBits(const FatImageTree& tree, uint32_t directory, const std::string& name11, uint8_t bits) {
        std::optional<int64_t> at = tree.slotOffset(directory, name11);
        // An unknown name gives no offset, and the result is false without a write.
        return at && image_->write(*at + 12, std::span<const uint8_t>(&bits, 1));
    }

    SalvorRun search(const std::string& dir, const std::vector<std::string>& extra = {}) {
        fs::create_directories(dir);
        return runSalvorSearch(*image_, dir, 437, extra, options());
    }
    /// A fresh directory holding the given files of the search, and the copy run there.
    SalvorRun copyIn(const std::string& name, const std::vector<std::string>& words,
                     const std::map<std::string, std::string>& files) {
        const fs::path dir = work_ / name;
        fs::create_directories(dir);
        // What is passed in `files` decides what the copy run finds: leaving out salv.jsonl is how
        // the tests run a copy without the twin. Each stream is closed before the next file is
        // opened.
        for (const auto& [file, content] : files) std::ofstream(dir / file, std::ios::binary) << content;
        return runSalvor(*image_, dir, words, options());
    }
    std::map<std::string, std::string> copied(const std::string& name) {
        // Takes out the two logs that copyIn put there itself, leaving what the copy run restored.
        return filesBelow(work_ / name, {"salv.txt", "salv.jsonl"});
    }
    // Search and copy get the same time zone and code page, so the results do not depend on the
    // settings of the machine that runs the tests.
    static ChildOptions options() {
        ChildOptions o;
        o.env["TZ"] = "UTC";
        o.env["CODEPAGE"] = "437";
        return o;
    }

    // Holds the image, the source tree and the reference; the output of the runs goes to `work_`.
    // Both directories are declared before `image_`, so they outlive it.
    ScratchDirectory temp_{"salvor-twin"};
    ScratchDirectory work_{"salvor-twin-work"};
    std::optional<MkfsImage> image_;
    // First cluster of the root directory, known only once SetUp has read the image. On FAT32 it
    // is also the word that tells a copy run where to start.
    uint32_t root_ = 0;
    std::string error_;
};

/// What mtools shows: it has no characters beyond the BMP and writes one "_"
/// per unit of the emoji's pair.
std::map<std::string, std::string> referenceFiles(const fs::path& reference) {
    std::map<std::string, std::string> files;
    for (const auto& [shown, content] : filesBelow(reference)) {
        std::string path = shown;
        // "Smile __" is 8 characters long. Names without it pass through unchanged, so the result
        // can be compared with expectedFiles().
        if (size_t at = path.find("Smile __"); at != std::string::npos) path.replace(at, 8, "Smile " + EMOJI);
        files[path] = content;
    }
    return files;
}

// Checks the ground the other tests stand on. When this one fails, the patches or shownPath() are
// wrong, not the search or the copy.
TEST_P(TwinImage, TheReferenceReaderShowsTheNamesTheTestExpects) {
    EXPECT_EQ(listing(referenceFiles(temp_ / "reference")), listing(expectedFiles()));
}

// Walks the twin's records beside the sections taken from the log's columns: a section record
// moves on to the next section, an entry record to the next entry of the current one. At the end
// both files are read back as headers and must agree.
TEST_P(TwinImage, TheTwinMatchesTheSearchLogSectionBySectionAndEntryByEntry) {
    SalvorRun run = search(work_ / "search");
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_TRUE(run.searchLog);
    std::optional<std::string> twin = readWholeFile(work_ / "search/salv.jsonl");
    ASSERT_TRUE(twin);
    ASSERT_FALSE(twin->empty());
    EXPECT_EQ(twin->back(), '\n');
    const std::vector<JsonValue> records = twinRecords(*twin);
    // With a single record, header and summary would be the same one, and the loop below would
    // have nothing to compare.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front().member("type")->string, "header");
    EXPECT_EQ(records.front().member("codePage")->integer, 437);
    EXPECT_EQ(records.back().member("type")->string, "summary");

    const std::vector<LogSection> sections = logSections(*run.searchLog);
    // `s` counts the sections begun, so the current one is `s - 1`; `entry` is the index of the
    // next entry expected in it.
    size_t s = 0;
    size_t entry = 0;
    std::map<std::string, int32_t> longPaths;
    // Leaves out the first and the last record, the header and the summary checked above.
    for (size_t r = 1; r + 1 < records.size(); ++r) {
        const JsonValue& record = records[r];
        if (record.member("type")->string == "section") {
            ASSERT_LT(s, sections.size()) << "more sections in the twin";
            if (s > 0) {
                // A new section closes the one before it, whose entries must all have been met by
                // now.
                EXPECT_EQ(entry, sections[s - 1].entries.size()) << "entries of cluster " << sections[s - 1].cluster;
            }
            EXPECT_EQ(record.member("cluster")->integer, sections[s].cluster);
            EXPECT_EQ(record.member("entries")->integer, int64_t(sections[s].entries.size()));
            longPaths[record.member("longPath")->string] = sections[s].cluster;
            ++s;
            entry = 0;
            continue;
        }
        ASSERT_EQ(record.member("type")->string, "entry");
        // An entry ahead of any section stops the test here, before `s - 1` wraps around.
        ASSERT_GT(s, 0u);
        const LogSection& section = sections[s - 1];
        EXPECT_EQ(record.member("directoryCluster")->integer, section.cluster);
        ASSERT_LT(entry, section.entries.size()) << "cluster " << section.cluster;
        EXPECT_EQ(record.member("firstCluster")->integer, section.entries[entry].first);
        // A null in the twin must meet a blank column in the log; a number, including -1 for "-",
        // must meet the same number.
        const JsonValue* count = record.member("clusterCount");
        EXPECT_EQ(count->isNull() ? std::nullopt : std::optional<int32_t>(int32_t(*count->integer)),
                  section.entries[entry].second);
        ++entry;
    }
    EXPECT_EQ(s, sections.size());
    // The exact long paths of the directories, as the intact image names them.
    for (const TreeDirectory& d : NAMES.directories) {
        std::string path = shownPath(d.path);
        // The twin writes paths with backslashes and one at the end: "Москва/Минск" is looked up
        // as "Москва\Минск\".
        for (char& c : path) c = c == '/' ? '\\' : c;
        EXPECT_EQ(longPaths.count(path + "\\"), 1u) << path;
    }
    const JsonValue& summary = records.back();
    // The root counts as a directory with full path too, so the 8 directories of the tree make 9.
    EXPECT_EQ(summary.member("fullPathDirs")->integer, int64_t(NAMES.directories.size()) + 1);
    EXPECT_EQ(summary.member("lostDirs")->integer, 0);
    EXPECT_NE(run.searchLog->find("No of directories with full path                       " +
                                  std::to_string(NAMES.directories.size() + 1) + "\r\n"),
              std::string::npos);

    // Both files read back into one layout.
    PartitionLayout fromLog;
    // Set before the header is read, as in the round-trip test, since the reader works on the
    // values already in the layout.
    fromLog.options.fatCopy = FatCopy::preferSecond;
    TextInputFile logFile(*run.searchLog);
    const SearchLogHeaderInfo info = readSearchLogHeaderInto(fromLog, logFile);
    TextInputFile twinFile(*twin);
    const SearchTwinContents contents = readSearchTwin(twinFile);
    ASSERT_TRUE(contents.readable && contents.header);
    EXPECT_TRUE(*contents.header == headerLayoutFields(fromLog, info.codePage));
}

// Makes the same copy twice, with and without the twin. The first must equal the intact tree in
// names and bytes; the second must not, which shows that it is the twin that makes the difference.
TEST_P(TwinImage, ATreeCopyUnderCodePage437RestoresEveryNameExactly) {
    SalvorRun run = search(work_ / "search");
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    const std::string log = *run.searchLog;
    const std::string twin = readWholeFile(work_ / "search/salv.jsonl").value_or("");
    // The start directory for the copy: the root's cluster number on FAT32, 1 on FAT16, where the
    // root lies in an area of its own and has no cluster.
    const std::string rootWord = std::to_string(GetParam() == 32 ? root_ : 1);

    SalvorRun exact = copyIn("exact", {rootWord, "tree"}, {{"salv.txt", log}, {"salv.jsonl", twin}});
    ASSERT_EQ(exact.child.exitStatus, 0) << exact.child.output;
    EXPECT_EQ(exact.child.output.find("cannot be"), std::string::npos) << exact.child.output;
    EXPECT_EQ(listing(copied("exact")), listing(referenceFiles(temp_ / "reference")));
    EXPECT_TRUE(copied("exact") == expectedFiles()) << "the bytes";

    // Without the twin the directories' names are the path lines' code-page
    // text: blanks merge the two Polish directories and lose the others' names.
    SalvorRun lines = copyIn("lines", {rootWord, "tree"}, {{"salv.txt", log}});
    ASSERT_EQ(lines.child.exitStatus, 0) << lines.child.output;
    EXPECT_NE(listing(copied("lines")), listing(expectedFiles()));
}

// With the word "dos" the copy must come out the same whether the twin is there or not, down to
// the bytes.
TEST_P(TwinImage, TheEightThreeFormIgnoresTheTwin) {
    SalvorRun run = search(work_ / "search");
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    const std::string log = *run.searchLog;
    const std::string twin = readWholeFile(work_ / "search/salv.jsonl").value_or("");
    const std::string rootWord = std::to_string(GetParam() == 32 ? root_ : 1);
    SalvorRun with = copyIn("dos-twin", {rootWord, "tree", "dos"}, {{"salv.txt", log}, {"salv.jsonl", twin}});
    SalvorRun without = copyIn("dos-alone", {rootWord, "tree", "dos"}, {{"salv.txt", log}});
    ASSERT_EQ(with.child.exitStatus, 0) << with.child.output;
    ASSERT_EQ(without.child.exitStatus, 0) << without.child.output;
    const auto files = copied("dos-twin");
    EXPECT_EQ(listing(files), listing(copied("dos-alone")));
    EXPECT_TRUE(files == copied("dos-alone")) << "the bytes";
    bool script = false;
    for (const auto& [path, content] : files) {
        // The script may lie in any directory of the copy; one is enough.
        script = script || path.ends_with("LONGNAME.BAT");
        // 0xD0 is the first UTF-8 byte of the capital letters that begin the Cyrillic names in the
        // tree, so none of these can have come through in its long form.
        EXPECT_EQ(path.find("\xd0"), std::string::npos) << path << ": no Cyrillic in the 8.3 form";
    }
    EXPECT_TRUE(script);
}

// Two twins that must not be used, told apart by the message: one with a broken record is
// reported, one whose header does not fit the log is passed over without that message. Both copies
// must equal the one made from the log alone.
TEST_P(TwinImage, AnUnreadableOrForeignTwinLeavesThePathLinesInCharge) {
    SalvorRun run = search(work_ / "search");
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    const std::string log = *run.searchLog;
    const std::string twin = readWholeFile(work_ / "search/salv.jsonl").value_or("");
    const std::string rootWord = std::to_string(GetParam() == 32 ? root_ : 1);
    SalvorRun lines = copyIn("lines", {rootWord, "tree"}, {{"salv.txt", log}});
    ASSERT_EQ(lines.child.exitStatus, 0) << lines.child.output;

    std::string broken = twin;
    // Goes in after the first line, so the header is still good and it is a later record that
    // makes the whole twin unreadable.
    broken.insert(broken.find('\n') + 1, "not a record\n");
    SalvorRun unreadable = copyIn("unreadable", {rootWord, "tree"}, {{"salv.txt", log}, {"salv.jsonl", broken}});
    ASSERT_EQ(unreadable.child.exitStatus, 0) << unreadable.child.output;
    EXPECT_NE(unreadable.child.output.find(
                  "The file salv.jsonl cannot be read; the names of salv.txt are used.\n"),
              std::string::npos)
        << unreadable.child.output;
    EXPECT_EQ(listing(copied("unreadable")), listing(copied("lines")));

    std::string foreign = twin;
    const std::string cylinder = "\"cylinder\":";
    // Puts a digit in front of the cylinder, so that 0 becomes 10. The record is still valid JSON,
    // but its header no longer agrees with the log.
    foreign.insert(foreign.find(cylinder) + cylinder.size(), "1");
    SalvorRun other = copyIn("foreign", {rootWord, "tree"}, {{"salv.txt", log}, {"salv.jsonl", foreign}});
    ASSERT_EQ(other.child.exitStatus, 0) << other.child.output;
    EXPECT_EQ(other.child.output.find("cannot be read"), std::string::npos) << other.child.output;
    EXPECT_EQ(listing(copied("foreign")), listing(copied("lines")));
}

// Follows the twin through its rules in one directory: an existing one blocks a new log, "+"
// creates a missing one, a second run adds to it, and a third run with another option makes the
// two headers disagree.
TEST_P(TwinImage, AnExistingTwinRefusesANewLogAndIsAppendedToWithPlus) {
    const std::string dir = work_ / "rules";
    fs::create_directories(dir);
    std::ofstream(dir + "/salv.jsonl") << "mine\n";
    SalvorRun refused = search(dir);
    EXPECT_EQ(refused.child.exitStatus, 1);
    EXPECT_NE(refused.child.output.find("The file salv.jsonl already exists.\n"), std::string::npos)
        << refused.child.output;
    // The refusal has to come before the log is created, or a run that failed would leave an empty
    // salv.txt behind.
    EXPECT_FALSE(fs::exists(dir + "/salv.txt")) << "nothing is written";
    EXPECT_EQ(readWholeFile(dir + "/salv.jsonl"), "mine\n");

    fs::remove(dir + "/salv.jsonl");
    // An empty log without a twin: the "+" run below finds something to append to and has to make
    // the twin itself.
    std::ofstream(dir + "/salv.txt") << "";
    // Spells out the whole command, because the log name must carry the "+": disk, the numbers of
    // the image, log name, then the options.
    auto appendedSearch = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> words = {"1"};
        for (const std::string& w : image_->numbers().words()) words.push_back(w);
        words.push_back("+salv.txt");
        words.insert(words.end(), extra.begin(), extra.end());
        return runSalvor(*image_, dir, words, options());
    };
    SalvorRun first = appendedSearch({});
    ASSERT_EQ(first.child.exitStatus, 0) << first.child.output;
    ASSERT_TRUE(fs::exists(dir + "/salv.jsonl")) << "made when missing";
    SalvorRun second = appendedSearch({});
    ASSERT_EQ(second.child.exitStatus, 0) << second.child.output;
    const std::string twin = readWholeFile(dir + "/salv.jsonl").value_or("");
    size_t headers = 0;
    // The comparison adds 1 for each header record; every run appended to the file brings one.
    for (const JsonValue& record : twinRecords(twin)) headers += record.member("type")->string == "header";
    EXPECT_EQ(headers, 2u);
    const std::string log = readWholeFile(dir + "/salv.txt").value_or("");
    const std::string rootWord = std::to_string(GetParam() == 32 ? root_ : 1);
    SalvorRun exact = copyIn("appended", {rootWord, "tree", "ner"}, {{"salv.txt", log}, {"salv.jsonl", twin}});
    ASSERT_EQ(exact.child.exitStatus, 0) << exact.child.output;
    // Both runs used the same options, so their headers agree and the twin still supplies the
    // names, although log and twin now hold each section twice.
    EXPECT_EQ(listing(copied("appended")), listing(expectedFiles()));

    // A third run with STRICT: the search log's header, read from its first
    // lines, is still the first run's, the twin's last header is not, so the
    // path lines name the directories.
    SalvorRun third = appendedSearch({"strict"});
    ASSERT_EQ(third.child.exitStatus, 0) << third.child.output;
    SalvorRun lines = copyIn("disagreeing", {rootWord, "tree", "ner"},
                             {{"salv.txt", readWholeFile(dir + "/salv.txt").value_or("")},
                              {"salv.jsonl", readWholeFile(dir + "/salv.jsonl").value_or("")}});
    ASSERT_EQ(lines.child.exitStatus, 0) << lines.child.output;
    // The names must be wrong here: that shows the twin was set aside and the path lines were
    // used.
    EXPECT_NE(listing(copied("disagreeing")), listing(expectedFiles()));
}

// Puts paths into the twin that cannot be a directory below the start. The copy must still
// succeed, report the directory as one it cannot enter, and leave that section out instead of
// copying it to some other place.
TEST_P(TwinImage, HostileLongPathsInTheTwinEnterNothingOutsideTheStartDirectory) {
    SalvorRun run = search(work_ / "search");
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    const std::string log = *run.searchLog;
    const std::string twin = readWholeFile(work_ / "search/salv.jsonl").value_or("");
    // Four backslashes in the source are two in the JSON text and one in the path.
    const std::string athens = "\"longPath\":\"Αθήνα\\\\\"";
    const size_t at = twin.find(athens);
    ASSERT_NE(at, std::string::npos);
    const std::string rootWord = std::to_string(GetParam() == 32 ? root_ : 1);
    // As JSON text: each "\\" is one backslash of the path.
    const std::string HOSTILE[] = {
        "..\\\\..\\\\escaped\\\\", "a/b\\\\", "\\\\etc\\\\", "x\\\\\\\\y\\\\",
        ".\\\\", "nul\\u0000byte\\\\", std::string(300, 'L') + "\\\\",
    };
    int n = 0;
    for (const std::string& hostile : HOSTILE) {
        SCOPED_TRACE(hostile);
        std::string edited = twin;
        // `at` was found in the unedited twin and stays right, because each round starts again
        // from a fresh copy of it.
        edited.replace(at, athens.size(), "\"longPath\":\"" + hostile + "\"");
        const std::string name = "hostile" + std::to_string(n++);
        SalvorRun copy = copyIn(name, {rootWord, "tree"}, {{"salv.txt", log}, {"salv.jsonl", edited}});
        ASSERT_EQ(copy.child.exitStatus, 0) << copy.child.output;
        EXPECT_EQ(copy.child.output.find("cannot be read"), std::string::npos) << copy.child.output;
        EXPECT_NE(copy.child.output.find(" cannot be entered.\n"), std::string::npos) << copy.child.output;
        for (const auto& [path, content] : copied(name)) {
            EXPECT_EQ(path.find(".."), std::string::npos) << path;
            // The only file of the section whose path was replaced; finding it would mean its
            // content was put somewhere after all.
            EXPECT_EQ(path.find("Σπάρτη"), std::string::npos)
                << path << ": the section is not copied elsewhere";
        }
    }
    // Seen from work_/hostile0, "..\..\escaped" leads to the parent of `work_`, and a single step
    // up to `work_` itself. Neither place may have the directory.
    EXPECT_FALSE(fs::exists(fs::path(work_.path()).parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(work_ / "escaped"));
}

// The parameter is the FAT width given to the image, and the tests also choose the root word by
// it. The names end in Fat16 and Fat32.
INSTANTIATE_TEST_SUITE_P(FileSystems, TwinImage, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) { return "Fat" + std::to_string(param.param); });

}  // namespace
}  // namespace salvor::test

// The COPYFILES search on disks made by mkfs.fat and filled with mtools, then
// damaged: a directory's files come back with their names, bytes and times,
// and nothing else, whatever the code page; failures leave no file behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

// No two sizes are equal, because the 8.3 test tells the copied files apart by size alone. With 2
// KB clusters, 2048 fills one cluster exactly, 2049 spills one byte into a second, and 0 needs
// none. The seconds are even, as FAT keeps modification times in steps of two seconds.
const WrittenTree NATIONAL_NAMES = {
    {{"DOCS", "2019-05-06 07:08:10"}},
    {
        {"DOCS/Αθήνα και Σπάρτη.txt", 700, "2021-03-04 05:06:08"},
        {"DOCS/Москва.doc", 5000, "2020-01-02 03:04:06"},
        {"DOCS/Smile XX file.txt", 1, "2018-07-08 09:10:12"},  // XX becomes an emoji: mtools cannot write one
        {"DOCS/Preis 5€ A.txt", 2048, "2017-01-01 00:00:02"},
        {"DOCS/Preis 5€ B.txt", 2049, "2017-01-01 00:00:04"},
        {"DOCS/100% done.txt", 10, "2016-06-06 06:06:06"},
        {"DOCS/Résumé Übersicht.txt", 9000, "2015-05-05 05:05:04"},
        {"DOCS/PLAIN.DAT", 4096, "2014-04-04 04:04:04"},
        {"DOCS/NOTES.TXT", 33, "2013-03-03 03:03:02"},
        {"DOCS/EMPTY.TXT", 0, "2012-02-02 02:02:02"},
    },
};

struct HostFile {
    std::string content;
    int64_t modified = 0;
};

/// Every regular file in a directory, by name.
std::map<std::string, HostFile> filesIn(const std::string& directory) {
    // Directories and other entries that are not regular files are skipped, so a test that must
    // notice them has to list the directory itself. A file that cannot be read shows up with empty
    // content.
    std::map<std::string, HostFile> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        // Zeroed first, so that a failing stat gives time 0 rather than a random one.
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        files[entry.path().filename()] = {readWholeFile(entry.path()).value_or(""), int64_t(info.st_mtime)};
    }
    return files;
}

/// The image, the cluster of DOCS, and the byte 12 of NOTES.TXT set to show it in lower case.
struct CopyImage {
    ScratchDirectory temp{"salvor-copy"};
    std::optional<MkfsImage> image;
    // The first cluster of DOCS, 0 until make has found it. putEmoji and copyWords both depend on
    // it.
    uint32_t docs = 0;
    std::string error;

    // Builds the disk in an order that matters: the tree is written, DOCS is located, its entries
    // are patched, and the damage comes last. On failure it returns false with the reason in
    // error; the comma expressions set the text and yield false in one step.
    bool make(int fatBits, int32_t sectorsPerCluster, int32_t cylinders = 8) {
        image = MkfsImage::create(temp / "copy.img", MkfsRequest{fatBits, sectorsPerCluster, {cylinders, 255, 63}, 63},
                                  error);
        if (!image || !writeTree(*image, temp / "tree", NATIONAL_NAMES, error)) return false;
        FatImageTree tree(*image);
        const auto dirs = tree.walk();
        const ImageSlot* slot = tree.find(dirs, "DOCS");
        if (!slot) return error = "DOCS not found", false;
        docs = slot->cluster();
        if (!putEmoji(tree)) return error = "emoji", false;
        std::optional<int64_t> notes = tree.slotOffset(docs, "NOTES   TXT");
        if (!notes) return error = "NOTES.TXT not found", false;
        // Bit 0x08 shows the base name in lower case and bit 0x10 the extension. The stored name
        // stays NOTES.TXT, which is why the long-name copy expects notes.txt and the 8.3 copy
        // NOTES.TXT.
        const uint8_t lowerBoth = 0x18;
        if (!image->write(*notes + 12, std::span<const uint8_t>(&lowerBoth, 1))) return error = "patch", false;
        return image->damage() || (error = "damage", false);
    }

    /// The units "XX" of "Smile XX file.txt" become U+1F600 as a surrogate pair.
    bool putEmoji(const FatImageTree& tree) {
        for (const ImageSlot& slot : tree.directorySlots(docs)) {
            if (slot.longName != utf16("Smile XX file.txt")) continue;
            // The short name is whatever mtools made of the long one, so it is taken from the slot
            // found rather than written out here.
            std::optional<int64_t> at = tree.slotOffset(docs, slot.name8() + slot.ext3());
            // Units 6 and 7 of the first piece, in the slot right before the entry.
            const uint8_t pair[4] = {0x3D, 0xD8, 0x00, 0xDE};
            // In "Smile XX file.txt" the two X are units 6 and 7, stored at bytes 16 and 18 of the
            // piece. U+1F600 is the pair D83D DE00, low byte first: 3D D8, then 00 DE. The piece's
            // checksum covers only the short name, so it still matches.
            return at && image->write(*at - 32 + 16, std::span<const uint8_t>(pair, 2)) &&
                   image->write(*at - 32 + 18, std::span<const uint8_t>(pair + 2, 2));
        }
        return false;
    }

    // The command line: disk 1, the image's numbers, COPYFILES with the cluster of DOCS, then any
    // further words. It can be called only after make has succeeded, since it reads image and
    // docs.
    std::vector<std::string> copyWords(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> words = {"1"};
        for (const std::string& w : image->numbers().words()) words.push_back(w);
        words.insert(words.end(), {"COPYFILES", std::to_string(docs)});
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    }
};

/// What a copy with long names on must leave: every file under its exact
/// long name (NOTES.TXT as its lower-case bits show it), the empty one too.
std::map<std::string, HostFile> expectedLongNameCopy() {
    std::map<std::string, HostFile> expected;
    for (const TreeFile& f : NATIONAL_NAMES.files) {
        // Drops the leading "DOCS/", as the copy puts the files straight into the working
        // directory. The two names after it are those that make patched on the disk.
        std::string name = f.path.substr(f.path.find('/') + 1);
        if (name == "NOTES.TXT") name = "notes.txt";
        if (name == "Smile XX file.txt") name = "Smile \U0001F600 file.txt";
        expected[name] = {contentOf(f.size), utcSeconds(f.when)};
    }
    return expected;
}

// Checks both ways: each wanted file must be there with its bytes and time, and no other file may
// be. The failures are not fatal, so one run reports every difference.
void expectSameFiles(const std::map<std::string, HostFile>& got, const std::map<std::string, HostFile>& want,
                     const std::string& caseName) {
    for (const auto& [name, file] : want) {
        auto it = got.find(name);
        if (it == got.end()) {
            ADD_FAILURE() << caseName << ": missing " << name;
            continue;
        }
        EXPECT_EQ(it->second.content, file.content) << caseName << ": " << name;
        EXPECT_EQ(it->second.modified, file.modified) << caseName << ": " << name;
    }
    for (const auto& [name, file] : got) {
        if (!want.count(name)) ADD_FAILURE() << caseName << ": extra " << name;
    }
}

// FAT stores local time without a zone, and the expected times are reckoned with utcSeconds. In
// another zone each modification time would be off by that zone's offset.
ChildOptions utcRun() {
    ChildOptions options;
    options.env["TZ"] = "UTC";
    return options;
}

TEST(CopyFiles, LongNamesComeBackExactlyWithTheirBytesAndTimes) {
    struct Case {
        const char* name;
        int fatBits;
        int32_t sectorsPerCluster;
        int codePage;
        int32_t cylinders = 8;
    };
    // The cylinders keep the cluster count on the right side of 65525, where FAT32 begins. 8
    // cylinders are 8 * 255 * 63 = 128520 sectors, or about 32000 clusters of 4 sectors.
    // Single-sector clusters need 4 cylinders, 64260 sectors, to stay FAT16. 40 cylinders give
    // about 80000 clusters of 8 sectors, and 140 about 70000 of 32.
    const Case CASES[] = {
        {"FAT16, 2 KB clusters, code page 437", 16, 4, 437},
        {"FAT16, 512-byte clusters, code page 850", 16, 1, 850, 4},
        {"FAT32, 4 KB clusters, code page 850", 32, 8, 850, 40},
        {"FAT32, 16 KB clusters, code page 437", 32, 32, 437, 140},
    };
    for (const Case& c : CASES) {
        CopyImage disk;
        ASSERT_TRUE(disk.make(c.fatBits, c.sectorsPerCluster, c.cylinders)) << c.name << ": " << disk.error;
        // A new directory for each case, since a file left from the case before would count as
        // extra or hide a missing one.
        ScratchDirectory work("salvor-copy-run");
        ChildOptions options = utcRun();
        options.env["CODEPAGE"] = std::to_string(c.codePage);
        SalvorRun run = runSalvor(*disk.image, work.path(), disk.copyWords(), options);
        ASSERT_EQ(run.child.exitStatus, 0) << c.name << "\n" << run.child.output;
        // The same names are expected under both code pages, though neither holds the Greek, the
        // Cyrillic and the emoji together.
        expectSameFiles(filesIn(work.path()), expectedLongNameCopy(), c.name);
    }
}

TEST(CopyFiles, TheEightThreeFormWritesShortNamesAndARenameScript) {
    CopyImage disk;
    ASSERT_TRUE(disk.make(16, 4)) << disk.error;
    ScratchDirectory work("salvor-copy-run");
    ChildOptions options = utcRun();
    options.env["CODEPAGE"] = "850";
    SalvorRun run = runSalvor(*disk.image, work.path(), disk.copyWords({"DOS"}), options);
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;

    std::map<std::string, HostFile> got = filesIn(work.path());
    ASSERT_TRUE(got.count("LONGNAME.BAT")) << run.child.output;
    const std::string script = got["LONGNAME.BAT"].content;
    // Taken out of the map so that only copied files remain for the search by size and for the
    // count below.
    got.erase("LONGNAME.BAT");
    // The sizes tell the written files apart.
    size_t copied = 0;
    for (const TreeFile& f : NATIONAL_NAMES.files) {
        ++copied;
        const std::string longName = f.path.substr(5);
        auto it = std::find_if(got.begin(), got.end(), [&](const auto& g) { return g.second.content.size() == f.size; });
        ASSERT_NE(it, got.end()) << longName;
        EXPECT_EQ(it->second.content, contentOf(f.size)) << longName;
        EXPECT_EQ(it->second.modified, utcSeconds(f.when)) << longName;
        // Holds for each file, also for NOTES.TXT, whose lower-case bits the long-name form
        // follows.
        EXPECT_EQ(it->first.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << it->first;
    }
    EXPECT_EQ(got.size(), copied);
    EXPECT_TRUE(got.count("PLAIN.DAT"));
    EXPECT_TRUE(got.count("NOTES.TXT")) << "the 8.3 form keeps names upper case";
    // A line for every long name whose code-page form is not empty: the Greek
    // and the Cyrillic names begin with a character code page 850 lacks. Both
    // names are quoted and "%" is doubled in both for the batch file; "€" and
    // the emoji end the code-page form.
    const std::vector<std::string> lines = {
        "ren \"SMILEX~1.TXT\" \"Smile \"\r\n",
        "ren \"100%%DO~1.TXT\" \"100%% done.txt\"\r\n",
        "ren \"PREIS5~1.TXT\" \"Preis 5\"\r\n",
        "ren \"PREIS5~2.TXT\" \"Preis 5\"\r\n",
        "ren \"R\x90SUM\x90~1.TXT\" \"R\x82sum\x82 \x9A" "bersicht.txt\"\r\n",
    };
    // The whole script is compared, so the order of its lines counts too. In code page 850, 0x90
    // is É, 0x82 is é and 0x9A is Ü. The literal is split after \x9A because the b and e that
    // follow would otherwise be read as more hex digits.
    std::string expectedScript;
    for (const std::string& line : lines) expectedScript += line;
    EXPECT_EQ(script, expectedScript);
}

TEST(CopyFiles, FailuresLeaveNoFileAndNameTheFileInTheFailureLog) {
    CopyImage disk;
    ASSERT_TRUE(disk.make(16, 4)) << disk.error;
    FatImageTree tree(*disk.image);
    const std::vector<ImageSlot> slots = tree.directorySlots(disk.docs);
    const ImageSlot* plain = nullptr;
    for (const ImageSlot& slot : slots) {
        // The pointer refers into slots, so that vector must stay unchanged while plain is used.
        if (slot.name8() == "PLAIN   ") plain = &slot;
    }
    ASSERT_NE(plain, nullptr);
    // The second sector of the file's first cluster. Bytes 0 to 511 can be read and the failure
    // comes at byte 512, when part of the 4096 bytes has already been reached.
    const int64_t plainSector = disk.image->layout().clusterSector(plain->cluster()) + 1;
    ScratchDirectory work("salvor-copy-run");
    const std::string map = work / "disk.map";
    {
        std::ofstream out(map);
        // The last block is 1 GiB long, far more than the image of about 66 MB, so it covers the
        // rest of the disk without reckoning its size. The inner block closes the file before the
        // search reads it.
        out << "0x0 +\n0x0 " << plainSector * 512 << " +\n" << plainSector * 512 << " 0x200 -\n"
            << (plainSector + 1) * 512 << " 0x40000000 +\n";
    }
    ScratchDirectory target("salvor-copy-target");
    // A file already there is never overwritten.
    { std::ofstream(target / "Москва.doc") << "mine"; }
    ChildOptions options = utcRun();
    options.env["SALVOR_MAP1"] = map;
    SalvorRun run = runSalvor(*disk.image, target.path(), disk.copyWords({"NER"}), options);
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    EXPECT_NE(run.child.output.find("  Exists\n"), std::string::npos) << run.child.output;
    EXPECT_NE(run.child.output.find("  Error\n"), std::string::npos) << run.child.output;
    std::map<std::string, HostFile> got = filesIn(target.path());
    // If the file were gone, the index would add an empty entry, and the comparison with "mine"
    // would fail as it should.
    EXPECT_EQ(got["Москва.doc"].content, "mine");
    EXPECT_FALSE(got.count("PLAIN.DAT")) << "a file that could not be read is not left half written";
    ASSERT_TRUE(got.count("SALVOR.LOG"));
    // The exact text also shows that the file skipped because it exists gets no line in the
    // failure log.
    EXPECT_EQ(got["SALVOR.LOG"].content, "PLAIN.DAT Read error\r\n");
}

TEST(CopyFiles, ARenameScriptAlreadyThereEndsTheEightThreeCopy) {
    CopyImage disk;
    ASSERT_TRUE(disk.make(16, 4)) << disk.error;
    ScratchDirectory work("salvor-copy-run");
    { std::ofstream(work / "LongName.bat") << "old"; }
    // The script lies there as LongName.bat, while the message names LONGNAME.BAT: the check has
    // to ignore case even where the file system tells the two apart.
    SalvorRun run = runSalvor(*disk.image, work.path(), disk.copyWords({"DOS", "NER"}), utcRun());
    EXPECT_EQ(run.child.exitStatus, 1) << run.child.output;
    EXPECT_NE(run.child.output.find("LONGNAME.BAT already exists.\n"), std::string::npos) << run.child.output;
    // Only the old script is left, so the run stopped before it copied anything.
    EXPECT_EQ(filesIn(work.path()).size(), 1u);
}

TEST(CopyFiles, AFileSizeLimitEndsTheRunWithoutAPartialFile) {
    CopyImage disk;
    ASSERT_TRUE(disk.make(16, 4)) << disk.error;
    ScratchDirectory work("salvor-copy-run");
    // The limit applies to the child only; salvor ignores SIGXFSZ, so the write fails.
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\"", SALVOR_BINARY};
    // The shell takes the word after its script as $0, here the program, and these words as "$@".
    // With exec the program replaces the shell, so the exit status is its own and the limit still
    // holds.
    for (const std::string& w : disk.copyWords()) argv.push_back(w);
    ChildOptions options = utcRun();
    options.env["SALVOR_DISK1"] = disk.image->path();
    options.env["SALVOR_GEOMETRY1"] = disk.image->disk().geometryText();
    options.env["CODEPAGE"] = "437";
    options.workingDirectory = work.path();
    ChildResult run = runChild(argv, options);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("\nError writing file.\n"), std::string::npos) << run.output;
    for (const auto& [name, file] : filesIn(work.path())) {
        // Shells differ in the unit of ulimit -f: 4 means 2048 bytes in blocks of 512, or 4096 in
        // blocks of 1024. The bound allows for both, and the 9000-byte file is past either.
        EXPECT_LE(file.content.size(), 4096u) << name;
        EXPECT_EQ(file.content, contentOf(file.content.size())) << name << ": only whole files stay";
    }
    EXPECT_FALSE(filesIn(work.path()).count("Résumé Übersicht.txt")) << "the 9000-byte file is past the limit";
}

TEST(CopyFiles, HostileNamesCreateNothingOutsideTheDirectory) {
    CopyImage disk;
    ASSERT_TRUE(disk.make(16, 4)) << disk.error;
    // Long names turned into "../../escaped" and "a/b", and a short name of dots.
    FatImageTree tree(*disk.image);
    // Replaces the long name of a short entry by one of at most 13 units, written into the slot
    // right before it. A failed ASSERT in here leaves only the lambda; the test records the
    // failure and goes on.
    auto patchUnits = [&](const std::string& name11, std::u16string_view units) {
        std::optional<int64_t> at = tree.slotOffset(disk.docs, name11);
        ASSERT_TRUE(at) << name11;
        std::vector<uint8_t> piece = disk.image->read(*at - 32, 32);
        constexpr int OFFSETS[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int i = 0; i < 13; ++i) {
            // A name shorter than the piece ends with one zero unit and is then filled with
            // 0xFFFF: "a/b" takes units 0 to 2, unit 3 is zero, and 4 to 12 are fill.
            // "../../escaped" has exactly 13 units and so needs no end mark.
            const uint16_t u = i < int(units.size()) ? units[size_t(i)] : i == int(units.size()) ? 0 : 0xFFFF;
            piece[size_t(OFFSETS[i])] = uint8_t(u);
            piece[size_t(OFFSETS[i]) + 1] = uint8_t(u >> 8);
        }
        // Number 1 with the last-piece bit 0x40: this single piece is now the whole long name, so
        // older pieces further in front no longer belong to it.
        piece[0] = 0x41;
        ASSERT_TRUE(disk.image->write(*at - 32, piece));
    };
    std::string resume, moscow;
    // The short names must be collected before patching, since the long names they are found by
    // are then overwritten.
    for (const ImageSlot& slot : tree.directorySlots(disk.docs)) {
        if (slot.longName == utf16("Résumé Übersicht.txt")) resume = slot.name8() + slot.ext3();
        if (slot.longName == utf16("Москва.doc")) moscow = slot.name8() + slot.ext3();
    }
    ASSERT_FALSE(resume.empty());
    ASSERT_FALSE(moscow.empty());
    // Each long name gets one piece in front of its short entry (the checksum stays right).
    patchUnits(resume, u"../../escaped");
    patchUnits(moscow, u"a/b");
    std::optional<int64_t> plain = tree.slotOffset(disk.docs, "PLAIN   DAT");
    ASSERT_TRUE(plain);
    // Eleven bytes, the full 8.3 name field, so nothing of PLAIN.DAT is left and the entry reads
    // as "..".
    const uint8_t dots[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    ASSERT_TRUE(disk.image->write(*plain, dots));

    ScratchDirectory outer("salvor-copy-outer");
    // Two levels deep, so that "../../escaped" seen from here would land in outer, where the
    // listing below would find it.
    const std::string work = outer / "a/work";
    fs::create_directories(work);
    SalvorRun run = runSalvor(*disk.image, work, disk.copyWords(), utcRun());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    EXPECT_NE(run.child.output.find("  Open error\n"), std::string::npos) << run.child.output;
    // Nothing was made beside or above the directory being written.
    std::vector<std::string> outside;
    for (const auto& entry : fs::recursive_directory_iterator(outer.path())) {
        // Leaves out the two directories made above and whatever lies directly in work; anything
        // deeper, such as a/b under work, counts as outside.
        if (entry.path().parent_path() != work && entry.path() != work && entry.path() != fs::path(outer / "a")) {
            outside.push_back(entry.path());
        }
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(outside.empty()) << outside.front();
    for (const auto& entry : fs::directory_iterator(work)) EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    std::map<std::string, HostFile> got = filesIn(work);
    EXPECT_TRUE(got.count("SALVOR.LOG"));
}

}  // namespace
}  // namespace salvor::test

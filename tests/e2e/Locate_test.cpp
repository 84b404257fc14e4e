// Locate mode over images made by mkfs.fat and filled by mtools, boot sector
// and partition table wiped: the first command it prints, run as printed,
// writes exactly the search log that the file system's true numbers give.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/RawImageBuilder.h"
#include "support/SalvorRun.h"
#include "support/Slots.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

// DATA.BIN takes 137 clusters of 512 bytes and still 3 of 32 KB, so it has a chain at each cluster
// size tested with this tree; EMPTY.TXT needs no cluster at all.
const WrittenTree TREE = {
    {
        {"DIR1", "2019-05-06 07:08:10"},
        {"DIR1/SUB", "2018-11-12 13:14:16"},
        {"DIR1/SUB/DEEPER", "2018-11-12 13:14:18"},
        {"Mixed Case Dir", "2017-01-02 03:04:06"},
    },
    {
        {"ROOTFILE.TXT", 10, "2020-02-29 23:58:58"},
        {"DIR1/file one.txt", 1000, "2021-03-04 05:06:08"},
        {"DIR1/SUB/DATA.BIN", 70000, "2022-12-31 12:00:00"},
        {"Mixed Case Dir/EMPTY.TXT", 0, "2016-06-06 06:06:06"},
    },
};

// commands and tableLines run in step: tableLines[i] is the line printed right above commands[i].
struct LocateRun {
    ChildResult child;
    std::vector<std::string> lines;     // the screen, line by line
    std::vector<std::string> commands;  // the search commands, in the order printed
    std::vector<std::string> tableLines;
};

// Runs locate on disk 1 and picks the commands out of the screen text. A caller has to check that
// commands is not empty before it takes the first one, since a run that finds nothing leaves it
// so.
LocateRun runLocate(const MkfsImage& image, const std::string& work, const std::vector<std::string>& extraWords = {},
                    ChildOptions options = {}) {
    std::vector<std::string> words = {"locate", "1"};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    LocateRun run;
    run.child = runSalvor(image, work, words, options).child;
    std::istringstream screen(run.child.output);
    for (std::string line; std::getline(screen, line);) {
        run.lines.push_back(line);
        // A command starts either with salvor or, when a geometry was set, with that setting;
        // rfind at position 0 tests the start of the line alone.
        if (line.rfind("salvor ", 0) == 0 || line.rfind("SALVOR_GEOMETRY", 0) == 0) {
            run.commands.push_back(line);
            // The command itself was pushed just above, so size() - 2 is the line before it. This
            // needs some line printed ahead of the first command.
            run.tableLines.push_back(run.lines[run.lines.size() - 2]);
        }
    }
    return run;
}

/// The words a printed command hands to salvor, without the setting in front.
std::vector<std::string> commandWords(const std::string& command) {
    // Seven is the length of "salvor " with its blank. The search minds case, so the setting in
    // front does not match: "SALVOR_GEOMETRY1=... salvor 1 63 ..." gives "1", "63" and so on.
    std::istringstream in(command.substr(command.find("salvor ") + 7));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The order here is what the indexes in later tests rely on: word 0 is the disk, word 1 the first
// of the image's numbers, word 5 the cluster size, word 6 the root, and the last the log's name.
std::vector<std::string> trueWords(const MkfsImage& image) {
    std::vector<std::string> words = {"1"};
    for (const std::string& w : image.numbers().words()) words.push_back(w);
    words.push_back("salv.txt");
    return words;
}

// Each call has a directory of its own, so searches that write the same log name do not meet. A
// failed search gives nullopt even if it left part of a log.
std::optional<std::string> searchLogOf(const MkfsImage& image, const std::vector<std::string>& words) {
    ScratchDirectory work("salvor-locate-search");
    SalvorRun run = runSalvor(image, work.path(), words);
    if (run.child.exitStatus != 0) return std::nullopt;
    return run.searchLog;
}

/// The printed command gives the search log of the true numbers.
void expectSameSearch(const MkfsImage& image, const std::string& command) {
    // Compares the words first and then runs both searches, so a command that looks right but
    // cannot be run does not pass. A failed ASSERT leaves this helper alone; the calling test goes
    // on.
    std::vector<std::string> words = commandWords(command);
    EXPECT_EQ(words, trueWords(image)) << command;
    std::optional<std::string> printed = searchLogOf(image, words), expected = searchLogOf(image, trueWords(image));
    ASSERT_TRUE(printed) << command;
    ASSERT_TRUE(expected);
    EXPECT_EQ(firstDifference(*printed, *expected), "") << command;
}

// Partitions made with the same name go into the same image file; a second one needs
// onExistingImage set in its request.
std::optional<MkfsImage> treeImage(const ScratchDirectory& temp, const MkfsRequest& request, const WrittenTree& tree,
                                   std::string& error, const std::string& name = "disk.img") {
    return imageWithTree(temp / name, request, temp / (name + ".tree"), tree, error);
}

/// count FAT16 partitions of 19,000 sectors, 20,000 sectors apart on one
/// image of 8 cylinders, each holding tree, all damaged; clusterSectors(i)
/// gives partition i's cluster size. Empty with the reason in error.
std::vector<MkfsImage> damagedPartitions(const ScratchDirectory& temp, int count, int32_t (*clusterSectors)(int),
                                         const WrittenTree& tree, std::string& error) {
    std::vector<MkfsImage> images;
    for (int i = 0; i < count; ++i) {
        // Partition i starts at 63 + 20,000 × i. The image has 8 × 16,065 = 128,520 sectors, so
        // six fit: the last runs from 100,063 up to 119,063. A seventh would end at 139,063.
        MkfsRequest request{16, clusterSectors(i), {8, 255, 63}, 63 + i * 20000, 19000};
        request.onExistingImage = i > 0;
        std::optional<MkfsImage> image = treeImage(temp, request, tree, error);
        if (!image) return {};
        images.push_back(*image);
    }
    // Damage waits until the last partition is filled, as all of them share one image and its
    // partition table.
    for (MkfsImage& image : images) {
        if (!image.damage()) {
            error = "the partitions could not be damaged";
            return {};
        }
    }
    return images;
}

struct LayoutCase {
    const char* name;
    MkfsRequest request;
};

// The disk sizes have to respect the cluster limits: a FAT16 has 4085 to 65,524 clusters, a FAT32
// normally more. The last row's 265 × 16,065 sectors give about 66,500 clusters of 64 sectors, so
// with a few cylinders less it would no longer be a regular FAT32. Sector 16065 is the start of
// the second cylinder with 255 heads.
const LayoutCase LAYOUTS[] = {
    {"FAT16, 512-byte clusters, partition at sector 63", {16, 1, {1, 255, 63}, 63}},
    {"FAT16, 2 KB clusters, partition at a cylinder boundary", {16, 4, {3, 255, 63}, 16065}},
    {"FAT16, 4 KB clusters, 16 heads", {16, 8, {40, 16, 63}, 63}},
    {"FAT16, 16 KB clusters, partition at sector 2048", {16, 32, {30, 255, 63}, 2048}},
    {"FAT16, 32 KB clusters, 1024 root entries", {16, 64, {17, 255, 63}, 63, 0, 1024}},
    {"FAT16, 2 KB clusters, 256 root entries, 16 heads at sector 2048", {16, 4, {60, 16, 63}, 2048, 0, 256}},
    {"FAT32, 512-byte clusters, partition at sector 63", {32, 1, {5, 255, 63}, 63}},
    {"FAT32, 2 KB clusters, 16 heads, partition at sector 2048", {32, 4, {270, 16, 63}, 2048}},
    {"FAT32, 4 KB clusters, partition at a cylinder boundary", {32, 8, {35, 255, 63}, 16065}},
    {"FAT32, 16 KB clusters, partition at sector 2048", {32, 32, {132, 255, 63}, 2048}},
    {"FAT32, 32 KB clusters, partition at sector 63", {32, 64, {265, 255, 63}, 63}},
};

TEST(Locate, TheFirstCommandGivesTheSearchOfTheTrueNumbers) {
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(c.name);
        ScratchDirectory temp("salvor-locate");
        std::string error;
        std::optional<MkfsImage> image = treeImage(temp, c.request, TREE, error);
        ASSERT_TRUE(image) << error;
        ASSERT_TRUE(image->damage());

        ScratchDirectory work("salvor-locate-run");
        LocateRun run = runLocate(*image, work.path());
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        ASSERT_FALSE(run.commands.empty()) << run.child.output;
        // The run was given a geometry, so the printed command has to repeat it; otherwise it
        // could not be run as printed.
        EXPECT_EQ(run.commands[0].rfind("SALVOR_GEOMETRY1=" + image->disk().geometryText() + " salvor 1 ", 0), 0u)
            << run.commands[0];
        // 66 characters are the columns alone: a certainty mark would make the line longer.
        EXPECT_EQ(run.tableLines[0].size(), 66u) << run.tableLines[0];
        expectSameSearch(*image, run.commands[0]);
    }
}

TEST(Locate, TwoPartitionsBothWithTheirOwnCommands) {
    ScratchDirectory temp("salvor-locate-two");
    std::string error;
    const DiskShape disk{40, 255, 63};
    // The first partition ends exactly with the tenth cylinder: 63 + 160,587 = 160,650 = 10 ×
    // 16,065. The second starts two cylinders later, at sector 192,780.
    MkfsRequest first{16, 4, disk, 63, 10 * 16065 - 63};
    std::optional<MkfsImage> a = treeImage(temp, first, TREE, error);
    ASSERT_TRUE(a) << error;
    MkfsRequest second{32, 1, disk, 12 * 16065};
    second.onExistingImage = true;
    // Six directories against four, which settles the order in which the two are printed.
    WrittenTree more = TREE;
    more.directories.push_back({"EXTRA", "2023-01-01 00:00:00"});
    more.directories.push_back({"EXTRA/MORE", "2023-01-01 00:00:02"});
    std::optional<MkfsImage> b = treeImage(temp, second, more, error);
    ASSERT_TRUE(b) << error;
    ASSERT_TRUE(a->damage());
    ASSERT_TRUE(b->damage());

    ScratchDirectory work("salvor-locate-run");
    // a and b lie in one image file, so a single run over b's sees both.
    LocateRun run = runLocate(*b, work.path());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_GE(run.commands.size(), 2u) << run.child.output;
    SCOPED_TRACE(run.child.output);
    expectSameSearch(*b, run.commands[0]);  // the one with more directories
    expectSameSearch(*a, run.commands[1]);
}

TEST(Locate, ZerosAndRandomBytesGiveNoLayout) {
    ScratchDirectory temp("salvor-locate-nothing");
    std::string error;
    std::optional<MkfsImage> image = MkfsImage::create(temp / "disk.img", {16, 4, {4, 255, 63}, 63}, error);
    ASSERT_TRUE(image) << error;
    // A fixed seed, and mt19937 gives the same numbers on every platform: a failure can be
    // repeated.
    std::mt19937 random(11);
    std::vector<uint8_t> noise(size_t(3) << 20);
    for (uint8_t& b : noise) b = uint8_t(random());
    // Clears everything mkfs wrote, so nothing of a real file system is left to be found.
    ASSERT_TRUE(image->write(0, std::vector<uint8_t>(size_t(image->disk().totalSectors()) * 512, 0)));
    // 3 MB of noise at 5 MB and again at 20 MB, both inside the 31 MB image. The same bytes stand
    // there twice, yet must not pass for a FAT and its copy.
    ASSERT_TRUE(image->write(int64_t(5) << 20, noise));
    ASSERT_TRUE(image->write(int64_t(20) << 20, noise));

    ScratchDirectory work("salvor-locate-run");
    LocateRun run = runLocate(*image, work.path());
    EXPECT_EQ(run.child.exitStatus, 1) << run.child.output;
    EXPECT_NE(run.child.output.find("No FAT found on disk 1 (64260 sectors read, 0 unreadable).\n"), std::string::npos)
        << run.child.output;
}

// A short directory slot with the directory attribute 0x10. The cluster is split into a high half
// at bytes 20 and 21 and a low half at 26 and 27, low byte first: 69,999 (0x1116F) gives 01 00 and
// 6F 11. name11 must be eleven characters, padded with blanks.
std::vector<uint8_t> slot(const std::string& name11, uint32_t cluster) {
    std::vector<uint8_t> s(32, 0);
    std::copy(name11.begin(), name11.end(), s.begin());
    s[11] = 0x10;
    s[20] = uint8_t(cluster >> 16), s[21] = uint8_t(cluster >> 24);
    s[26] = uint8_t(cluster), s[27] = uint8_t(cluster >> 8);
    return s;
}

TEST(Locate, HostileSectorsEndInAnOrderlyWay) {
    ScratchDirectory temp("salvor-locate-hostile");
    std::string error;
    std::optional<MkfsImage> image = treeImage(temp, {16, 8, {20, 255, 63}, 63}, TREE, error);
    ASSERT_TRUE(image) << error;
    const int64_t region = int64_t(3) * 16065 * 512;  // inside the partition's data, past the tree
    // More sectors than are kept that all read as the start of a FAT16, then
    // thousands of fake heads with random clusters.
    std::vector<uint8_t> pattern(size_t(100100) * 512);
    // Each sector begins F8 FF FF FF, the first two entries of a FAT16. 100,100 sectors of this
    // pass the limit of 100,000 starts named in the message below.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = (i % 4 == 0) ? 0xF8 : 0xFF;
    ASSERT_TRUE(image->write(region, pattern));
    std::mt19937 random(5);
    std::vector<uint8_t> heads(size_t(4) << 20, 0);
    // 8192 sectors, each starting like a subdirectory's first cluster. The clusters drawn go up to
    // 69,999, a range that reaches beyond what a FAT16 can number.
    for (size_t at = 0; at < heads.size(); at += 512) {
        std::vector<uint8_t> dot = slot(".          ", uint32_t(random() % 70000));
        std::vector<uint8_t> dotDot = slot("..         ", uint32_t(random() % 70000));
        std::copy(dot.begin(), dot.end(), heads.begin() + ptrdiff_t(at));
        std::copy(dotDot.begin(), dotDot.end(), heads.begin() + ptrdiff_t(at) + 32);
    }
    ASSERT_TRUE(image->write(region + int64_t(pattern.size()), heads));
    ASSERT_TRUE(image->damage());

    ScratchDirectory work("salvor-locate-run");
    auto started = std::chrono::steady_clock::now();
    LocateRun run = runLocate(*image, work.path());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The time limit is the child's own; the seconds measured are recorded for the report and not
    // judged.
    EXPECT_FALSE(run.child.timedOut);
    EXPECT_EQ(run.child.signal, 0);
    EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
    EXPECT_NE(run.child.output.find("\nMore than 100000 FAT starts; the rest are not listed.\n"), std::string::npos)
        << run.child.output;
    ASSERT_FALSE(run.commands.empty()) << run.child.output;
    EXPECT_EQ(commandWords(run.commands[0]), trueWords(*image)) << run.child.output;
    RecordProperty("seconds", std::to_string(seconds));
}

TEST(Locate, AMapfileWithMostOfTheDiskUnrescued) {
    ScratchDirectory temp("salvor-locate-mapfile");
    std::string error;
    std::optional<MkfsImage> image = treeImage(temp, {16, 4, {12, 255, 63}, 63}, TREE, error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->damage());
    // Only the first cylinder, where the FATs, the root and the directories lie, was rescued.
    const int64_t rescued = 16065 * 512, diskBytes = image->disk().totalSectors() * 512;
    {
        std::ofstream map(temp / "disk.map");
        // Position, size and status per line: 8,225,280 bytes rescued (+), the other 90,478,080
        // not (-). The two areas join without a gap up to the disk's end. The surrounding block
        // closes the stream, so the file is complete before the child reads it.
        map << "# Mapfile\n0x00000000 +\n0x0 " << rescued << " +\n" << rescued << " " << diskBytes - rescued << " -\n";
    }
    ScratchDirectory work("salvor-locate-run");
    ChildOptions options;
    options.env["SALVOR_MAP1"] = temp / "disk.map";
    LocateRun run = runLocate(*image, work.path(), {}, options);
    EXPECT_FALSE(run.child.timedOut);
    EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_FALSE(run.commands.empty()) << run.child.output;
    EXPECT_EQ(commandWords(run.commands[0]), trueWords(*image));
}

TEST(Locate, TheOutputLogFileHoldsTheResultAndIsNeverOverwritten) {
    ScratchDirectory temp("salvor-locate-log");
    std::string error;
    std::optional<MkfsImage> image = treeImage(temp, {16, 4, {3, 255, 63}, 63}, TREE, error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->damage());
    ScratchDirectory work("salvor-locate-run");

    LocateRun run = runLocate(*image, work.path(), {"Found.txt"});
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    std::optional<std::string> log = readWholeFile(work / "Found.txt");
    ASSERT_TRUE(log) << "the name keeps the letters typed";
    EXPECT_EQ(log->rfind("\r\nSalvor, version 5.5. \r\n\r\n-----FAT CHS -Size Cl --Root", 0), 0u) << *log;
    EXPECT_NE(log->find("\r\n" + run.commands[0] + "\r\n"), std::string::npos) << *log;
    EXPECT_NE(log->find("Bad:   directories in the data area that do not fit the layout.\r\n"), std::string::npos);
    EXPECT_EQ(log->find("Disk 1:"), std::string::npos) << "the disk line is for the screen";
    EXPECT_NE(run.child.output.find("Output logged to Found.txt"), std::string::npos);
    EXPECT_FALSE(readWholeFile(work / "Found.jsonl")) << "a search log has a twin, the table none";

    LocateRun again = runLocate(*image, work.path(), {"Found.txt"});
    EXPECT_EQ(again.child.exitStatus, 1);
    EXPECT_NE(again.child.output.find("The file Found.txt already exists."), std::string::npos) << again.child.output;

    LocateRun appended = runLocate(*image, work.path(), {"+Found.txt"});
    EXPECT_EQ(appended.child.exitStatus, 0) << appended.child.output;
    // Exactly twice: the refused run in between added nothing, and the appended run wrote its
    // whole output again, heading included.
    EXPECT_EQ(readWholeFile(work / "Found.txt")->size(), 2 * log->size());
    EXPECT_NE(appended.child.output.find("Output appended to Found.txt"), std::string::npos);
    EXPECT_FALSE(readWholeFile(work / "Found.jsonl"));
}

TEST(Locate, WordsThatAreNoLocateCommandGiveItsUsage) {
    ScratchDirectory temp("salvor-locate-usage");
    std::string error;
    std::optional<MkfsImage> image = MkfsImage::create(temp / "disk.img", {16, 1, {1, 255, 63}, 63}, error);
    ASSERT_TRUE(image) << error;
    // Each row breaks a rule: a disk is required and 9 is none, a bare number is no log name, at
    // most one word follows the disk, and locate has to come first.
    const std::vector<std::vector<std::string>> commands = {
        {"locate"}, {"locate", "9"}, {"locate", "1", "2"}, {"locate", "1", "a.txt", "b.txt"},
        {"locate", "1", "summary", "a.txt"}, {"1", "locate", "list"},
    };
    for (const std::vector<std::string>& words : commands) {
        ScratchDirectory work("salvor-locate-run");
        SalvorRun run = runSalvor(*image, work.path(), words);
        std::string joined;
        for (const std::string& w : words) joined += w + " ";
        EXPECT_EQ(run.child.exitStatus, 2) << joined;
        EXPECT_EQ(run.child.output, "\nSalvor, version 5.5. \n\nUsage: Salvor locate <disk number> [<log file>]\n") << joined;
        // Wrong words must be noticed before the log file is created.
        EXPECT_FALSE(readWholeFile(work / "a.txt")) << joined;
    }
    // An IDE device code passes the words and meets the disk check.
    ScratchDirectory work("salvor-locate-run");
    SalvorRun ide = runSalvor(*image, work.path(), {"locate", "PM"});
    // Status 1 and not 2: the words were accepted, the disk was refused.
    EXPECT_EQ(ide.child.exitStatus, 1);
    EXPECT_NE(ide.child.output.find("The option can be used in DOS mode."), std::string::npos) << ide.child.output;
}

TEST(Locate, TheProgressLineIsForATerminalOnly) {
    ScratchDirectory temp("salvor-locate-progress");
    std::string error;
    std::optional<MkfsImage> image = treeImage(temp, {16, 4, {3, 255, 63}, 63}, TREE, error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->damage());
    ScratchDirectory work("salvor-locate-run");
    ChildOptions terminal;
    terminal.terminal = true;
    LocateRun shown = runLocate(*image, work.path(), {}, terminal);
    EXPECT_EQ(shown.child.exitStatus, 0) << shown.child.output;
    EXPECT_NE(shown.child.output.find("\rLocating: "), std::string::npos) << shown.child.output;
    // No log file was named, so the second run can use the same directory.
    LocateRun piped = runLocate(*image, work.path());
    EXPECT_EQ(piped.child.output.find("Locating"), std::string::npos) << piped.child.output;
}

TEST(Locate, NoGeometrySettingNoSettingInTheCommand) {
    ScratchDirectory temp("salvor-locate-plain");
    std::string error;
    std::optional<MkfsImage> image = treeImage(temp, {16, 4, {3, 255, 63}, 63}, TREE, error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->damage());
    ScratchDirectory work("salvor-locate-run");
    // Set up without runSalvor, whose runs carry a geometry. unsetEnv also removes one that the
    // test process itself may have inherited.
    ChildOptions options;
    options.env = {{"SALVOR_DISK1", image->path()}, {"CODEPAGE", "437"}};
    options.unsetEnv = {"SALVOR_GEOMETRY1"};
    options.workingDirectory = work.path();
    ChildResult child = runChild({SALVOR_BINARY, "locate", "1"}, options);
    EXPECT_EQ(child.exitStatus, 0) << child.output;
    // The line feeds on both sides make this match a whole line, so a setting in front of salvor
    // would fail it.
    const std::string command = "\n" + [&] {
        std::vector<std::string> words = trueWords(*image);
        std::string text = "salvor";
        for (const std::string& w : words) text += " " + w;
        return text;
    }() + "\n";
    EXPECT_NE(child.output.find(command), std::string::npos) << child.output;
}

// The certainty of a table line: the word after the DataMB column.
std::string markOf(const std::string& tableLine) {
    // Text past column 66 starts with the mark. "one" is the beginning of the note "one FAT copy",
    // which says nothing about certainty, so it counts as no mark, the same as an empty rest.
    std::istringstream rest(tableLine.size() > 66 ? tableLine.substr(66) : "");
    std::string word;
    rest >> word;
    return word == "one" ? "" : word;
}

/// The printed commands whose words are the image's true numbers.
size_t linesWithTrueNumbers(const LocateRun& run, const MkfsImage& image) {
    // Each match adds 1, so a result of 1 says that the true line is there and is not repeated.
    size_t found = 0;
    for (const std::string& command : run.commands) found += commandWords(command) == trueWords(image);
    return found;
}

TEST(Locate, AClusterTwoOnlyFat16WithFreeSpaceAfterItGetsItsTrueSize) {
    // The only subdirectory at cluster 2 fits every size; its files' chains
    // and the plausibility of its first cluster decide.
    const WrittenTree tree = {
        {{"DIR1", "2019-05-06 07:08:10"}},
        {{"DIR1/BIG.BIN", 96541, "2021-03-04 05:06:08"},
         {"DIR1/MID.BIN", 20000, "2021-03-04 05:06:10"},
         {"ROOT.TXT", 3000, "2020-02-29 23:58:58"}},
    };
    // The chains settle the size: BIG.BIN takes 189 clusters of 512 bytes, 95 of 1 KB or 48 of 2
    // KB, and MID.BIN 40, 20 or 10. A chain of 95 for BIG.BIN thus fits one size of the three.
    for (int32_t sectorsPerCluster : {1, 2, 4}) {
        SCOPED_TRACE(sectorsPerCluster);
        ScratchDirectory temp("salvor-locate-tie");
        std::string error;
        // The 40,000 sectors leave 24,197 behind the partition, so the end of the disk does not
        // tell the file system's size.
        std::optional<MkfsImage> image = treeImage(temp, {16, sectorsPerCluster, {4, 255, 63}, 63, 40000}, tree, error);
        ASSERT_TRUE(image) << error;
        FatImageTree reader(*image);
        const std::vector<ImageDirectory> directories = reader.walk();
        const ImageSlot* dir = reader.find(directories, "DIR1");
        ASSERT_NE(dir, nullptr);
        // Cluster 2 starts where the data area starts, whatever the cluster size; with a higher
        // number the directory's place would help to give the size away.
        ASSERT_EQ(dir->cluster(), 2u);
        ASSERT_TRUE(image->damage());

        ScratchDirectory work("salvor-locate-run");
        LocateRun run = runLocate(*image, work.path());
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        ASSERT_FALSE(run.commands.empty()) << run.child.output;
        EXPECT_EQ(markOf(run.tableLines[0]), "") << run.child.output;
        expectSameSearch(*image, run.commands[0]);
    }
}

// Chain lengths for the three files: 6, 40 and 1 clusters of 512 bytes, 2, 10 and 1 of 2 KB, 1, 3
// and 1 of 8 KB. At 8 KB DATA.BIN is the one file with more than one cluster.
const WrittenTree ROOT_FILES = {
    {},
    {{"ROOT.TXT", 3000, "2020-02-29 23:58:58"}, {"DATA.BIN", 20000, "2021-03-04 05:06:08"},
     {"TINY.TXT", 10, "2021-03-04 05:06:10"}},
};

TEST(Locate, AFat16WhoseRootHoldsOnlyFilesGetsTheSizeTheirChainsGive) {
    // The disk grows with the cluster so that each stays a FAT16: roughly 32,000, 24,000 and
    // 20,000 clusters.
    const std::pair<int32_t, int32_t> sizes[] = {{1, 2}, {4, 6}, {16, 20}};  // sectors per cluster, cylinders
    for (const auto& [sectorsPerCluster, cylinders] : sizes) {
        SCOPED_TRACE(sectorsPerCluster);
        ScratchDirectory temp("salvor-locate-root-files");
        std::string error;
        std::optional<MkfsImage> image =
            treeImage(temp, {16, sectorsPerCluster, {cylinders, 255, 63}, 63}, ROOT_FILES, error);
        ASSERT_TRUE(image) << error;
        ASSERT_TRUE(image->damage());

        ScratchDirectory work("salvor-locate-run");
        LocateRun run = runLocate(*image, work.path());
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        ASSERT_FALSE(run.commands.empty()) << run.child.output;
        EXPECT_EQ(markOf(run.tableLines[0]), "") << run.child.output;
        expectSameSearch(*image, run.commands[0]);
    }
}

TEST(Locate, SixPartitionsWithRootFilesOnlyEachGetTheirLine) {
    ScratchDirectory temp("salvor-locate-six");
    std::string error;
    // The lambda gives 1, 2, 4, 1, 2, 4 sectors per cluster; it captures nothing, as it has to
    // turn into a plain function pointer. Even at 4 sectors the 19,000 give about 4,700 clusters,
    // enough for a FAT16.
    std::vector<MkfsImage> images =
        damagedPartitions(temp, 6, [](int i) { return int32_t(1 << (i % 3)); }, ROOT_FILES, error);
    ASSERT_EQ(images.size(), 6u) << error;

    ScratchDirectory work("salvor-locate-run");
    LocateRun run = runLocate(images[0], work.path());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    SCOPED_TRACE(run.child.output);
    EXPECT_EQ(run.child.output.find("No FAT found"), std::string::npos);
    for (const MkfsImage& image : images) {
        EXPECT_EQ(linesWithTrueNumbers(run, image), 1u) << image.layout().partitionStart;
        for (const std::string& command : run.commands) {
            if (commandWords(command) == trueWords(image)) expectSameSearch(image, command);
        }
    }
}

TEST(Locate, ASubdirectoryWhoseDotEntriesAreNotFirstStillGivesTheCommand) {
    ScratchDirectory temp("salvor-locate-dots");
    std::string error;
    const WrittenTree tree = {
        {{"DIR1", "2019-05-06 07:08:10"}},
        {{"DIR1/A.TXT", 1000, "2021-03-04 05:06:08"},
         {"DIR1/B.TXT", 2000, "2021-03-04 05:06:10"},
         {"ROOT.TXT", 5000, "2020-02-29 23:58:58"}},
    };
    std::optional<MkfsImage> image = treeImage(temp, {16, 4, {4, 255, 63}, 63}, tree, error);
    ASSERT_TRUE(image) << error;
    // "." and ".." change places with the two files.
    FatImageTree reader(*image);
    const std::vector<ImageDirectory> directories = reader.walk();
    const ImageSlot* dir = reader.find(directories, "DIR1");
    ASSERT_NE(dir, nullptr);
    const int64_t head = image->layout().clusterSector(dir->cluster()) * IMAGE_SECTOR;
    std::vector<uint8_t> slots = image->read(head, 4 * 32);
    // The four slots are ".", "..", A.TXT and B.TXT; both names are plain 8.3 in capitals and need
    // no long-name slots. The rotation by 64 bytes, two slots, gives A.TXT, B.TXT, ".", "..", so
    // the cluster no longer begins with a dot entry.
    std::rotate(slots.begin(), slots.begin() + 64, slots.end());
    ASSERT_TRUE(image->write(head, slots));
    ASSERT_TRUE(image->damage());

    ScratchDirectory work("salvor-locate-run");
    LocateRun run = runLocate(*image, work.path());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_FALSE(run.commands.empty()) << run.child.output;
    expectSameSearch(*image, run.commands[0]);
}

TEST(Locate, AFat16WhoseRootDecidesNothingIsMarkedUnconfirmedWithItsSizeAmongTheLines) {
    // Files of 10 and 300 bytes take one cluster at each size, down to 512 bytes, so their chains
    // cannot tell the sizes apart.
    const WrittenTree tiny = {{}, {{"TINY.TXT", 10, "2021-03-04 05:06:10"}, {"NOTE.TXT", 300, "2021-03-04 05:06:12"}}};
    ScratchDirectory temp("salvor-locate-undecided");
    std::string error;
    std::optional<MkfsImage> image = treeImage(temp, {16, 4, {8, 255, 63}, 63}, tiny, error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->damage());

    ScratchDirectory work("salvor-locate-run");
    LocateRun run = runLocate(*image, work.path());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_FALSE(run.commands.empty()) << run.child.output;
    SCOPED_TRACE(run.child.output);
    for (const std::string& line : run.tableLines) EXPECT_EQ(markOf(line), "unconfirmed") << line;
    EXPECT_EQ(linesWithTrueNumbers(run, *image), 1u);
    EXPECT_NE(run.child.output.find("\nunconfirmed: "), std::string::npos);
}

/// Everything below a directory but the search log: relative path → content.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Comparing the bare file name leaves out salv.txt at any depth. A file that cannot be
        // read is kept as an empty one.
        if (!entry.is_regular_file() || entry.path().filename() == "salv.txt") continue;
        files[std::filesystem::relative(entry.path(), root).string()] = readWholeFile(entry.path().string()).value_or("");
    }
    return files;
}

TEST(Locate, AFat32WithASmallFatGetsTheRootZeroSearchAndItsDirectoriesCopy) {
    ScratchDirectory temp("salvor-locate-small-fat32");
    std::string error;
    // 16 MB of 512-byte clusters: fewer than 65525 clusters and a FAT of at most 256 sectors.
    std::optional<MkfsImage> made = MkfsImage::create(temp / "disk.img", {32, 1, {3, 255, 63}, 63, 32768}, error);
    ASSERT_TRUE(made) << error;
    MkfsImage& image = *made;
    const FsLayout& fs = image.layout();
    ASSERT_TRUE(fs.fat32);
    // A FAT32 sector holds 128 entries of 4 bytes, so 256 sectors reach 32,768 entries, more than
    // the clusters this partition can have.
    ASSERT_LE(fs.fatSectors, 256);
    // The root is written by hand to cluster 2 below, so it has to be there.
    ASSERT_EQ(fs.rootCluster, 2u);
    // mtools will not write into such a FAT32: the root, two directories and their files by hand.
    const uint16_t date = fatDate("2022-06-07 08:09:10"), time = fatTime("2022-06-07 08:09:10");
    struct File {
        const char* name11;
        uint32_t parent, cluster;
        size_t size;
    };
    // With 512-byte clusters the files take 10 to 19, 20 to 21 and 30 to 32, so no chain runs into
    // another. parent is the cluster of the directory, 3 or 4.
    const File files[] = {{"ONE     BIN", 3, 10, 5000}, {"TWO     TXT", 3, 20, 700}, {"THREE   BIN", 4, 30, 1300}};
    // Writes the slots to one cluster and marks it as the end of its chain. A cluster of 512 bytes
    // holds 16 slots; more would run over into the next cluster.
    auto putSlots = [&](uint32_t cluster, const std::vector<Slot>& slots) {
        std::vector<uint8_t> bytes;
        for (const Slot& slot : slots) bytes.insert(bytes.end(), slot.begin(), slot.end());
        ASSERT_TRUE(image.write(fs.clusterSector(cluster) * IMAGE_SECTOR, bytes));
        ASSERT_TRUE(image.setFatEntry(cluster, 0x0FFFFFFF));
    };
    putSlots(2, {shortSlot("DIRA       ", 0x10, 3, 0, time, date), shortSlot("DIRB       ", 0x10, 4, 0, time, date)});
    std::map<uint32_t, std::vector<Slot>> directories;
    // ".." holds 0 because the parent is the root, which a FAT32 also writes as 0 there.
    for (uint32_t dir : {3u, 4u}) directories[dir] = {dotSlot(dir), dotDotSlot(0)};
    // Indexed by the directory's cluster; 3 and 4 are the ones used, hence five places.
    std::map<std::string, std::string> wanted[5];
    for (const File& f : files) {
        const std::string content = contentOf(f.size);
        ASSERT_TRUE(image.write(fs.clusterSector(f.cluster) * IMAGE_SECTOR, std::vector<uint8_t>(content.begin(), content.end())));
        const uint32_t clusters = uint32_t((f.size + 511) / 512);
        for (uint32_t c = f.cluster; c < f.cluster + clusters; ++c) {
            // Each entry names the next cluster and the last one gets the end mark: for ONE.BIN
            // entry 10 holds 11, and so on up to 19, which holds 0x0FFFFFFF.
            ASSERT_TRUE(image.setFatEntry(c, c + 1 == f.cluster + clusters ? 0x0FFFFFFF : c + 1));
        }
        directories[f.parent].push_back(shortSlot(f.name11, 0x20, f.cluster, int32_t(f.size), time, date));
        std::string name = std::string(f.name11, 8);
        // "ONE     BIN" becomes "ONE.BIN": the base is cut at its first blank and the extension
        // added behind a dot.
        name = name.substr(0, name.find(' ')) + "." + std::string(f.name11 + 8, 3);
        wanted[f.parent][name] = content;
    }
    // Written last, when the loop above has added each file's slot to its directory.
    for (const auto& [dir, slots] : directories) putSlots(dir, slots);
    ASSERT_TRUE(image.damage());

    ScratchDirectory work("salvor-locate-run");
    LocateRun run = runLocate(image, work.path());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_FALSE(run.commands.empty()) << run.child.output;
    SCOPED_TRACE(run.child.output);
    std::vector<std::string> rootZero = trueWords(image);
    // Word 6 is the root, truly cluster 2; the command for so small a FAT32 has to carry 0 there
    // instead.
    rootZero[6] = "0";
    EXPECT_EQ(commandWords(run.commands[0]), rootZero);
    EXPECT_NE(run.child.output.find(run.commands[0] + "\nRoot 0 searches this small FAT32; "), std::string::npos);

    ScratchDirectory copies("salvor-locate-copy");
    SalvorRun search = runSalvor(image, copies.path(), commandWords(run.commands[0]));
    ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;
    ASSERT_TRUE(search.searchLog);
    std::optional<std::string> expected = searchLogOf(image, rootZero);
    ASSERT_TRUE(expected);
    EXPECT_EQ(firstDifference(*search.searchLog, *expected), "");
    for (uint32_t dir : {3u, 4u}) {
        // This command names no disk and no layout, so it runs in the directory where the search
        // has just left its log.
        SalvorRun copy = runSalvor(image, copies.path(), {std::to_string(dir), "dir"});
        EXPECT_EQ(copy.child.exitStatus, 0) << copy.child.output;
    }
    std::map<std::string, std::string> got = filesBelow(copies.path());
    for (uint32_t dir : {3u, 4u}) {
        for (const auto& [name, content] : wanted[dir]) {
            bool restored = false;
            for (const auto& [path, bytes] : got) {
                // Name and content have to match; where below copies the file was put is left
                // open.
                restored |= std::filesystem::path(path).filename() == name && bytes == content;
            }
            EXPECT_TRUE(restored) << name;
        }
    }
}

TEST(Locate, ADiskImageStoredAsAFileGivesNoLineOfItsOwn) {
    ScratchDirectory temp("salvor-locate-inner");
    std::string error;
    // A small FAT16 with files in its root only, as a file in the partition.
    std::optional<MkfsImage> inner = treeImage(temp, {16, 1, {1, 255, 63}, 63}, ROOT_FILES, error, "inner.img");
    ASSERT_TRUE(inner) << error;
    HostTree host(temp / "host");
    std::optional<std::string> innerBytes = readWholeFile(inner->path());
    ASSERT_TRUE(innerBytes);
    ASSERT_TRUE(host.file("INNER.IMG", *innerBytes, "2021-03-04 05:06:08"));
    std::optional<MkfsImage> image = treeImage(temp, {16, 4, {12, 255, 63}, 63}, TREE, error);
    ASSERT_TRUE(image) << error;
    // The inner image was not damaged: it goes in whole, with its own boot sector and FATs,
    // 8,225,280 bytes of file data that look like a file system. The copy has to come before the
    // outer image is damaged.
    ASSERT_TRUE(image->copyIn(host.pathOf("INNER.IMG"), "::")) << image->error();
    ASSERT_TRUE(image->damage());

    ScratchDirectory work("salvor-locate-run");
    LocateRun run = runLocate(*image, work.path());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_FALSE(run.commands.empty()) << run.child.output;
    expectSameSearch(*image, run.commands[0]);
    for (const std::string& command : run.commands) EXPECT_EQ(command, run.commands[0]) << run.child.output;
}

TEST(Locate, ATieNothingOnTheDiskBreaksGivesEachOpenSizeItsLineMarkedTied) {
    // An empty subdirectory at cluster 2 and nothing else: every size puts it
    // there, and its first cluster reads as a directory at each.
    ScratchDirectory temp("salvor-locate-tied");
    std::string error;
    std::optional<MkfsImage> image =
        treeImage(temp, {16, 2, {4, 255, 63}, 63, 40000}, {{{"DIR1", "2019-05-06 07:08:10"}}, {}}, error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->damage());

    ScratchDirectory work("salvor-locate-run");
    LocateRun run = runLocate(*image, work.path());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    SCOPED_TRACE(run.child.output);
    ASSERT_GE(run.commands.size(), 2u);
    std::vector<std::string> sizes;
    for (size_t i = 0; i < run.commands.size(); ++i) {
        EXPECT_EQ(markOf(run.tableLines[i]), "tied") << run.tableLines[i];
        EXPECT_EQ(run.tableLines[i].substr(0, 18), run.tableLines[0].substr(0, 18)) << "one FAT, one line a size";
        // Word 5 is the cluster size; the set below comes out smaller if two lines offer the same
        // one.
        sizes.push_back(commandWords(run.commands[i])[5]);
    }
    EXPECT_EQ(std::set<std::string>(sizes.begin(), sizes.end()).size(), sizes.size());
    EXPECT_EQ(linesWithTrueNumbers(run, *image), 1u);
}

TEST(Locate, EightUnconfirmedLinesAtMostTheLikeliestOfEachFatFirstThenTheCountOfTheRest) {
    ScratchDirectory temp("salvor-locate-many");
    std::string error;
    const WrittenTree tiny = {{}, {{"TINY.TXT", 10, "2021-03-04 05:06:10"}}};
    std::vector<MkfsImage> images = damagedPartitions(temp, 4, [](int) { return int32_t(1); }, tiny, error);
    ASSERT_EQ(images.size(), 4u) << error;

    ScratchDirectory work("salvor-locate-run");
    LocateRun run = runLocate(images[0], work.path());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    SCOPED_TRACE(run.child.output);
    ASSERT_EQ(run.commands.size(), 8u);
    for (const std::string& line : run.tableLines) EXPECT_EQ(markOf(line), "unconfirmed") << line;
    // The first four commands take the four partitions in the order of their start sectors, one
    // each, before any FAT gets a second line.
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(commandWords(run.commands[i])[1], images[i].numbers().words()[0]) << "each FAT's likeliest line first";
    }
    // The three partitions followed by the next one get their true size first.
    for (size_t i = 0; i + 1 < images.size(); ++i) EXPECT_EQ(commandWords(run.commands[i]), trueWords(images[i]));
    // Eight lines listed and three counted: eleven for four FATs.
    const std::string count = "\n3 more unconfirmed lines are not listed.\n";
    EXPECT_NE(run.child.output.find(count), std::string::npos);
}

TEST(Locate, AFatWhoseSecondCopyIsZeroedIsFoundAndMarked) {
    struct Case {
        const char* name;
        MkfsRequest request;
        const WrittenTree* tree;
    };
    // Directories place the data; without one, the FAT is sized from where its root begins.
    const Case cases[] = {
        {"FAT32, 4 KB clusters, directories", {32, 8, {35, 255, 63}, 63}, &TREE},
        {"FAT16 with the usual 512 root entries, directories", {16, 4, {3, 255, 63}, 63}, &TREE},
        {"FAT16, 2 KB clusters, no directory", {16, 4, {4, 255, 63}, 63}, &ROOT_FILES},
        {"FAT32, 512-byte clusters, no directory", {32, 1, {8, 255, 63}, 63, 120000}, &ROOT_FILES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory temp("salvor-locate-one-copy");
        std::string error;
        std::optional<MkfsImage> image = treeImage(temp, c.request, *c.tree, error);
        ASSERT_TRUE(image) << error;
        const FsLayout& fs = image->layout();
        // The second copy follows the first directly, so it starts fatSectors after fatStart().
        // Zeroed, it takes away the distance between two copies as a measure of the FAT's length.
        const std::vector<uint8_t> zeros(size_t(fs.fatSectors) * 512, 0);
        ASSERT_TRUE(image->write((fs.fatStart() + fs.fatSectors) * IMAGE_SECTOR, zeros));
        ASSERT_TRUE(image->damage());

        ScratchDirectory work("salvor-locate-run");
        LocateRun run = runLocate(*image, work.path());
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        ASSERT_FALSE(run.commands.empty()) << run.child.output;
        EXPECT_NE(run.tableLines[0].find(" one FAT copy"), std::string::npos) << run.tableLines[0];
        EXPECT_EQ(commandWords(run.commands[0]), trueWords(*image)) << run.child.output;
    }
}

}  // namespace
}  // namespace salvor::test

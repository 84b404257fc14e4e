// A copy run over a damaged disk made by mkfs.fat and mtools (sectors of a
// file and a directory's first cluster not rescued in the mapfile, an entry
// whose cluster lies outside the partition, a chain cut short, a file and a
// folder already in the target) ends with the closing block of what came
// back, and salvor-report.txt names each loss by its exact UTF-8 path.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MapfileText.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

// Builds one small tree on a FAT image, spoils chosen parts of it, and compares what a copy run
// prints and reports with fixed texts. SetUp makes the image, the damage, the mapfile and the
// search log; target() then gives a run its own folder, and closingBlock() and expectedLosses()
// hold the texts it is measured against. Those texts repeat the names and sizes given here, so a
// change to this tree must be carried over to them by hand.
const WrittenTree TREE = {
    {
        {"Фото", "2021-01-01 10:00:00"},
        {"Rezepte", "2020-01-02 03:04:06"},
        {"Rezepte/Suppen", "2020-01-03 03:04:06"},
        {"Daten", "2019-01-02 03:04:06"},
        {"東京", "2018-01-02 03:04:06"},
    },
    {
        {"readme.txt", 50, "2021-02-01 10:00:00"},
        {"Фото/Красная площадь 1.jpg", 5000, "2021-01-01 10:00:02"},
        {"Фото/Красная площадь 2.jpg", 40000, "2021-01-01 10:00:04"},
        {"Rezepte/Brot.txt", 100, "2020-02-04 10:00:00"},
        {"Rezepte/Suppen/Linsen.txt", 900, "2020-02-01 10:00:02"},
        {"Daten/KAPUTT.BIN", 3000, "2019-02-01 10:00:00"},
        {"Daten/KURZ.BIN", 10000, "2019-02-01 10:00:02"},
        {"東京/写真.jpg", 1000, "2018-02-01 10:00:00"},
    },
};

// Sectors of "Красная площадь 2.jpg" that are not rescued: one alone, two in a row.
const std::vector<int64_t> HOLES = {5, 40, 41};
// HOLES in bytes, as offset+length within the file: sector 5 gives 5 * 512 = 2560 with length 512,
// and the neighbours 40 and 41 merge into one range, 40 * 512 = 20480 with length 1024. Must
// change together with HOLES.
const char* const HOLE_RANGES = "2560+512,20480+1024";

// The parameter is the FAT width, 16 or 32. A new fixture is built for each test, so the damage
// and the folders one test makes are not seen by another.
class CopyReport : public ::testing::TestWithParam<int> {
protected:
    // The order matters: cluster numbers and the photo's chain are read from the intact image,
    // then the damage is written, and the search runs last so that its log describes the damaged
    // disk.
    void SetUp() override {
        const int fatBits = GetParam();
        image_ = imageWithTree(temp_ / "disk.img", fatBits, TreeDisk::narrow, temp_ / "tree", TREE, error_);
        ASSERT_TRUE(image_) << error_;
        FatImageTree tree(*image_);
        const auto dirs = tree.walk();
        const FsLayout& layout = image_->layout();
        const ImageSlot* photos = tree.find(dirs, "Фото");
        const ImageSlot* photo = tree.find(dirs, "Фото/Красная площадь 2.jpg");
        const ImageSlot* soups = tree.find(dirs, "Rezepte/Suppen");
        const ImageSlot* data = tree.find(dirs, "Daten");
        const ImageSlot* shortChain = tree.find(dirs, "Daten/KURZ.BIN");
        ASSERT_TRUE(photos && photo && soups && data && shortChain);
        root_ = tree.rootCluster();
        photos_ = photos->cluster();
        // The whole first cluster of Suppen is lost, so its entry in Rezepte is still readable
        // while its own listing is not. Linsen.txt therefore appears nowhere in the expected
        // texts.
        std::vector<SectorSpan> unrescued = {{layout.clusterSector(soups->cluster()), layout.sectorsPerCluster}};
        const std::vector<uint32_t> chain = tree.chain(photo->cluster());
        for (int64_t hole : HOLES) {
            // A sector of the file is found through its chain, since clusters need not lie side by
            // side. With 4 sectors per cluster, for example, hole 41 would be sector 1 of the
            // chain's entry 10. at() throws if the chain is too short for the hole.
            const uint32_t cluster = chain.at(size_t(hole / layout.sectorsPerCluster));
            unrescued.push_back({layout.clusterSector(cluster) + hole % layout.sectorsPerCluster, 1});
        }
        // kurz.bin's chain ends after its first cluster.
        ASSERT_TRUE(image_->setFatEntry(shortChain->cluster(), fatBits == 32 ? 0x0FFFFFFF : 0xFFFF));
        // kaputt.bin's first cluster lies far past the partition's end.
        std::optional<int64_t> at = tree.slotOffset(data->cluster(), "KAPUTT  BIN");
        ASSERT_TRUE(at);
        // Little-endian 0xFFF0, which is 65520. Offset 26 of a FAT directory entry holds the low
        // half of the first cluster number and offset 20 the high half. FAT32 uses both, so the
        // same bytes go into each; on FAT16 the low half is the whole number.
        const uint8_t far[2] = {0xF0, 0xFF};
        ASSERT_TRUE(image_->write(*at + 26, std::span<const uint8_t>(far, 2)));
        if (fatBits == 32) {
            ASSERT_TRUE(image_->write(*at + 20, std::span<const uint8_t>(far, 2)));
        }
        ASSERT_TRUE(image_->damage());
        // Written before the search because options() hands this path to the search as well as to
        // the copy runs.
        std::ofstream(temp_ / "disk.map") << mapfileText(image_->disk().totalSectors() * 512, unrescued);
        SalvorRun search = runSalvorSearch(*image_, work_.path(), 437, {}, options());
        ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;
    }

    // Times are read as UTC, so the result does not depend on the time zone of the machine.
    ChildOptions options() const { return utcWithMapfile(temp_ / "disk.map"); }

    /// A fresh target with the search log and its twin, a file already there
    /// in its root and a folder of someone else's files.
    fs::path target(const std::string& name) {
        // The name must be new within a test: copy_file throws when the log is already there. The
        // file in 東京 is what makes that directory count as not empty, while readme.txt in the root
        // only blocks the file of the same name.
        const fs::path dir = work_ / name;
        fs::create_directories(dir / "東京");
        for (const char* log : {"salv.txt", "salv.jsonl"}) fs::copy_file(work_ / log, dir / log);
        std::ofstream(dir / "readme.txt") << "mine";
        std::ofstream(dir / "東京/mine.txt") << "mine";
        return dir;
    }

    // Without partial, the two saved files are photo 1 and Brot.txt, 5000 + 100 = 5100 bytes. With
    // it the damaged photo moves from the read errors to the saved files and adds its full 40000,
    // giving 45100, because the holes are filled with zero bytes. The four restored directories
    // are the root, Фото, Rezepte and Daten.
    static std::vector<std::string> closingBlock(bool withPartial) {
        std::vector<std::string> lines = {
            "Copy summary:",
            std::string("Files saved:                                   ") + (withPartial ? "3" : "2"),
            "  of them F6 damaged:                          0",
        };
        // This line exists only when something was saved partially, so the block has 18 lines with
        // partial and 17 without.
        if (withPartial) lines.push_back("  of them partial:                             1");
        const std::vector<std::string> rest = {
            std::string("Files not restored:                            ") + (withPartial ? "2" : "3"),
            std::string("  read error:                                  ") + (withPartial ? "0" : "1"),
            "  wrong cluster count:                         1",
            "  invalid entry:                               1",
            "  above MAX / below MIN:                       0",
            "  past the partition's end:                    0",
            "  open or write error:                         0",
            "Files already there (Exists):                  1",
            "Directories restored:                          4",
            "Directories not copied:                        1",
            "  target holds files:                          1",
            "  target could not be entered:                 0",
            "Directories named but unreadable:              1",
            withPartial ? "Bytes written:                             45100" : "Bytes written:                              5100",
        };
        lines.insert(lines.end(), rest.begin(), rest.end());
        return lines;
    }

    // Fields are separated by tabs: path, size, reason and, for unreadable sectors, their ranges.
    // A directory ends in a backslash and has "-" for its size. The 50 for readme.txt is the size
    // on the image, not that of the four-byte file in the target.
    static std::set<std::string> expectedLosses(bool withPartial) {
        return {
            "\\readme.txt\t50\talready there: a file of its name exists",
            withPartial ? std::string("\\Фото\\Красная площадь 2.jpg\t40000\tpartial: saved with zero bytes where it "
                                      "could not be read\tunreadable ") + HOLE_RANGES
                        : std::string("\\Фото\\Красная площадь 2.jpg\t40000\tread error\tunreadable ") + HOLE_RANGES,
            "\\Daten\\KAPUTT.BIN\t3000\tinvalid entry: its first cluster or its name cannot be right (Err Inv)",
            "\\Daten\\KURZ.BIN\t10000\twrong cluster count: its chain does not fit its size (Err Num)",
            "\\東京\\\t-\tdirectory not copied: its target is not empty",
            "\\Rezepte\\Suppen\\\t-\tdirectory named by an entry but unreadable: its first cluster is not rescued in "
            "the mapfile",
        };
    }

    /// The report: its head, one line per loss in the order met, an empty line, the closing block.
    static void expectReport(const std::string& report, bool withPartial) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < report.size();) {
            const size_t end = report.find('\n', at);
            // Has to be fatal: with no LF left, end + 1 would wrap round to 0 and the loop would
            // start over without end.
            ASSERT_NE(end, std::string::npos) << "LF ends every line";
            lines.push_back(report.substr(at, end - at));
            at = end + 1;
        }
        EXPECT_EQ(report.find('\r'), std::string::npos);
        const std::vector<std::string> block = closingBlock(withPartial);
        const std::set<std::string> losses = expectedLosses(withPartial);
        // Three head lines, six losses, an empty line and the block: 27 lines, or 28 with partial.
        // The indexing below relies on this count. It also exposes a doubled loss, which would
        // take another's place and leave the set one short.
        ASSERT_EQ(lines.size(), 3 + losses.size() + 1 + block.size()) << report;
        EXPECT_EQ(lines[2], "");
        // Compared as a set, so the order of the losses is not checked here.
        EXPECT_EQ(std::set<std::string>(lines.begin() + 3, lines.begin() + 3 + ptrdiff_t(losses.size())), losses)
            << report;
        EXPECT_EQ(lines[3 + losses.size()], "");
        EXPECT_EQ(std::vector<std::string>(lines.end() - ptrdiff_t(block.size()), lines.end()), block) << report;
    }

    // Members are destroyed in reverse order, so image_ goes before the directory that holds its
    // disk.img.
    ScratchDirectory temp_{"salvor-report"};
    ScratchDirectory work_{"salvor-report-run"};
    std::optional<MkfsImage> image_;
    uint32_t root_ = 0, photos_ = 0;
    std::string error_;
};

TEST_P(CopyReport, TheClosingBlockCountsEachLossAndTheReportNamesItByItsExactPath) {
    const fs::path dir = target("tree");
    SalvorRun run = runSalvor(*image_, dir, {std::to_string(root_), "tree", "copy.txt"}, options());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    std::string block;
    for (const std::string& line : closingBlock(false)) block += line + "\n";
    // The last entry line's end, an empty line, the block.
    const std::string end = "\n\n" + block + "Report written to " + fs::canonical(dir).string() +
                            "/salvor-report.txt.\nOutput logged to copy.txt\n";
    // Fatal because the subtraction below would wrap round on a shorter output.
    ASSERT_GE(run.child.output.size(), end.size());
    EXPECT_EQ(run.child.output.substr(run.child.output.size() - end.size()), end) << run.child.output;

    const std::optional<std::string> report = readWholeFile(dir / "salvor-report.txt");
    ASSERT_TRUE(report);
    expectReport(*report, false);
    // The copy run's own log gets the block as the screen does; salv.txt never does.
    const std::string log = readWholeFile(dir / "copy.txt").value_or("");
    std::string crlfBlock;
    // The log file ends its lines in CRLF, the screen and the report in LF.
    for (const std::string& line : closingBlock(false)) crlfBlock += line + "\r\n";
    EXPECT_NE(log.find(crlfBlock), std::string::npos) << log;
    EXPECT_EQ(readWholeFile(dir / "salv.txt"), readWholeFile(work_ / "salv.txt"));
    // SALVOR.LOG keeps its lines.
    EXPECT_EQ(readWholeFile(dir / "Фото/SALVOR.LOG"), "______~2.JPG Read error\r\n");
    EXPECT_EQ(readWholeFile(dir / "readme.txt"), "mine");

    // Again in the same place: a report of its own, the first one kept.
    SalvorRun again = runSalvor(*image_, dir, {std::to_string(root_), "tree"}, options());
    ASSERT_EQ(again.child.exitStatus, 0) << again.child.output;
    EXPECT_NE(again.child.output.find("Report written to " + fs::canonical(dir).string() + "/salvor-report.001.txt.\n"),
              std::string::npos)
        << again.child.output;
    EXPECT_EQ(readWholeFile(dir / "salvor-report.txt"), report);
    EXPECT_TRUE(fs::exists(dir / "salvor-report.001.txt"));
}

TEST_P(CopyReport, PartialCopiesAreSavedAndListedWithTheirHoles) {
    const fs::path dir = target("partial");
    // The same damage and target as in the tree test; the word partial alone changes the expected
    // texts.
    SalvorRun run = runSalvor(*image_, dir, {std::to_string(root_), "tree", "partial"}, options());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    const std::optional<std::string> report = readWholeFile(dir / "salvor-report.txt");
    ASSERT_TRUE(report);
    expectReport(*report, true);
}

TEST_P(CopyReport, ACopyFilesSearchShowsTheBlockOnTheScreenOnly) {
    const fs::path dir = work_ / "copyfiles";
    fs::create_directories(dir);
    std::vector<std::string> words = {"1"};
    for (const std::string& w : image_->numbers().words()) words.push_back(w);
    // Only the directory Фото is searched, so the block counts one file saved, photo 1, and one
    // read error, photo 2. The folder is made without target(), as this run writes its own search
    // log, s.txt, and needs none beforehand.
    words.insert(words.end(), {"COPYFILES", std::to_string(photos_), "s.txt"});
    SalvorRun run = runSalvor(*image_, dir, words, options());
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    EXPECT_NE(run.child.output.find("\nCopy summary:\nFiles saved:                                   1\n"),
              std::string::npos)
        << run.child.output;
    EXPECT_NE(run.child.output.find("\n  read error:                                  1\n"), std::string::npos);
    EXPECT_EQ(readWholeFile(dir / "s.txt").value_or("").find("Copy summary"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "salvor-report.txt"));
}

// Runs the three tests once on FAT16 and once on FAT32, with names ending in Fat16 or Fat32.
INSTANTIATE_TEST_SUITE_P(FileSystems, CopyReport, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) { return "Fat" + std::to_string(param.param); });

}  // namespace
}  // namespace salvor::test

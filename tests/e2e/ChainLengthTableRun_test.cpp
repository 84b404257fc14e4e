// A whole search on an image made by mkfs.fat, with the chain lengths taken
// from the table over the whole FAT and with the table switched off, gives the
// same screen, search log, twin and bad-sector list: on a clean disk, and
// where a FAT sector fails (one copy or both; a mapfile's mark, or a disk
// that fails the read), so that the table is given up part way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "app/Startup.h"
#include "platform/BiosEmulation.h"
#include "platform/PosixFileSystem.h"
#include "platform/PosixHostDisks.h"
#include "support/Fakes.h"
#include "support/MkfsImage.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

// 512-byte clusters: the large files' chains run through several FAT sectors.
const WrittenTree TREE = {
    {
        {"Documents", "2020-01-02 03:04:06"},
        {"Documents/Letters", "2020-01-02 03:04:08"},
        {"Pictures", "2021-05-06 07:08:10"},
    },
    {
        {"Documents/Report.txt", 9000, "2020-01-02 03:04:10"},
        {"Documents/Letters/To Anna.doc", 200'000, "2020-01-02 03:04:12"},
        {"Pictures/Beach.jpg", 300'000, "2021-05-06 07:08:14"},
        {"TOP.TXT", 10, "2013-03-03 03:03:02"},
    },
};

/// The image's bytes, with chosen sectors failing: a disk that fails reads.
class FailingImageDisk : public SectorPath {
public:
    std::vector<uint8_t> image;
    std::set<int32_t> failing;
    bool read(const DiskInfo&, int32_t sector, int count, std::span<uint8_t> buffer) override {
        // One failing sector fails the whole request, and the check runs before the copy, so the
        // buffer is left untouched. With sector 70 failing, a read of 8 sectors from 64 returns
        // false, as 70 lies within 64 to 71.
        for (int i = 0; i < count; ++i) {
            if (failing.count(sector + i)) return false;
        }
        // A negative sector turns into a huge offset here; the sign test comes first in the next
        // condition and rejects it before the offset is used.
        const size_t from = size_t(sector) * 512, length = size_t(count) * 512;
        if (sector < 0 || count < 1 || from + length > image.size()) return false;
        std::copy_n(image.begin() + ptrdiff_t(from), length, buffer.begin());
        return true;
    }
};

// What one run leaves behind, copied out so that it outlives the run's context. The table's state
// tells which way the run took; expectSame leaves it out, because a run with the table and one
// without may rightly differ there.
struct Outcome {
    int status = -1;
    std::string screen, log, twin;
    size_t badSectors = 0;
    BadSectorList badSectorList;
    ChainLengthTable::State table = ChainLengthTable::State::unbuilt;
};

class ChainLengthTableRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        image_ = MkfsImage::create(scratch_ / "disk.img", MkfsRequest{16, 1, {3, 255, 63}, 63}, error);
        ASSERT_TRUE(image_) << error;
        ASSERT_TRUE(writeTree(*image_, scratch_ / "tree", TREE, error)) << error;
        ASSERT_TRUE(image_->damage());
        std::optional<std::string> bytes = readWholeFile(image_->path());
        ASSERT_TRUE(bytes);
        // A snapshot of the image file, so it must be taken after the tree is written and the
        // damage done. A later change to the file would reach the runs that read the file but not
        // those that read through disk_.
        disk_.image.assign(bytes->begin(), bytes->end());
        side_.env.vars = {{"SALVOR_DISK1", image_->path()}, {"CODEPAGE", "437"}};
    }

    // The absolute sector on the disk of one sector of a FAT copy. Both index and copy count from
    // 0: sector 1 of the second copy is fatStart + fatSectors + 1.
    int32_t fatSector(int32_t index, int copy) const {
        const FsLayout& layout = image_->layout();
        return int32_t(layout.fatStart() + int64_t(copy) * layout.fatSectors + index);
    }

    /// A mapfile in which everything is rescued but the given sectors.
    std::string writeMapfile(std::vector<int32_t> bad) const {
        // The loop below only moves forward through the disk, so the sectors must ascend.
        std::sort(bad.begin(), bad.end());
        const std::string path = scratch_ / "disk.map";
        std::ofstream map(path);
        map << "# Mapfile. Created by a test\n0x00000000 + 1\n";
        int64_t at = 0;
        for (int64_t sector : bad) {
            // Bad sectors next to each other get no empty rescued block between them. For 10 and
            // 11 the loop writes 0 to 5120 as rescued and 5120 as bad, sets at to 5632, and goes
            // straight on to the bad block at 5632.
            if (sector * 512 > at) map << at << " " << sector * 512 - at << " +\n";
            map << sector * 512 << " 512 -\n";
            at = (sector + 1) * 512;
        }
        map << at << " " << image_->disk().totalSectors() * 512 - at << " +\n";
        // The stream is closed as the function returns, so the caller's search finds the complete
        // file. Each call overwrites the mapfile of the call before.
        return path;
    }

    /// The whole program in a fresh working directory; with failing sectors
    /// the disk's reads go through the failing double.
    Outcome search(bool table, const std::set<int32_t>& failing = {}, const std::string& map = "") {
        // The counter gives each run its own directory, so a log from an earlier run cannot be
        // taken for this one's.
        const std::string work = scratch_ / ("run" + std::to_string(runs_++));
        std::filesystem::create_directory(work);
        side_.console.text.clear();
        // The environment is shared by all runs of a test, so a mapfile set by an earlier case has
        // to be taken out again.
        if (map.empty()) {
            side_.env.vars.erase("SALVOR_MAP1");
        } else {
            side_.env.vars["SALVOR_MAP1"] = map;
        }
        PosixHostDisks disks(side_.env, scratch_ / "no-sys-block", scratch_ / "no-dev");
        BiosEmulation bios(disks, side_.env, side_.processors);
        Host host = side_.hostWith(files_, bios);
        disk_.failing = failing;
        std::vector<std::string> words = {"1"};
        for (const std::string& w : image_->numbers().words()) words.push_back(w);
        words.push_back("salv.txt");

        // The working directory belongs to the whole process. The program writes its logs under
        // relative names, so it is switched for the run and put back afterwards.
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(work);
        Outcome outcome;
        {
            // Without failing sectors the context gets its disk from the host, which finds the
            // image through SALVOR_DISK1; otherwise reads go to disk_. The inner block destroys
            // the context before the logs are read back.
            std::unique_ptr<RunContext> ctx =
                failing.empty() ? std::make_unique<RunContext>(host) : std::make_unique<RunContext>(host, disk_);
            // The refusal has to come before runProgram, or the search could already have built
            // the table.
            if (!table) ctx->fatCache.lengths.refuse();
            outcome.status = runProgram(*ctx, words);
            outcome.badSectors = ctx->badSectors.size();
            outcome.badSectorList = ctx->badSectors;
            outcome.table = ctx->fatCache.lengths.state();
        }
        std::filesystem::current_path(previous);
        outcome.screen = side_.console.text;
        outcome.log = readWholeFile(work + "/salv.txt").value_or("<no search log>");
        outcome.twin = readWholeFile(work + "/salv.jsonl").value_or("<no twin>");
        return outcome;
    }

    ScratchDirectory scratch_{"salvor-chain-table-run"};
    std::optional<MkfsImage> image_;
    FailingImageDisk disk_;
    FakeHostServices side_;
    PosixFileSystem files_;
    int runs_ = 0;
};

// Compares everything a user can see of the two runs, and the bad sectors as both count and list.
void expectSame(const Outcome& with, const Outcome& without, const std::string& name) {
    EXPECT_EQ(with.status, without.status) << name;
    EXPECT_EQ(with.screen, without.screen) << name;
    EXPECT_EQ(with.log, without.log) << name;
    EXPECT_EQ(with.twin, without.twin) << name;
    EXPECT_EQ(with.badSectors, without.badSectors) << name;
    EXPECT_TRUE(with.badSectorList == without.badSectorList) << name;
}

TEST_F(ChainLengthTableRun, ACleanDiskLogsTheSameWithTheTable) {
    const Outcome with = search(true), without = search(false);
    ASSERT_EQ(with.status, 0) << with.screen;
    // The two states prove that the runs really took different ways; without them, equal logs
    // would say nothing about the table.
    EXPECT_EQ(with.table, ChainLengthTable::State::built);
    EXPECT_EQ(without.table, ChainLengthTable::State::refused);
    expectSame(with, without, "clean");
    // Two logs that are equally empty would pass the comparison, so one known file must appear.
    EXPECT_NE(with.log.find("BEACH    JPG     300000"), std::string::npos) << with.log;
}

TEST_F(ChainLengthTableRun, AFailingFatSectorLogsTheSameWithTheTableGivenUp) {
    // FAT sector 1 holds links of both large files; the last FAT sector none.
    const int32_t used = 1, last = image_->layout().fatSectors - 1;
    // A case fails its sectors either by a mapfile's mark or by the disk, not by both.
    // changesTheLog says whether the loss should show against a clean run.
    struct Case {
        std::string name;
        std::vector<int32_t> sectors;
        bool byMapfile;
        bool changesTheLog;
    };
    // A FAT16 sector holds 256 two-byte entries, so sector 1 covers clusters 256 to 511. One
    // failing copy leaves the other to read from, and the last sector carries no file's links, so
    // those cases keep the clean log. The table is still refused in them, because it needs the
    // whole FAT.
    const Case cases[] = {
        {"the mapfile marks one copy of a sector in use", {fatSector(used, 0)}, true, false},
        {"the mapfile marks both copies of a sector in use", {fatSector(used, 0), fatSector(used, 1)}, true, true},
        {"the disk fails one copy of a sector in use", {fatSector(used, 1)}, false, false},
        {"the disk fails both copies of a sector in use", {fatSector(used, 0), fatSector(used, 1)}, false, true},
        {"the disk fails both copies of the last sector", {fatSector(last, 0), fatSector(last, 1)}, false, false},
    };
    // The baseline for the bad-sector count and the log, taken without mapfile or failing reads.
    const Outcome clean = search(false);
    for (const Case& c : cases) {
        const std::set<int32_t> failing = c.byMapfile ? std::set<int32_t>{} : std::set<int32_t>(c.sectors.begin(), c.sectors.end());
        const std::string map = c.byMapfile ? writeMapfile(c.sectors) : "";
        const Outcome with = search(true, failing, map), without = search(false, failing, map);
        ASSERT_EQ(without.status, 0) << c.name << "\n" << without.screen;
        // Nothing asked this run to refuse the table, so the state shows that it gave up by
        // itself.
        EXPECT_EQ(with.table, ChainLengthTable::State::refused) << c.name;
        expectSame(with, without, c.name);
        EXPECT_GT(with.badSectors, clean.badSectors) << c.name << ": the FAT's failures are counted";
        if (c.changesTheLog) {
            EXPECT_NE(with.log, clean.log) << c.name << ": the failure shows in the log";
        }
    }
}

}  // namespace
}  // namespace salvor::test

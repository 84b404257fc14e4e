// A search through a block device (a loop device over the image) reads it in
// blocks as a search through the image file does, and logs the same: the
// search log, its twin and the screen but for the line that names the disk,
// also where a mapfile marks sectors of a directory and of a file unreadable.
// And a failing block device (a loop device over a FUSE file whose chosen
// reads fail) logs what the image file logs with those sectors marked
// unreadable in a mapfile.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/FailingFuseFile.h"
#include "support/FatImageTree.h"
#include "support/LoopMount.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

const WrittenTree TREE = {
    {
        {"Documents", "2020-01-02 03:04:06"},
        {"Documents/Letters", "2020-01-02 03:04:08"},
        {"Documents/Letters/Old", "2019-01-02 03:04:08"},
        {"Pictures", "2021-05-06 07:08:10"},
        {"Pictures/Holiday 2019", "2021-05-06 07:08:12"},
    },
    {
        {"Documents/Report.txt", 9000, "2020-01-02 03:04:10"},
        {"Documents/Letters/To Anna.doc", 20000, "2020-01-02 03:04:12"},
        {"Documents/Letters/Old/1999.txt", 700, "2019-01-02 03:04:10"},
        {"Pictures/Holiday 2019/Beach.jpg", 70000, "2021-05-06 07:08:14"},
        {"Pictures/Holiday 2019/Hills.jpg", 50000, "2021-05-06 07:08:16"},
        {"TOP.TXT", 10, "2013-03-03 03:03:02"},
    },
};

struct Logs {
    int status = -1;
    std::string screen, log, twin;
};

Logs searchThrough(const MkfsImage& image, const std::string& disk, const std::string& map) {
    ScratchDirectory work("salvor-block-device-run");
    ChildOptions options;
    options.env["SALVOR_DISK1"] = disk;
    if (!map.empty()) options.env["SALVOR_MAP1"] = map;
    SalvorRun run = runSalvorSearch(image, work.path(), 437, {}, options);
    Logs logs;
    logs.status = run.child.started ? run.child.exitStatus : -1;
    logs.screen = run.child.output;
    // The one line that names the disk's path.
    for (size_t at; (at = logs.screen.find(disk)) != std::string::npos;) logs.screen.replace(at, disk.size(), "DISK");
    logs.log = run.searchLog.value_or("<no search log>");
    logs.twin = readWholeFile(work / "salv.jsonl").value_or("<no twin>");
    return logs;
}

struct TreeImage {
    std::optional<MkfsImage> image;
    int64_t lettersSector = 0, beachSector = 0;  // a directory's head, a sector inside a file
};

TreeImage makeTreeImage(const ScratchDirectory& dir, std::string& error) {
    TreeImage made;
    const MkfsRequest request{32, 1, {5, 255, 63}, 63};
    made.image = MkfsImage::create(dir / "disk.img", request, error);
    if (!made.image || !writeTree(*made.image, dir / "tree", TREE, error)) return {};
    FatImageTree tree(*made.image);
    const auto dirs = tree.walk();
    const ImageSlot* letters = tree.find(dirs, "Documents/Letters");
    const ImageSlot* beach = tree.find(dirs, "Pictures/Holiday 2019/Beach.jpg");
    if (letters == nullptr || beach == nullptr || !made.image->damage()) {
        error = "the tree is not where it was written";
        return {};
    }
    const FsLayout& layout = made.image->layout();
    made.lettersSector = layout.clusterSector(letters->cluster());
    made.beachSector = layout.clusterSector(beach->cluster() + 3) + 1;
    return made;
}

/// A mapfile in which everything is rescued but the given sectors.
void writeMapfile(const std::string& path, int64_t diskBytes, std::vector<int64_t> bad) {
    std::sort(bad.begin(), bad.end());
    std::ofstream map(path);
    map << "# Mapfile. Created by a test\n0x00000000 + 1\n";
    int64_t at = 0;
    for (int64_t sector : bad) {
        if (sector * 512 > at) map << at << " " << sector * 512 - at << " +\n";
        map << sector * 512 << " 512 -\n";
        at = (sector + 1) * 512;
    }
    map << at << " " << diskBytes - at << " +\n";
}

TEST(BlockDevice, ASearchThroughALoopDeviceLogsWhatOneThroughTheImageFileLogs) {
    if (!loopDevicesUnavailable().empty()) GTEST_SKIP() << "no loop devices: " << loopDevicesUnavailable();
    ScratchDirectory dir("salvor-block-device");
    std::string error;
    TreeImage made = makeTreeImage(dir, error);
    ASSERT_TRUE(made.image) << error;
    const MkfsImage* image = &*made.image;
    writeMapfile(dir / "disk.map", image->disk().totalSectors() * 512, {made.lettersSector, made.beachSector});

    std::unique_ptr<LoopDevice> loop = LoopDevice::attach(image->path(), error);
    ASSERT_TRUE(loop) << error;
    for (const std::string& map : {std::string(), dir / "disk.map"}) {
        SCOPED_TRACE(map.empty() ? "no mapfile" : "a mapfile");
        const Logs file = searchThrough(*image, image->path(), map);
        const Logs device = searchThrough(*image, loop->path(), map);
        ASSERT_EQ(file.status, 0) << file.screen;
        EXPECT_EQ(device.status, file.status);
        EXPECT_EQ(firstDifference(device.log, file.log), "");
        EXPECT_EQ(device.twin, file.twin);
        EXPECT_EQ(device.screen, file.screen);
        EXPECT_NE(file.log.find("Holiday 2019"), std::string::npos) << file.log;
        if (!map.empty()) {
            EXPECT_NE(file.log, searchThrough(*image, image->path(), "").log) << "the mapfile changed the log";
        }
    }
}

// The page cache reads a block device in 4 KiB pages, so a bad sector of
// the FUSE file fails its whole page through the loop device: the failing
// areas are whole pages, and the mapfile marks the same sectors.
TEST(BlockDevice, AFailingBlockDeviceLogsWhatTheImageFileWithThoseSectorsMarkedLogs) {
    if (!loopDevicesUnavailable().empty()) GTEST_SKIP() << "no loop devices: " << loopDevicesUnavailable();
    ScratchDirectory dir("salvor-failing-device");
    std::string error;
    TreeImage made = makeTreeImage(dir, error);
    ASSERT_TRUE(made.image) << error;
    std::vector<int64_t> bad;
    std::vector<std::pair<int64_t, int64_t>> failing;
    for (int64_t sector : {made.lettersSector, made.beachSector}) {
        const int64_t page = sector / 8 * 8;
        for (int64_t s = page; s < page + 8; ++s) bad.push_back(s);
        failing.emplace_back(page * 512, (page + 8) * 512);
    }
    writeMapfile(dir / "disk.map", made.image->disk().totalSectors() * 512, bad);
    std::filesystem::create_directory(dir / "mnt");
    std::unique_ptr<FailingFuseFile> fuse = FailingFuseFile::mount(made.image->path(), dir / "mnt", failing, error);
    if (!fuse) GTEST_SKIP() << "no FUSE file: " << error;
    std::unique_ptr<LoopDevice> loop = LoopDevice::attach(fuse->path(), error);
    ASSERT_TRUE(loop) << error;

    Logs marked = searchThrough(*made.image, made.image->path(), dir / "disk.map");
    // The screen and the twin say why a directory's head cannot be had; a
    // mapfile's mark is named as such, a failed read as a failed read.
    auto replaceAll = [](std::string& text, const std::string& from, const std::string& to) {
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    };
    replaceAll(marked.screen, "is not rescued in the mapfile", "cannot be read");
    replaceAll(marked.twin, "\"reason\":\"notRescued\"", "\"reason\":\"readError\"");
    const Logs failingDevice = searchThrough(*made.image, loop->path(), "");
    ASSERT_EQ(marked.status, 0) << marked.screen;
    EXPECT_EQ(failingDevice.status, marked.status);
    EXPECT_EQ(firstDifference(failingDevice.log, marked.log), "");
    EXPECT_EQ(failingDevice.twin, marked.twin);
    EXPECT_EQ(failingDevice.screen, marked.screen);
    EXPECT_GT(fuse->failedReads(), 0) << "the device failed";
    EXPECT_NE(marked.log, searchThrough(*made.image, made.image->path(), "").log) << "the failures changed the log";
    RecordProperty("failedDeviceReads", fuse->failedReads());
}

}  // namespace
}  // namespace salvor::test

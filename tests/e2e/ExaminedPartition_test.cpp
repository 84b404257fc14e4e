// The program run from a file system that lies on the image it examines: an
// ext4 file system on a real loop device over the image's sectors, mounted as
// the current directory, the disk given as the image or as another loop
// device over it. Only where the machine allows loop devices.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "partition/PartitionExtent.h"
#include "support/LoopMount.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;
// Mounts a small ext4 file system at a chosen place in the image, makes it the current directory
// and checks whether the program agrees to run there. The fixture computes the partition's extent
// with the program's own partitionExtent, and the tests place the mount relative to its last
// sector: just inside it, or at the next MiB boundary behind it. A refusal must come before
// anything is written. The mount object has to outlive the run, so each test keeps it in a local
// variable.
constexpr int64_t MiB = 1 << 20;

// Includes whatever mkfs.ext4 itself creates, such as lost+found, so a listing is compared with an
// earlier one and not with an empty list.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    return names;
}

/// A FAT16 partition of 16 MiB on a disk of about 30 MiB, with room behind it.
class ExaminedPartition : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, so that no image is built where it cannot be mounted; gtest skips the test
        // body after a skip in SetUp.
        if (!loopDevicesUnavailable().empty()) GTEST_SKIP() << loopDevicesUnavailable();
        MkfsRequest request;
        request.fatBits = 16;
        request.sectorsPerCluster = 4;
        request.disk = DiskShape{60, 16, 63};
        // 16 MiB are 32768 sectors of the disk's 60 * 1008 = 60480, which leaves room for the 2
        // MiB file system behind the partition.
        request.partitionSectors = 16 * MiB / IMAGE_SECTOR;
        std::string error;
        image_ = MkfsImage::create(scratch_ / "disk.img", request, error);
        ASSERT_TRUE(image_) << error;
        ASSERT_TRUE(image_->mtools({"mmd", "::DOCS"})) << image_->error();
        fs::create_directory(mountPoint_);

        // The program's layout reaches as far as the FAT could address.
        const SearchNumbers n = image_->numbers();
        DiskInfo geometry;
        geometry.cylinders = request.disk.cylinders;
        geometry.heads = request.disk.heads;
        geometry.sectorsPerTrack = request.disk.sectorsPerTrack;
        extent_ = *partitionExtent(PartitionNumbers{n.cylinder, n.head, n.sector, n.fatSize, n.clusterKB, n.root},
                                   geometry);
    }

    std::unique_ptr<LoopMount> ext4At(int64_t offset, std::string& error) {
        return LoopMount::create(image_->path(), offset, 2 * MiB, {systemTool("mkfs.ext4"), "-q", "-F"}, mountPoint_,
                                 error);
    }

    // Declared before mountPoint_, which is built from it, and so destroyed after the other
    // members.
    ScratchDirectory scratch_{"salvor-examined"};
    std::string mountPoint_ = scratch_ / "mnt";
    std::optional<MkfsImage> image_;
    SectorExtent extent_;
};

TEST_F(ExaminedPartition, CurrentDirectoryOnThePartitionsSectorsIsRefusedWithNothingWritten) {
    // the last 2 MiB of the data area
    int64_t offset = (extent_.last + 1) * IMAGE_SECTOR - 2 * MiB;
    // The new file system overwrites what lies under it. It must start inside the data area, so
    // that the boot sector and the FATs the search needs stay whole.
    ASSERT_GT(offset, image_->layout().dataStart() * IMAGE_SECTOR);
    std::string error;
    std::unique_ptr<LoopMount> mount = ext4At(offset, error);
    ASSERT_TRUE(mount) << error;
    std::vector<std::string> before = namesIn(mountPoint_);

    SalvorRun run = runSalvorSearch(*image_, mountPoint_);
    EXPECT_EQ(run.child.exitStatus, 1) << run.child.output;
    // The whole output is compared, so the refusal must be the one thing printed.
    EXPECT_EQ(run.child.output, "The current directory lies on the examined partition.\n");
    EXPECT_EQ(namesIn(mountPoint_), before);
}

TEST_F(ExaminedPartition, LoopDeviceBeyondThePartitionsEndIsAllowed) {
    // The extent's last sector is inclusive, so last + 1 is the first one outside. Its byte offset
    // is rounded up to a whole MiB: 16.5 MiB becomes 17, and 17 stays 17.
    int64_t offset = ((extent_.last + 1) * IMAGE_SECTOR + MiB - 1) / MiB * MiB;
    ASSERT_LE(offset + 2 * MiB, image_->disk().totalSectors() * IMAGE_SECTOR);
    std::string error;
    std::unique_ptr<LoopMount> mount = ext4At(offset, error);
    ASSERT_TRUE(mount) << error;

    SalvorRun run = runSalvorSearch(*image_, mountPoint_);
    EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_TRUE(run.searchLog);
    // Shows that the search really read the partition and did not merely start.
    EXPECT_NE(run.searchLog->find("DOCS"), std::string::npos);
}

TEST_F(ExaminedPartition, DiskGivenAsALoopDeviceMeetsTheCurrentDirectorysLoopOnTheSameImage) {
    std::string error;
    const int64_t imageBytes = image_->disk().totalSectors() * IMAGE_SECTOR;
    // Covers the whole image from byte 0, so sector numbers on this device equal those in the
    // image.
    std::unique_ptr<LoopMount> disk = LoopMount::attach(image_->path(), 0, imageBytes, error);
    ASSERT_TRUE(disk) << error;
    struct Case {
        const char* name;
        int64_t offset;  // of the current directory's ext4 in the image
        bool refused;
    };
    const Case CASES[] = {
        {"the last 2 MiB of the data area", (extent_.last + 1) * IMAGE_SECTOR - 2 * MiB, true},
        {"beyond the partition's end", ((extent_.last + 1) * IMAGE_SECTOR + MiB - 1) / MiB * MiB, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so the mount point is free again when the next case uses
        // it.
        std::unique_ptr<LoopMount> mount = ext4At(c.offset, error);
        ASSERT_TRUE(mount) << error;
        std::vector<std::string> before = namesIn(mountPoint_);
        ChildOptions options;
        // The disk and the current directory are now two different loop devices. What they share
        // is the image behind them, so comparing device names could not reveal the overlap.
        options.env["SALVOR_DISK1"] = disk->device();
        SalvorRun run = runSalvorSearch(*image_, mountPoint_, 437, {}, options);
        if (c.refused) {
            EXPECT_EQ(run.child.exitStatus, 1) << run.child.output;
            EXPECT_EQ(run.child.output, "The current directory lies on the examined partition.\n");
            EXPECT_EQ(namesIn(mountPoint_), before);
        } else {
            EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
            ASSERT_TRUE(run.searchLog);
            EXPECT_NE(run.searchLog->find("DOCS"), std::string::npos);
        }
    }
}

// Uses the same place that is refused without the word NOSERIAL. The log then lands on the very
// sectors being searched, so the test asks that it exists and not what it says.
TEST_F(ExaminedPartition, NoSerialAllowsEvenThePartitionsSectors) {
    int64_t offset = (extent_.last + 1) * IMAGE_SECTOR - 2 * MiB;
    std::string error;
    std::unique_ptr<LoopMount> mount = ext4At(offset, error);
    ASSERT_TRUE(mount) << error;

    SalvorRun run = runSalvorSearch(*image_, mountPoint_, 437, {"NOSERIAL"});
    EXPECT_EQ(run.child.output.find("examined partition"), std::string::npos) << run.child.output;
    EXPECT_TRUE(run.searchLog);
}

}  // namespace
}  // namespace salvor::test

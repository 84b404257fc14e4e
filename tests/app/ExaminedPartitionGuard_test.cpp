// The checks before anything is written, as a search command meets them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/RunContext.h"
#include "app/Startup.h"
#include "base/ByteOrder.h"
#include "platform/BiosEmulation.h"
#include "platform/PosixFileSystem.h"
#include "platform/PosixHostDisks.h"
#include "support/Fakes.h"
#include "support/MkfsImage.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

namespace fs = std::filesystem;

/// An empty image of 10 cylinders × 4 heads × 16 sectors as disk 1, and an
/// empty current directory.
class ExaminedPartitionGuard : public ::testing::Test {
protected:
    // The file is created and closed first because resize_file needs one that exists. The 640
    // sectors are the 10 × 4 × 16 of the geometry and read as zeros, so the image holds no serial
    // until a test puts one in.
    void SetUp() override {
        { std::ofstream create(image_, std::ios::binary); }
        fs::resize_file(image_, 640 * 512);
        fakes_.env.vars["SALVOR_DISK1"] = image_;
        fakes_.env.vars["SALVOR_GEOMETRY1"] = "4,16";
        fakes_.env.vars["CODEPAGE"] = "437";
        fakes_.drive = test::FakeCurrentDrive::withSerial(DRIVE_SERIAL);
    }

    /// disk 1, FAT at cylinder 3, head 1, sector 2, FAT size 2, 512-byte clusters, 16 root entries
    int search(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"1", "3", "1", "2", "2", "0", "16", "salv.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The context is new for this run but kept afterwards, so that a test can look into its
        // list of bad sectors.
        ctx_ = std::make_unique<RunContext>(host_);
        return runProgram(*ctx_, args);
    }
    void putSerial(int32_t sector, int offset) {
        // Opening for both reading and writing keeps the rest of the image; opening for writing
        // alone would empty the file.
        std::fstream file(image_, std::ios::binary | std::ios::in | std::ios::out);
        uint8_t bytes[4];
        writeLe32(bytes, 0, DRIVE_SERIAL);
        file.seekp(int64_t(sector) * 512 + offset);
        file.write(reinterpret_cast<const char*>(bytes), 4);
    }
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work_.path())) names.push_back(entry.path().filename());
        return names;
    }
    const std::string& screen() const { return fakes_.console.text; }

    static constexpr uint32_t DRIVE_SERIAL = 0x5A17E5ED;
    // Sector numbers from the start of the disk: 3 × 4 × 16 = 192 and (3 × 4 + 1) × 16 = 208. The
    // FAT given to the search is at 209, right after head 1's first sector.
    static constexpr int32_t HEAD_0_SECTOR = 3 * 4 * 16, HEAD_1_SECTOR = (3 * 4 + 1) * 16;

    // The image and the mapfile lie apart from work_, so that written() lists just what the
    // program made. The two directories named to hostDisks_ are not created, which keeps the disks
    // of the real machine out of the test.
    test::ScratchDirectory disks_{"salvor-guard-disks"};
    std::string image_ = disks_ / "disk.img";
    test::TempDirectory work_;
    test::FakeHostServices fakes_;
    PosixFileSystem files_;
    PosixHostDisks hostDisks_{fakes_.env, disks_ / "no-sys-block", disks_ / "no-dev"};
    BiosEmulation bios_{hostDisks_, fakes_.env, fakes_.processors};
    Host host_ = fakes_.hostWith(files_, bios_);
    std::unique_ptr<RunContext> ctx_;
};

// The question goes out as a range on disk 1, from 208, the sector before the FAT, to 640, the
// image's sector count.
TEST_F(ExaminedPartitionGuard, CurrentDirectoryOnThePartitionIsRefusedBeforeAnythingIsWritten) {
    fakes_.drive.lyingOn = [](int, int64_t, int64_t) { return true; };
    EXPECT_EQ(search(), 1);
    EXPECT_EQ(screen(), "The current directory lies on the examined partition.\n");
    EXPECT_TRUE(written().empty());
    // from the partition's first sector to the last of its 640 − 209 − 4 clusters
    EXPECT_EQ(fakes_.drive.overlapQuestions, (std::vector<test::FakeCurrentDrive::Question>{{1, 208, 640}}));
}

TEST_F(ExaminedPartitionGuard, SerialOfTheCurrentDriveIsRefused) {
    // Offset 39 is where a FAT12 or FAT16 boot sector keeps its serial number.
    putSerial(HEAD_1_SECTOR, 39);
    EXPECT_EQ(search(), 1);
    EXPECT_EQ(screen(), "Unexpected partition serial number.\n");
    EXPECT_TRUE(written().empty());
}

// Both grounds for refusal are set up at once. The empty list of questions shows that noserial
// skips the overlap check rather than ignoring its answer.
TEST_F(ExaminedPartitionGuard, NoSerialSwitchesBothOff) {
    putSerial(HEAD_1_SECTOR, 39);
    fakes_.drive.lyingOn = [](int, int64_t, int64_t) { return true; };
    search({"noserial"});
    EXPECT_EQ(screen().find("examined partition"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("serial"), std::string::npos) << screen();
    EXPECT_TRUE(fs::exists(work_.path() / "salv.txt"));
    EXPECT_TRUE(fakes_.drive.overlapQuestions.empty());
}

TEST_F(ExaminedPartitionGuard, ARunOnAnotherFileSystemGoesOn) {
    EXPECT_EQ(search(), 0) << screen();
    EXPECT_TRUE(fs::exists(work_.path() / "salv.txt"));
    EXPECT_EQ(fakes_.drive.overlapQuestions.size(), 1u);
}

TEST_F(ExaminedPartitionGuard, UnreadableBootSectorIsListedForTheRun) {
    std::string map = disks_ / "disk.map";
    // Sector 192 is marked bad, at 192 × 512 = 0x18000, and the rest as rescued, without a gap up
    // to the image's end at 0x50000. Once std::hex is set it holds for the numbers after it.
    std::ofstream(map) << "0x00000000  +\n"
                       << "0x00000000  0x" << std::hex << HEAD_0_SECTOR * 512 << "  +\n"
                       << "0x" << HEAD_0_SECTOR * 512 << "  0x200  -\n"
                       << "0x" << (HEAD_0_SECTOR + 1) * 512 << "  0x" << (640 - HEAD_0_SECTOR - 1) * 512 << "  +\n";
    fakes_.env.vars["SALVOR_MAP1"] = map;
    // Offset 67 is the serial's place in a FAT32 boot sector. Sector 208 can be read, so the
    // serial check still ends the run although sector 192 failed.
    putSerial(HEAD_1_SECTOR, 67);
    EXPECT_EQ(search(), 1);
    EXPECT_EQ(screen(), "Unexpected partition serial number.\n");
    // The mapfile answers for the sector it marks: the failure counts for the
    // run, and the list keeps no entry for it.
    EXPECT_EQ(ctx_->badSectors.size(), 1u);
    EXPECT_TRUE(ctx_->badSectors.markedByMapfile(DiskId::bios(1), HEAD_0_SECTOR));
    EXPECT_FALSE(ctx_->badSectors.contains(HEAD_1_SECTOR));
}

}  // namespace
}  // namespace salvor

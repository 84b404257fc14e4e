// A copy run whose file cannot be written ends with "Error writing file." as
// always, and the hint after the run's own text names the host path of that
// file and why: the file-size limit, or a target file system that is full.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/LoopMount.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t MiB = 1024 * 1024;

const WrittenTree TREE = {
    {{"Bilder", "2019-05-06 07:08:10"}},
    {
        {"Bilder/klein.txt", 100, "2018-02-03 04:05:08"},
        {"Bilder/Красная площадь.jpg", size_t(3 * MiB), "2018-02-03 04:05:10"},
    },
};

class CopyWriteFailure : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        image_ = MkfsImage::create(temp_ / "disk.img", MkfsRequest{16, 4, {2, 255, 63}, 63}, error);
        ASSERT_TRUE(image_ && writeTree(*image_, temp_ / "tree", TREE, error)) << error;
        FatImageTree tree(*image_);
        const std::vector<ImageDirectory> walked = tree.walk();
        const ImageSlot* slot = tree.find(walked, "Bilder");
        ASSERT_TRUE(slot);
        bilder_ = std::to_string(slot->cluster());
        ASSERT_TRUE(image_->damage());
        SalvorRun search = runSalvorSearch(*image_, temp_.path(), 437);
        ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;
    }

    /// A copy of Bilder into dir, which gets the search log and its twin.
    SalvorRun copyInto(const std::string& dir, ChildOptions options = {}) {
        for (const char* name : {"salv.txt", "salv.jsonl"}) fs::copy_file(temp_ / name, dir + "/" + name);
        return runSalvor(*image_, dir, {bilder_, "dir"}, options);
    }

    /// The run's own text as ever, then the hint as its last line.
    void expectHint(const SalvorRun& copy, const std::string& dir, const std::string& reason) {
        EXPECT_EQ(copy.child.exitStatus, 1) << copy.child.output;
        const std::string& out = copy.child.output;
        EXPECT_NE(out.find("Error writing file.\nDirectory: Bilder\\\n"), std::string::npos) << out;
        // The fatal end still closes the run with what was done up to there.
        EXPECT_NE(out.find("\nFiles saved:                                   1\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\n  open or write error:                         1\n"), std::string::npos) << out;
        const std::string hint = "Hint: writing " + fs::canonical(dir).string() +
                                 "/Bilder/Красная площадь.jpg failed: " + reason + ".\n";
        ASSERT_GE(out.size(), hint.size()) << out;
        EXPECT_EQ(out.substr(out.size() - hint.size()), hint) << out;
        EXPECT_FALSE(fs::exists(dir + "/Bilder/Красная площадь.jpg")) << "no half copy stays";
    }

    ScratchDirectory temp_{"salvor-write-failure"};
    std::optional<MkfsImage> image_;
    std::string bilder_;
};

TEST_F(CopyWriteFailure, TheFileSizeLimitIsAFileTooLarge) {
    ScratchDirectory target("salvor-write-failure-target");
    ChildOptions options;
    options.fileSizeLimit = uint64_t(MiB);
    expectHint(copyInto(target.path(), options), target.path(),
               "the file is larger than the target's file system or the file size limit allows");
}

TEST_F(CopyWriteFailure, AFullFileSystemIsNoSpaceLeft) {
    if (!loopDevicesUnavailable().empty()) GTEST_SKIP() << loopDevicesUnavailable();
    const std::string store = temp_ / "ext4.img";
    { std::ofstream(store, std::ios::binary); }
    fs::resize_file(store, 2 * MiB);
    const std::string mountPoint = temp_ / "mnt";
    fs::create_directory(mountPoint);
    std::string error;
    std::unique_ptr<LoopMount> mount =
        LoopMount::create(store, 0, 2 * MiB, {systemTool("mkfs.ext4"), "-q", "-F"}, mountPoint, error);
    ASSERT_TRUE(mount) << error;
    expectHint(copyInto(mountPoint), mountPoint, "no space left on the target's disk");
}

}  // namespace
}  // namespace salvor::test

// The hints for a new user's usual mistakes, in a run of the whole program on
// a machine whose only whole disk is an image made by mkfs.fat, found through
// a made-up /sys/block and /dev: each hint comes after the program's own
// text, which stays as it is, and reaches no log.

#include "app/Hints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "app/Startup.h"
#include "platform/BiosEmulation.h"
#include "platform/PosixFileSystem.h"
#include "platform/PosixHostDisks.h"
#include "support/Fakes.h"
#include "support/MkfsImage.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

namespace fs = std::filesystem;

// The directory sys-block/sda and the image at dev/sda stand for the machine's one disk. Disk 1 is
// thus found even while SALVOR_DISK1 is unset, which is how each test starts.
class HintsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(machine_ / "sys-block/sda");
        fs::create_directories(machine_ / "dev");
        std::string error;
        image_ = test::MkfsImage::create(imagePath_, test::MkfsRequest{16, 4, {4, 255, 63}, 63}, error);
        ASSERT_TRUE(image_) << error;
        // DOCS gives a search with the right numbers a directory to find besides the root; the
        // last test depends on it.
        ASSERT_TRUE(image_->mtools({"mmd", "::DOCS"})) << image_->error();
        ASSERT_TRUE(image_->damage());
        fakes_.env.vars["CODEPAGE"] = "437";
    }

    // Puts the words of a search in order: disk number 1, the numbers of the FAT, and the log's
    // name last. A test that searches again after a finished search gives another name, or "+"
    // before the old one, since an existing log stops the run.
    std::vector<std::string> searchWords(std::vector<std::string> numbers, const std::string& log = "salv.txt") {
        std::vector<std::string> words = {"1"};
        words.insert(words.end(), numbers.begin(), numbers.end());
        words.push_back(log);
        return words;
    }
    std::vector<std::string> rightNumbers() const { return image_->numbers().words(); }

    int run(const std::vector<std::string>& args) {
        fakes_.console.text.clear();
        // A fresh emulation per run, as per program start.
        bios_ = std::make_unique<BiosEmulation>(hostDisks_, fakes_.env, fakes_.processors);
        // The host is made from the emulation and the context from the host, so the three are
        // renewed in this order. The context stays in a member and outlives the run.
        host_ = std::make_unique<Host>(fakes_.hostWith(files_, *bios_));
        ctx_ = std::make_unique<RunContext>(*host_);
        return runProgram(*ctx_, args);
    }
    const std::string& screen() const { return fakes_.console.text; }
    /// The screen's last line, without its line end.
    std::string lastLine() const {
        std::string text = screen();
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // Without a line feed rfind gives npos, and npos + 1 wraps to 0, so a text of one line is
        // returned whole.
        return text.substr(text.rfind('\n') + 1);
    }
    size_t hintCount() const {
        size_t count = 0;
        for (size_t at = screen().find("Hint: "); at != std::string::npos; at = screen().find("Hint: ", at + 1)) ++count;
        return count;
    }

    test::ScratchDirectory machine_{"salvor-hints-machine"};
    std::string imagePath_ = machine_ / "dev/sda";
    std::optional<test::MkfsImage> image_;
    test::TempDirectory work_;
    test::FakeHostServices fakes_;
    PosixFileSystem files_;
    PosixHostDisks hostDisks_{fakes_.env, machine_ / "sys-block", machine_ / "dev"};
    std::unique_ptr<BiosEmulation> bios_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<RunContext> ctx_;
};

// Two runs leave SALVOR_DISK1 unset, a search and a locate, and a third sets it. The line that
// names the disk comes in all three; the hint follows it in the first two.
TEST_F(HintsTest, AWholeDiskOfTheMachineIsNamedBeforeTheSearchReadsIt) {
    const std::string diskLine = "Disk 1: " + imagePath_ + ", " + std::to_string(image_->disk().totalSectors()) +
                                 " sectors.\n";
    const std::string hint =
        "Hint: SALVOR_DISK1 is not set, so disk 1 is the whole disk of this machine named above; "
        "SALVOR_DISK1=<path> selects an image or device.\n";
    EXPECT_EQ(run(searchWords(rightNumbers())), EXIT_NORMAL) << screen();
    // The joined text also checks the order: the hint must come between the disk's line and the
    // first line of the search.
    EXPECT_NE(screen().find(diskLine + hint + "Disk number:"), std::string::npos) << screen();
    EXPECT_EQ(hintCount(), 1u) << screen();
    EXPECT_EQ(work_.read("salv.txt").find("Hint"), std::string::npos) << "screen only";

    EXPECT_EQ(run({"locate", "1"}), EXIT_NORMAL) << screen();
    EXPECT_NE(screen().find(diskLine + hint), std::string::npos) << "locate reads the whole disk too:\n" << screen();

    fakes_.env.vars["SALVOR_DISK1"] = imagePath_;
    // The name is new because the first run left a salv.txt, and a second search into it would be
    // refused.
    EXPECT_EQ(run(searchWords(rightNumbers(), "named.txt")), EXIT_NORMAL) << screen();
    EXPECT_NE(screen().find(diskLine + "Disk number:"), std::string::npos) << screen();
    EXPECT_EQ(hintCount(), 0u) << "the user chose the disk:\n" << screen();
}

TEST_F(HintsTest, APathWhereTheDiskNumberGoesIsNamedAfterTheUsage) {
    // A bare word gets the hint when a file of that name is there: sdb.img does, sdc.img does not.
    // The path /srv/sdb.img gets it although the test makes no such file.
    work_.write("sdb.img", "an image");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string lastSystemLine;
        std::string path;  // empty: no hint
    };
    // Here the path stands in the place of the disk number, so searchWords, which puts 1 first,
    // cannot be used.
    std::vector<std::string> searchWithPath = {"/srv/sdb.img"};
    for (const std::string& w : rightNumbers()) searchWithPath.push_back(w);
    searchWithPath.push_back("salv.txt");
    const Case cases[] = {
        {"locate with a path", {"locate", "/srv/sdb.img"}, "Usage: Salvor locate <disk number> [<log file>]",
         "/srv/sdb.img"},
        {"locate with an image here", {"LOCATE", "sdb.img"}, "Usage: Salvor locate <disk number> [<log file>]",
         "sdb.img"},
        {"a search with a path", searchWithPath, "For more information, type: Salvor moreinfo", "/srv/sdb.img"},
        {"a search with a path alone", {"./sdb.img"}, "For more information, type: Salvor moreinfo", "./sdb.img"},
        {"a disk number out of range", {"locate", "9"}, "Usage: Salvor locate <disk number> [<log file>]", ""},
        {"a word that names nothing", {"locate", "sdc.img"}, "Usage: Salvor locate <disk number> [<log file>]", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), EXIT_HELP) << c.name;
        const std::string hint = "Hint: to examine the image or device " + c.path + ", set SALVOR_DISK1=" + c.path +
                                 " and give disk number 1 in its place.";
        if (c.path.empty()) {
            EXPECT_EQ(lastLine(), c.lastSystemLine) << c.name;
            EXPECT_EQ(hintCount(), 0u) << c.name;
        } else {
            // The usage must stay whole, with the hint directly after it as the last line.
            EXPECT_NE(screen().find(c.lastSystemLine + "\n" + hint + "\n"), std::string::npos) << c.name << screen();
            EXPECT_EQ(lastLine(), hint) << c.name;
        }
    }
}

TEST_F(HintsTest, ARetryStoppedByASearchLogWithoutSearchSaysHowToGoOn) {
    // A disk image that does not exist ends the run after salv.txt and its twin were begun, which
    // leaves a log without a search.
    fakes_.env.vars["SALVOR_DISK1"] = machine_ / "no-such.img";
    EXPECT_EQ(run(searchWords(rightNumbers())), EXIT_ERROR);
    ASSERT_TRUE(work_.exists("salv.txt")) << screen();
    EXPECT_EQ(hintCount(), 0u) << screen();

    fakes_.env.vars["SALVOR_DISK1"] = imagePath_;
    EXPECT_EQ(run(searchWords(rightNumbers())), EXIT_ERROR);
    EXPECT_EQ(screen(),
              "The file salv.txt already exists.\n"
              "The file salv.jsonl already exists.\n"
              "Hint: salv.txt holds no search, only the start of a run that ended before its scan: delete it and its "
              "twin, or give +salv.txt to append to it, and the search runs.\n");
    // With the twin gone, the hint must speak of deleting the log alone.
    fs::remove(work_.path() / "salv.jsonl");
    EXPECT_EQ(run(searchWords(rightNumbers())), EXIT_ERROR);
    EXPECT_EQ(lastLine(),
              "Hint: salv.txt holds no search, only the start of a run that ended before its scan: delete it, or give "
              "+salv.txt to append to it, and the search runs.");

    // As the hint says, the search then runs; after it the file holds a search and gets no hint.
    EXPECT_EQ(run(searchWords(rightNumbers(), "+salv.txt")), EXIT_NORMAL) << screen();
    EXPECT_EQ(lastLine(), "Output appended to salv.txt");
    // The appended run wrote the twin again, so both files are in the way once more. The log now
    // holds a search, and no hint suggests deleting it.
    EXPECT_EQ(run(searchWords(rightNumbers())), EXIT_ERROR);
    EXPECT_EQ(screen(), "The file salv.txt already exists.\nThe file salv.jsonl already exists.\n");
}

TEST_F(HintsTest, ASearchThatFindsNothingButTheRootPointsToLocate) {
    fakes_.env.vars["SALVOR_DISK1"] = imagePath_;
    std::vector<std::string> wrong = rightNumbers();
    wrong[2] = std::to_string(std::stoi(wrong[2]) + 1);  // the FAT one sector later
    // Wrong numbers are no error to the program: the search ends normally with its usual closing
    // lines, and the hint comes after them.
    EXPECT_EQ(run(searchWords(wrong)), EXIT_NORMAL) << screen();
    EXPECT_NE(screen().find("Finished.\nOutput logged to salv.txt\n"), std::string::npos) << screen();
    EXPECT_EQ(lastLine(), "Hint: no directory but the root and no file was found: the numbers are probably wrong; "
                          "salvor locate 1 finds them.");

    EXPECT_EQ(run(searchWords(rightNumbers(), "right.txt")), EXIT_NORMAL);
    EXPECT_EQ(lastLine(), "Output logged to right.txt") << "DOCS is found";
}

}  // namespace
}  // namespace salvor

// The copy run under unlucky conditions, as users meet them: a disk that
// fills while a directory is copied, and two runs writing into one folder
// at once. Whatever happens, every file comes back once and whole, and the
// failure logs and rename scripts hold the lines they were given.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* WHEN = "2020-07-08 09:10:12";
constexpr int SMALL_FILES = 20;

/// PROJECT's files in the order they stand in the directory.
std::vector<std::pair<std::string, std::string>> projectFiles() {
    std::vector<std::pair<std::string, std::string>> files = {
        {"Long F6 name.dat", std::string(4096, '\xF6')},  // fdisk's filler: copied, and named in the log
        {"BROKEN.DAT", contentOf(64 * 1024)},            // one sector of it is unreadable where a mapfile says so
    };
    for (int i = 1; i <= SMALL_FILES; ++i) {
        files.push_back({"FILE" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT", contentOf(size_t(100 + i))});
    }
    files.push_back({"BIG.DAT", contentOf(2 << 20)});
    return files;
}

/// HUGE.BIN in HUGE: large enough that a signal sent while it is being
/// written arrives long before its end.
constexpr size_t HUGE_BYTES = 96 << 20;

/// One image for every test: a FAT16 partition whose root holds PROJECT and HUGE.
struct HazardImage {
    ScratchDirectory dir{"salvor-hazards"};
    std::optional<MkfsImage> image;
    uint32_t project = 0;
    uint32_t huge = 0;
    std::string searchLog;
    std::string mapfile;  // BROKEN.DAT's second sector unreadable
    std::string error;

    HazardImage() {
        error = build();
        if (!error.empty()) image.reset();
    }

    /// Empty when the image and its search log are made, else why not.
    std::string build() {
        const MkfsRequest request{16, 16, {20, 255, 63}, 63};
        std::string why;
        image = MkfsImage::create(dir / "disk.img", request, why);
        if (!image) return why;
        HostTree host(dir / "host");
        fs::create_directories(host.root());
        if (!image->mtools({"mmd", "::PROJECT"})) return image->error();
        for (const auto& [name, content] : projectFiles()) {
            if (!host.file(name, content, WHEN) || !image->copyIn(host.pathOf(name), "::PROJECT/" + name)) {
                return "cannot copy " + name + " in: " + image->error();
            }
        }
        if (!image->mtools({"mmd", "::HUGE"}) || !host.file("HUGE.BIN", contentOf(HUGE_BYTES), WHEN) ||
            !image->copyIn(host.pathOf("HUGE.BIN"), "::HUGE/HUGE.BIN")) {
            return "cannot copy HUGE.BIN in: " + image->error();
        }
        fs::remove(host.pathOf("HUGE.BIN"));
        FatImageTree tree(*image);
        const auto dirs = tree.walk();
        const ImageSlot* projectSlot = tree.find(dirs, "PROJECT");
        const ImageSlot* hugeSlot = tree.find(dirs, "HUGE");
        const ImageSlot* broken = tree.find(dirs, "PROJECT/BROKEN.DAT");
        if (!projectSlot || !hugeSlot || !broken) return "PROJECT, HUGE or BROKEN.DAT not found in the image";
        project = projectSlot->cluster();
        huge = hugeSlot->cluster();
        writeMapfile(image->layout().clusterSector(broken->cluster()) + 1);
        if (!image->damage()) return "cannot damage the image";
        ScratchDirectory work("salvor-hazards-search");
        SalvorRun search = runSalvorSearch(*image, work.path(), 850, {}, options());
        if (search.child.exitStatus != 0 || !search.searchLog) return search.child.output;
        searchLog = *search.searchLog;
        return {};
    }

    void writeMapfile(int64_t badSector) {
        mapfile = dir / "disk.map";
        const int64_t diskBytes = image->disk().totalSectors() * IMAGE_SECTOR;
        std::ofstream map(mapfile);
        map << "# Mapfile\n0x00000000 + 1\n";
        map << "0x0 " << badSector * 512 << " +\n";
        map << badSector * 512 << " 512 -\n";
        map << (badSector + 1) * 512 << " " << diskBytes - (badSector + 1) * 512 << " +\n";
    }

    static ChildOptions options() {
        ChildOptions options;
        options.env["TZ"] = "UTC";
        options.env["CODEPAGE"] = "850";
        return options;
    }

    /// A fresh run directory holding the search log.
    std::string runDirectory(const std::string& name) const {
        const std::string run = dir / name;
        fs::create_directories(run);
        std::ofstream(run + "/salv.txt", std::ios::binary) << searchLog;
        return run;
    }
};

HazardImage& hazardImage() {
    static HazardImage made;
    return made;
}

class CopyHazards : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(hazards.image) << hazards.error; }
    HazardImage& hazards = hazardImage();
};

/// How many times text holds what.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

/// The names in a directory, each with its content.
std::map<std::string, std::string> filesIn(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        files[entry.path().filename()] = readWholeFile(entry.path()).value_or("<unreadable>");
    }
    return files;
}

/// Whether this process may mount a file system of its own in a mount
/// namespace of its own: the small disk that fills is a tmpfs there.
std::string smallDisksUnavailable() {
    ChildResult probe = runChild({"unshare", "--mount", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"});
    return probe.exitStatus == 0 ? "" : "no tmpfs of our own can be mounted here: " + probe.output;
}

TEST_F(CopyHazards, AFullDiskKeepsTheFailureLogAndTheRenameScript) {
    const std::string why = smallDisksUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    // The run directory is a tmpfs in a mount namespace of the run's own;
    // what the run leaves there is copied out before the namespace goes. It
    // holds the search log, the damaged file and its two lines, BROKEN.DAT
    // and half the small files, a page each: the disk fills between two
    // files, so the one that fails frees nothing when it goes.
    const std::string out = hazards.runDirectory("full");
    const std::string mount = hazards.dir / "full-mount";
    fs::create_directories(mount);
    constexpr int64_t PAGE = 4096;
    const int64_t pages = int64_t((hazards.searchLog.size() + PAGE - 1) / PAGE) + 3 + 64 * 1024 / PAGE + SMALL_FILES / 2;
    const std::string script =
        "mount -t tmpfs -o size=" + std::to_string(pages * PAGE) +
        " tmpfs \"$0\" && cp \"$1/salv.txt\" \"$0/\" && cd \"$0\" || exit 9; "
        "\"$2\" \"$3\" dir DOS; status=$?; cp -a \"$0/.\" \"$1/\"; exit $status";
    ChildOptions options = HazardImage::options();
    options.env["SALVOR_DISK1"] = hazards.image->path();
    options.env["SALVOR_GEOMETRY1"] = hazards.image->disk().geometryText();
    ChildResult run = runChild({"unshare", "--mount", "sh", "-c", script, mount, out, SALVOR_BINARY,
                                std::to_string(hazards.project)},
                               options);
    ASSERT_NE(run.exitStatus, 9) << run.output;
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("  Saved F6\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nError writing file.\n"), std::string::npos) << run.output;
    const std::map<std::string, std::string> left = filesIn(out + "/PROJECT");
    EXPECT_LT(left.size(), projectFiles().size()) << "the disk filled";
    for (const auto& [name, content] : projectFiles()) {
        if (left.count(name)) {
            EXPECT_EQ(left.at(name), content) << name << ": no partial copy";
        }
    }
    ASSERT_EQ(left.count("SALVOR.LOG"), 1u) << run.output;
    EXPECT_EQ(left.at("SALVOR.LOG"), "LONGF6~1.DAT F6 Damaged\r\n");
    ASSERT_EQ(left.count("LONGNAME.BAT"), 1u) << run.output;
    EXPECT_EQ(left.at("LONGNAME.BAT"), "ren \"LONGF6~1.DAT\" \"Long F6 name.dat\"\r\n");
    EXPECT_EQ(left.at("LONGF6~1.DAT"), std::string(4096, '\xF6'));
}

// Both runs copy the whole tree into one folder, both meet BROKEN.DAT's bad
// sector. Whichever makes a file first keeps it; the other finds it there.
TEST_F(CopyHazards, TwoRunsIntoOneFolderGiveEveryFileOnceAndALogEach) {
    ChildOptions options = HazardImage::options();
    options.env["SALVOR_MAP1"] = hazards.mapfile;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string run = hazards.runDirectory("both" + std::to_string(round));
        const std::vector<std::string> words = {"1", "tree", "NER"};
        SalvorRun first, second;
        std::thread other([&] { second = runSalvor(*hazards.image, run, words, options); });
        first = runSalvor(*hazards.image, run, words, options);
        other.join();
        for (const SalvorRun* r : {&first, &second}) {
            EXPECT_EQ(r->child.exitStatus, 0) << r->child.output;
            EXPECT_EQ(r->child.output.find("Error creating"), std::string::npos) << r->child.output;
            EXPECT_EQ(r->child.output.find("Open error"), std::string::npos) << r->child.output;
        }
        std::map<std::string, std::string> left = filesIn(run + "/PROJECT");
        std::string logs;
        for (auto it = left.begin(); it != left.end();) {
            if (it->first.rfind("SALVOR.", 0) != 0) {
                ++it;
                continue;
            }
            EXPECT_FALSE(it->second.empty()) << it->first << " is a stray log";
            logs += it->second;
            it = left.erase(it);
        }
        // Neither run ever sees the other's copy before it is whole.
        EXPECT_EQ(count(logs, "BROKEN.DAT Read error\r\n"), 2u) << logs;
        EXPECT_EQ(count(logs, "LONGF6~1.DAT F6 Damaged\r\n"), 1u) << logs;
        std::map<std::string, std::string> want;
        for (const auto& [name, content] : projectFiles()) {
            if (name != "BROKEN.DAT") want[name] = content;
        }
        EXPECT_EQ(left.size(), want.size());
        for (const auto& [name, content] : want) {
            EXPECT_TRUE(left.count(name) && left.at(name) == content) << name;
        }
    }
}

/// The temporaries in a directory, each with its size.
std::map<std::string, uintmax_t> temporariesIn(const std::string& directory) {
    std::map<std::string, uintmax_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename();
        if (name.rfind(".salvor-partial-", 0) == 0) found[name] = entry.file_size(error);
    }
    return found;
}

/// True while HUGE.BIN is being written: its temporary holds some of it.
bool hugeCopyUnderWay(const std::string& directory) {
    for (const auto& [name, size] : temporariesIn(directory)) {
        if (size > 0 && size < HUGE_BYTES) return true;
    }
    return false;
}

TEST_F(CopyHazards, AStopSignalDuringALargeCopyLeavesNoShortFileAndARerunRestoresIt) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const std::string run = hazards.runDirectory(signal == SIGINT ? "interrupted" : "terminated");
        const std::string target = run + "/HUGE";
        ChildOptions options = HazardImage::options();
        options.signalWhen = [&](const std::string&) { return hugeCopyUnderWay(target); };
        options.signal = signal;
        SalvorRun stopped = runSalvor(*hazards.image, run, {std::to_string(hazards.huge), "dir"}, options);
        const std::string& screen = stopped.child.output;
        EXPECT_EQ(stopped.child.exitStatus, 1) << screen;
        EXPECT_NE(screen.find("  Stopped\n"), std::string::npos) << screen;
        EXPECT_EQ(readWholeFile(target + "/SALVOR.LOG"), "HUGE.BIN Stopped\r\n");
        EXPECT_TRUE(temporariesIn(target).empty());
        if (std::optional<std::string> left = readWholeFile(target + "/HUGE.BIN")) {
            ADD_FAILURE() << "a HUGE.BIN of " << left->size() << " bytes under its real name";
        }

        options.signalWhen = nullptr;
        SalvorRun again = runSalvor(*hazards.image, run, {std::to_string(hazards.huge), "dir", "NER"}, options);
        EXPECT_EQ(again.child.exitStatus, 0) << again.child.output;
        EXPECT_TRUE(readWholeFile(target + "/HUGE.BIN") == contentOf(HUGE_BYTES)) << again.child.output;
        EXPECT_TRUE(temporariesIn(target).empty());
    }
}

TEST_F(CopyHazards, AKilledCopyLeavesOnlyATemporaryThatTheNextRunRemoves) {
    const std::string run = hazards.runDirectory("killed");
    const std::string target = run + "/HUGE";
    ChildOptions options = HazardImage::options();
    options.signalWhen = [&](const std::string&) { return hugeCopyUnderWay(target); };
    options.signal = SIGKILL;
    SalvorRun killed = runSalvor(*hazards.image, run, {std::to_string(hazards.huge), "dir"}, options);
    ASSERT_EQ(killed.child.signal, SIGKILL) << killed.child.output;
    const std::map<std::string, uintmax_t> left = temporariesIn(target);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(filesIn(target).size(), 1u) << "nothing under a real name";

    // The leftover goes before the empty test, so the target counts as empty.
    options.signalWhen = nullptr;
    SalvorRun next = runSalvor(*hazards.image, run, {std::to_string(hazards.huge), "dir"}, options);
    const std::string& screen = next.child.output;
    EXPECT_EQ(next.child.exitStatus, 0) << screen;
    EXPECT_NE(screen.find("\\HUGE\\" + left.begin()->first + " removed: a copy that a stopped run left unfinished.\n"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("  Saved\n"), std::string::npos) << screen;
    EXPECT_TRUE(readWholeFile(target + "/HUGE.BIN") == contentOf(HUGE_BYTES));
    EXPECT_TRUE(temporariesIn(target).empty());
}

TEST_F(CopyHazards, AStopSignalEndsACopyfilesSearchAsItEndsACopyRun) {
    const std::string run = hazards.runDirectory("copyfiles");
    fs::remove(run + "/salv.txt");
    std::vector<std::string> words = {"1"};
    for (const std::string& word : hazards.image->numbers().words()) words.push_back(word);
    words.insert(words.end(), {"copyfiles", std::to_string(hazards.huge), "found.txt"});
    ChildOptions options = HazardImage::options();
    options.signalWhen = [&](const std::string&) { return hugeCopyUnderWay(run); };
    SalvorRun stopped = runSalvor(*hazards.image, run, words, options);
    const std::string& screen = stopped.child.output;
    EXPECT_EQ(stopped.child.exitStatus, 1) << screen;
    EXPECT_NE(screen.find("  Stopped\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("No of directories"), std::string::npos) << "no summary";
    EXPECT_EQ(readWholeFile(run + "/SALVOR.LOG"), "HUGE.BIN Stopped\r\n");
    EXPECT_TRUE(temporariesIn(run).empty());
    EXPECT_FALSE(fs::exists(run + "/HUGE.BIN"));
    const std::optional<std::string> log = readWholeFile(run + "/found.txt");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("  Stopped\r\n"), std::string::npos) << "the log holds the line it ended on";

    // A leftover goes before the next search's empty test, told on the
    // screen alone: the search log stays as later copy runs read it.
    std::ofstream(run + "/.salvor-partial-Left01") << "left";
    words.back() = "again.txt";
    words.push_back("NER");
    options.signalWhen = nullptr;
    SalvorRun again = runSalvor(*hazards.image, run, words, options);
    EXPECT_EQ(again.child.exitStatus, 0) << again.child.output;
    EXPECT_NE(again.child.output.find(".salvor-partial-Left01 removed: a copy that a stopped run left unfinished.\n"),
              std::string::npos)
        << again.child.output;
    EXPECT_EQ(readWholeFile(run + "/again.txt").value_or("").find("removed"), std::string::npos);
    EXPECT_TRUE(temporariesIn(run).empty());
    EXPECT_TRUE(readWholeFile(run + "/HUGE.BIN") == contentOf(HUGE_BYTES));
}

// The copy run's own log is written out at each directory it copies: a run
// killed in the next keeps what it said of the last.
TEST_F(CopyHazards, AKilledCopyRunKeepsItsLogUpToTheLastDirectory) {
    const std::string run = hazards.runDirectory("killed-log");
    ChildOptions options = HazardImage::options();
    options.signalWhen = [&](const std::string&) { return hugeCopyUnderWay(run + "/HUGE"); };
    options.signal = SIGKILL;
    SalvorRun killed = runSalvor(*hazards.image, run, {"1", "tree", "copy.txt"}, options);
    ASSERT_EQ(killed.child.signal, SIGKILL) << killed.child.output;
    const std::optional<std::string> log = readWholeFile(run + "/copy.txt");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("FILE20   TXT        120  07-08-2020  09.10.12"), std::string::npos) << *log;
    EXPECT_NE(log->find("BIG      DAT    2097152"), std::string::npos) << *log;
}

}  // namespace
}  // namespace salvor::test

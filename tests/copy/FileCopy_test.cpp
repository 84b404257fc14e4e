/*
 * Copies the root directory of small FAT16 images into a temporary directory and checks the files
 * made, the logs and the screen text. CopyHarness joins the parts: a RawImageBuilder supplies the
 * disk, a FaultyFileSystem the host's files, and copyRoot() lists the root with a DirectoryCopy
 * attached. Faults is the state shared by a test and the file system: the test sets it before
 * copyRoot(), and the directory and file wrappers read it, count it down and record into it while
 * the copy runs. Images are finished before the harness is built, since its constructor takes
 * their bytes and layout. The last tests call the name and time functions directly, without a
 * harness.
 */
#include "copy/FileCopy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "fat/ShortNames.h"
#include "platform/LocalTime.h"
#include "platform/PosixFileSystem.h"
#include "platform/PosixStopSignals.h"
#include "scan/ClusterScan.h"
#include "support/Fakes.h"
#include "support/ForwardingDirectory.h"
#include "support/RawImageBuilder.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

using test::longNameSlots;
using test::RawImageBuilder;
using test::shortSlot;
using test::Slot;

// A FAT date holds the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in the
// low five bits: 40 << 9 | 7 << 5 | 8 is 20712.
constexpr uint16_t DATE_2020_07_08 = (2020 - 1980) << 9 | 7 << 5 | 8;
// FAT seconds count in steps of two, so 12 is stored as 6; an odd second could not be expected
// back.
constexpr uint16_t TIME_09_10_12 = 9 << 11 | 10 << 5 | 12 / 2;

/// What the harness's directories do differently from the real ones.
struct Faults {
    /// The room left on the disk; none set: as much as the real one has.
    std::optional<int64_t> freeBytes;
    /// Files another run makes (name, content) just before this one makes a
    /// file of that name: the name was free when it was looked up.
    std::map<std::string, std::string> madeMeanwhile;
    /// A signal this process sends itself once so many bytes went to the files made.
    std::optional<std::pair<int64_t, int>> signalAfterBytes;
    /// Renames the file system refuses: every one, or those to the names listed.
    bool refusesRenames = false;
    // Matched against the new name of a rename, not against the temporary name it starts from.
    std::set<std::string> refusedNames;

    /// Each rename asked for, with what the file held at that moment.
    struct Rename {
        std::string from, to;
        // Taken after a madeMeanwhile file for the target was made, so such a file counts as there
        // before.
        bool targetThereBefore;
        int64_t size, modified;
    };
    // Filled before a refusal is decided, so refused renames are listed too.
    std::vector<Rename> renames;
    /// Whether the target of a copy was there while its bytes were written.
    std::vector<std::string> namesWhileWriting;
};

/// Sends the signal asked for once the bytes written reach its count.
class SignallingFile : public test::ForwardingOutputFile {
public:
    // dir is the real directory inside the FaultyDirectory that made this file. It is held by
    // reference and has to outlive the writes.
    SignallingFile(std::unique_ptr<OutputFile> inner, Faults& faults, DirectoryHandle& dir)
        : ForwardingOutputFile(std::move(inner)), faults_(faults), dir_(dir) {}
    bool write(std::span<const uint8_t> bytes) override {
        // These are references into the shared Faults, so the count runs on from one file to the
        // next. The optional must hold a value here; watched() uses this class only when it does.
        auto& [left, signal] = *faults_.signalAfterBytes;
        left -= int64_t(bytes.size());
        // The signal is raised before the bytes are handed on, so the write that reaches the count
        // still takes place. A signal of 0 is never raised, which leaves a file that only records
        // the names it sees.
        if (left <= 0 && signal != 0) {
            ::raise(signal);
            // The count stays at or below zero from here on, so without this each later write
            // would raise the signal again.
            signal = 0;
        }
        if (auto names = dir_.list()) faults_.namesWhileWriting.insert(faults_.namesWhileWriting.end(), names->begin(), names->end());
        return inner().write(bytes);
    }

private:
    Faults& faults_;
    DirectoryHandle& dir_;
};

/// A file on a disk that can fill: like the host's own, it gathers its
/// writes and hands them on when told to or when they grow large, and only
/// then does it find the disk full.
class FillingFile : public test::ForwardingOutputFile {
public:
    static constexpr size_t GATHERED_BYTES = 4096;
    FillingFile(std::unique_ptr<OutputFile> inner, Faults& faults)
        : ForwardingOutputFile(std::move(inner)), faults_(faults) {}
    // A file dropped without close() still hands on what it gathered. After an explicit close()
    // this runs a second time, with nothing left to hand on.
    ~FillingFile() override { close(); }
    FillingFile(const FillingFile&) = delete;
    FillingFile& operator=(const FillingFile&) = delete;

    // A small write succeeds even on a full disk: 100 bytes are only gathered, and the failure
    // shows at a later flush, sync or close. Once 4096 bytes are gathered, the result is that of
    // handOn().
    bool write(std::span<const uint8_t> bytes) override {
        gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
        return gathered_.size() < GATHERED_BYTES || handOn();
    }
    bool flush() override { return handOn() && inner().flush(); }
    bool sync() override { return handOn() && inner().sync(); }
    bool close() override {
        // The result is kept aside so that the inner file is closed even when handing on failed;
        // joining the calls with && in this order would leave it open.
        const bool handed = handOn();
        return inner().close() && handed;
    }

private:
    // What does not fit is cut off where the disk ends, as a real write stops there.
    bool handOn() {
        // A failure is final: later calls write nothing and report it again.
        if (failed_) return false;
        // The room is shared through Faults, so copies, logs and the rename script all draw on the
        // same count.
        int64_t& left = *faults_.freeBytes;
        const size_t fits = size_t(std::min<int64_t>(left, int64_t(gathered_.size())));
        left -= int64_t(fits);
        failed_ = fits < gathered_.size() || !inner().write(std::span<const uint8_t>(gathered_).first(fits));
        gathered_.clear();
        return !failed_;
    }

    Faults& faults_;
    std::vector<uint8_t> gathered_;
    bool failed_ = false;
};

/// The real directory, but for the faults asked for.
class FaultyDirectory : public test::ForwardingDirectory {
public:
    FaultyDirectory(std::unique_ptr<DirectoryHandle> inner, Faults& faults)
        : ForwardingDirectory(std::move(inner)), faults_(faults) {}
    std::unique_ptr<DirectoryHandle> openDirectory(const std::string& name) const override {
        std::unique_ptr<DirectoryHandle> opened = inner().openDirectory(name);
        if (!opened) return nullptr;
        // Wrapping what is opened carries the same faults down into subdirectories.
        return std::make_unique<FaultyDirectory>(std::move(opened), faults_);
    }
    NewFile createNew(const std::string& name) override {
        // The other run's file has to be made first: the call below then meets a name that was
        // free when the caller looked it up.
        makeMeanwhile(name);
        return watched(inner().createNew(name));
    }
    NewFile createOwn(const std::string& name) override {
        makeMeanwhile(name);
        return watched(inner().createOwn(name));
    }

    RenameResult renameNoReplace(const std::string& from, const std::string& to) override {
        makeMeanwhile(to);
        // Zeroed, so a stat() that fails records size and time as 0.
        struct stat info {};
        const std::string path = "./" + from;  // the harness copies into the current directory
        ::stat(path.c_str(), &info);
        faults_.renames.push_back({from, to, inner().kind(to) != EntryKind::missing, int64_t(info.st_size),
                                   int64_t(info.st_mtime)});
        // The refusal comes after the record and after the other run's file, so a test can see
        // what was asked for even when nothing was renamed.
        if (faults_.refusesRenames || faults_.refusedNames.count(to)) return RenameResult::refused;
        return inner().renameNoReplace(from, to);
    }

private:
    // With both faults set, the SignallingFile is outermost and counts bytes as the copier writes
    // them, before the FillingFile gathers them. A result that holds no file is returned as it
    // came.
    NewFile watched(NewFile made) {
        if (made.file && faults_.freeBytes) made.file = std::make_unique<FillingFile>(std::move(made.file), faults_);
        if (made.file && faults_.signalAfterBytes) {
            made.file = std::make_unique<SignallingFile>(std::move(made.file), faults_, inner());
        }
        return made;
    }

    void makeMeanwhile(const std::string& name) {
        auto meanwhile = faults_.madeMeanwhile.find(name);
        if (meanwhile == faults_.madeMeanwhile.end()) return;
        // This goes through inner(), so the other run's bytes neither use up freeBytes nor count
        // towards the signal. The entry stays in the map, and a later call for the same name
        // writes only if a file could be made again.
        NewFile other = inner().createNew(name);
        const std::string& content = meanwhile->second;
        if (other.file) other.file->write({reinterpret_cast<const uint8_t*>(content.data()), content.size()});
    }

    Faults& faults_;
};

class FaultyFileSystem : public PosixFileSystem {
public:
    // Directories and files keep references to this member, so the file system has to outlive
    // them.
    Faults faults;
    std::unique_ptr<DirectoryHandle> openDirectory(const std::string& path) override {
        std::unique_ptr<DirectoryHandle> opened = PosixFileSystem::openDirectory(path);
        if (!opened) return nullptr;
        return std::make_unique<FaultyDirectory>(std::move(opened), faults);
    }
};

/// The root directory of a small FAT16 image copied into a temporary directory.
struct CopyHarness : test::FakeHostServices {
    // The order of these members matters. They are built from top to bottom, host from files and
    // ctx from host and diskPath, and destroyed the other way round, so ctx goes while what it was
    // built from still stands.
    test::TempDirectory temp;
    FaultyFileSystem files;
    Host host = hostWith(files);
    test::MemoryDiskPath diskPath;
    RunContext ctx{host, diskPath};

    explicit CopyHarness(const RawImageBuilder& image) {
        diskPath.image = image.bytes();
        image.applyTo(ctx.layout, ctx.disk);
    }
    // Gives the result of the listing: false when the run ended early, as on a full disk or a stop
    // signal, but true when a single file had a read error and the run went on. The long-name
    // option is read here, so a test may change it after building the harness.
    bool copyRoot() {
        std::unique_ptr<DirectoryHandle> here = ctx.fileService.openCurrentDirectory();
        DirectoryCopy copier(ctx.engine, ctx.fileService, *here, ctx.options.longNames);
        return listDirectories(ctx.engine, 1, 1, &copier);
    }
    std::string screen() const { return console.text; }
    // exists() follows links, so a link that leads nowhere counts as absent here, while names()
    // lists it.
    bool has(const std::string& name) const { return std::filesystem::exists(temp.path() / name); }
    /// Every name in the directory copied into.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path())) found.insert(entry.path().filename());
        return found;
    }
    std::string content(const std::string& name) const {
        // A missing file reads as an empty string, so an expected absence needs has() or names()
        // instead.
        std::ifstream in(temp.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

/// A file of size bytes in cluster 2 onwards, contiguous, its bytes 'a' + cluster.
void putFile(RawImageBuilder& image, int index, std::string_view name11, int32_t cluster, int32_t size,
             uint16_t date = DATE_2020_07_08) {
    image.putSlot(1, index, shortSlot(name11, 0x20, uint32_t(cluster), size, TIME_09_10_12, date));
    // Rounded up to whole clusters: with 4096 bytes each, 5000 bytes give (5000 + 4095) / 4096 =
    // 2.
    const int32_t clusters = (size + image.bytesPerCluster() - 1) / image.bytesPerCluster();
    image.chainRun(cluster, clusters);
    // A different letter for each cluster shows which one was read: a file at cluster 10 holds
    // 'k', then 'l'.
    for (int32_t k = 0; k < clusters; ++k) image.fillCluster(cluster + k, uint8_t('a' + cluster + k));
}

TEST(FileCopy, ANameThatDiffersOnlyInCaseGetsANumberInFront) {
    RawImageBuilder image;
    // The long-name slots stand before the short slot they belong to and carry a checksum of its
    // 8.3 name, which is why that name is passed twice.
    std::vector<Slot> first = longNameSlots("Readme", "README     ");
    first.push_back(shortSlot("README     ", 0x20, 2, 10, TIME_09_10_12, DATE_2020_07_08));
    std::vector<Slot> second = longNameSlots("readme", "README~1   ");
    second.push_back(shortSlot("README~1   ", 0x20, 3, 10, TIME_09_10_12, DATE_2020_07_08));
    std::vector<Slot> same = longNameSlots("Other", "OTHER      ");
    same.push_back(shortSlot("OTHER      ", 0x20, 4, 10, TIME_09_10_12, DATE_2020_07_08));
    // A long-name slot holds 13 units, so each of these names takes one slot and its short entry,
    // and the next begins two further on.
    image.putSlots(1, 0, first);
    image.putSlots(1, 2, second);
    image.putSlots(1, 4, same);
    for (int32_t c : {2, 3, 4}) image.chainRun(c, 1);
    CopyHarness h(image);
    // "Readme" meets README and becomes (1)Readme. "readme" then meets both README and, as
    // (1)readme, the copy just made, so it moves on to 2. "Other" matches a host file exactly and
    // is not copied at all.
    h.temp.write("README", "mine");
    h.temp.write("Other", "mine too");
    ASSERT_TRUE(h.copyRoot()) << h.screen();
    EXPECT_EQ(h.content("README"), "mine");
    EXPECT_TRUE(h.has("(1)Readme")) << h.screen();
    EXPECT_TRUE(h.has("(2)readme")) << h.screen();
    EXPECT_EQ(h.content("Other"), "mine too") << "the same name is never overwritten";
    EXPECT_NE(h.screen().find("  Exists\n"), std::string::npos) << h.screen();
}

TEST(FileCopy, LimitsAndBoundsStopACopyWithTheirWord) {
    struct Case {
        const char* name;
        // For either bound 0 means none, as the third case shows.
        int32_t maxValue, minValue;
        bool errNum;
        int32_t cluster;
        // As a signed number 0xC0000000 would be -1073741824, below MIN and never above MAX. The
        // two 3 GB cases would then give the opposite answers.
        uint32_t size;  // 4 KB clusters: one cluster per 4096 bytes
        const char* word;
    };
    const Case CASES[] = {
        {"above MAX", 100, 0, false, 2, 200, "  > Max"},
        {"below MIN", 0, 300, false, 2, 200, "  < Min"},
        {"MAX 0 is no bound", 0, 0, false, 2, 200, "  Saved"},
        // ERRNUM copies only a wrong count, contiguous: one cluster at lastCluster - 1 runs past.
        {"ERRNUM at lastCluster - 1", 0, 0, true, 64, 200, "  Past end"},
        {"ERRNUM at lastCluster - 2", 0, 0, true, 63, 200, "  Saved"},
        // Sizes of 2 GB and more compare as the unsigned numbers they are. Taken
        // as contiguous, the 3 GB file past MIN runs beyond this small partition.
        {"3 GB above MAX", 999999999, 0, true, 2, 0xC0000000u, "  > Max"},
        {"3 GB not below MIN", 0, 999999999, true, 2, 0xC0000000u, "  Past end"},
    };
    for (const Case& c : CASES) {
        RawImageBuilder image;
        image.putSlot(1, 0, shortSlot("FILE    BIN", 0x20, uint32_t(c.cluster), int32_t(c.size), TIME_09_10_12, DATE_2020_07_08));
        if (!c.errNum) image.chainRun(c.cluster, 1);  // under ERRNUM the chain is broken: a wrong count
        CopyHarness h(image);
        h.ctx.options.listing.maxValue = c.maxValue;
        h.ctx.options.listing.minValue = c.minValue;
        h.ctx.options.listing.errNum = c.errNum;
        ASSERT_TRUE(h.copyRoot()) << c.name;
        EXPECT_NE(h.screen().find(std::string(c.word) + "\n"), std::string::npos) << c.name << "\n" << h.screen();
        // A file that was refused for any of these reasons must leave nothing under its name.
        EXPECT_EQ(h.has("FILE.BIN"), std::string(c.word) == "  Saved") << c.name;
    }
}

TEST(FileCopy, AReadErrorDeletesTheCopyAndNamesItInTheNextFreeFailureLog) {
    RawImageBuilder image;
    // Three clusters from 2 on are 2, 3 and 4, so the failure at cluster 4 comes when two clusters
    // are already through and a partial copy has to be removed.
    putFile(image, 0, "BROKEN  DAT", 2, 3 * 4096);
    putFile(image, 1, "GOOD    DAT", 10, 5000);
    CopyHarness h(image);
    // The third cluster of BROKEN.DAT cannot be read.
    h.diskPath.failing = {image.firstSectorOf(4)};
    h.temp.write("SALVOR.LOG", "older");
    // The lower-case name takes number 001 all the same: a log is free only if no name matches it
    // in any case.
    h.temp.write("salvor.001", "older");
    ASSERT_TRUE(h.copyRoot()) << h.screen();
    EXPECT_FALSE(h.has("BROKEN.DAT"));
    EXPECT_NE(h.screen().find("  Error\n"), std::string::npos) << h.screen();
    EXPECT_EQ(h.content("SALVOR.002"), "BROKEN.DAT Read error\r\n");
    // The read error costs one file, not the run. GOOD.DAT follows whole, with 4096 bytes from
    // cluster 10 and the remaining 904 from cluster 11.
    EXPECT_EQ(h.content("GOOD.DAT"), std::string(4096, char('a' + 10)) + std::string(5000 - 4096, char('a' + 11)));
}

TEST(FileCopy, ALinkHoldsItsNameAsAFileDoes) {
    // Both links lead nowhere; nothing may be made where they point.
    RawImageBuilder image;
    putFile(image, 0, "BROKEN  DAT", 2, 2 * 4096);
    std::vector<Slot> named = longNameSlots("Long name.txt", "LONGNA~1TXT");
    named.push_back(shortSlot("LONGNA~1TXT", 0x20, 10, 10, TIME_09_10_12, DATE_2020_07_08));
    image.putSlots(1, 1, named);
    image.chainRun(10, 1);
    {
        // Each block has a harness of its own, so the second starts with a new directory and an
        // empty screen.
        CopyHarness h(image);
        h.diskPath.failing = {image.firstSectorOf(3)};
        // A look-up that follows links would call this name free, and making the log could then
        // create gone.log at the link's target. The link itself has to count as taken, so the log
        // becomes SALVOR.001.
        ASSERT_EQ(::symlink((h.temp.path() / "gone.log").c_str(), "SALVOR.LOG"), 0);
        ASSERT_TRUE(h.copyRoot()) << h.screen();
        EXPECT_EQ(h.content("SALVOR.001"), "BROKEN.DAT Read error\r\n") << h.screen();
        EXPECT_FALSE(h.has("gone.log"));
    }
    {
        CopyHarness h(image);
        h.ctx.options.longNames = false;
        ASSERT_EQ(::symlink((h.temp.path() / "gone.bat").c_str(), "LONGNAME.BAT"), 0);
        // A taken LONGNAME.BAT ends the run, whereas a taken log name only leads to the next
        // number.
        EXPECT_FALSE(h.copyRoot());
        EXPECT_NE(h.screen().find("LONGNAME.BAT already exists.\n"), std::string::npos) << h.screen();
        EXPECT_FALSE(h.has("gone.bat"));
        EXPECT_FALSE(h.has("LONGNA~1.TXT"));
    }
}

TEST(FileCopy, AFailureLogNameTakenMeanwhileGivesWayToTheNextFreeOne) {
    struct Case {
        const char* name;
        // -1 means none, 0 means SALVOR.LOG alone, and 998 means SALVOR.LOG with 001 to 998, which
        // leaves 999 as the last free name.
        int presentBefore;                 // SALVOR.LOG and the numbered logs up to this one, there from the start
        std::vector<std::string> meanwhile;  // made by another run between the look-up and the making
        const char* log;                   // where the line goes; nullptr: no log can be made
    };
    const Case CASES[] = {
        {"the first name", -1, {"SALVOR.LOG"}, "SALVOR.001"},
        {"several in turn", 0, {"SALVOR.001", "SALVOR.002"}, "SALVOR.003"},
        {"the last name", 998, {"SALVOR.999"}, nullptr},
    };
    RawImageBuilder image;
    putFile(image, 0, "BROKEN  DAT", 2, 2 * 4096);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        CopyHarness h(image);
        h.diskPath.failing = {image.firstSectorOf(3)};
        std::vector<std::string> others;
        for (int n = 0; n <= c.presentBefore; ++n) {
            // Numbers are padded to three digits: 7 gives SALVOR.007.
            others.push_back(n == 0 ? std::string("SALVOR.LOG") : "SALVOR." + std::string(3 - std::to_string(n).size(), '0') + std::to_string(n));
            h.temp.write(others.back(), "older");
        }
        for (const std::string& name : c.meanwhile) h.files.faults.madeMeanwhile[name] = "another run's";
        // With no name left for the log the run itself fails, because the damaged file could not
        // be recorded.
        EXPECT_EQ(h.copyRoot(), c.log != nullptr) << h.screen();
        for (const std::string& name : c.meanwhile) EXPECT_EQ(h.content(name), "another run's") << name;
        if (c.log) {
            EXPECT_EQ(h.content(c.log), "BROKEN.DAT Read error\r\n") << h.screen();
            EXPECT_EQ(h.screen().find("Error creating"), std::string::npos) << h.screen();
        } else {
            EXPECT_NE(h.screen().find("  ErrorError creating SALVOR.LOG.\n"), std::string::npos) << h.screen();
        }
        size_t logs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(h.temp.path())) {
            // rfind() with position 0 can match only at the start, so this counts the names that
            // begin with "SALVOR.".
            logs += entry.path().filename().string().rfind("SALVOR.", 0) == 0 ? 1 : 0;
        }
        // In the second case this is 1 present before, 2 made meanwhile and 1 of this run: 4.
        EXPECT_EQ(logs, others.size() + c.meanwhile.size() + (c.log ? 1 : 0)) << "no stray log";
    }
}

TEST(FileCopy, ACopyMadeMeanwhileByAnotherRunExists) {
    RawImageBuilder image;
    putFile(image, 0, "GOOD    DAT", 2, 100);
    CopyHarness h(image);
    // The copy is written under a temporary name, so this file turns up only at the rename, after
    // the bytes were copied. The rename must not replace it.
    h.files.faults.madeMeanwhile["GOOD.DAT"] = "another run's";
    ASSERT_TRUE(h.copyRoot()) << h.screen();
    EXPECT_NE(h.screen().find("  Exists\n"), std::string::npos) << h.screen();
    EXPECT_EQ(h.content("GOOD.DAT"), "another run's");
    EXPECT_FALSE(h.has("SALVOR.LOG")) << "nothing failed";
}

TEST(FileCopy, AFullDiskKeepsTheLinesWrittenBeforeIt) {
    // In the 8.3 form: a damaged file with a long name, then one that fills the disk.
    RawImageBuilder image;
    std::vector<Slot> damaged = longNameSlots("Long F6 name.dat", "LONGF6~1DAT");
    damaged.push_back(shortSlot("LONGF6~1DAT", 0x20, 2, 600, TIME_09_10_12, DATE_2020_07_08));
    image.putSlots(1, 0, damaged);
    image.chainRun(2, 1);
    // A cluster filled with F6 bytes is reported as "F6 Damaged" but still copied, which puts a
    // line into both the rename script and the failure log.
    image.fillCluster(2, 0xF6);
    // The 16 units of the long name take two slots and the short entry a third, so the next free
    // slot is 3.
    putFile(image, 3, "BIG     DAT", 10, 3 * 4096);
    const std::string renameLine = "ren \"LONGF6~1.DAT\" \"Long F6 name.dat\"\r\n";
    const std::string failureLine = "LONGF6~1.DAT F6 Damaged\r\n";
    struct Case {
        const char* name;
        int64_t freeBytes;
        const char* message;  // the line the run ends with
        bool failureLogKept;
    };
    const Case CASES[] = {
        {"the big file fills it", int64_t(600 + renameLine.size() + failureLine.size() + 100), "Error writing file.",
         true},
        {"the failure log's line fills it", int64_t(600 + renameLine.size() + 10), "Error writing SALVOR.LOG.", false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        CopyHarness h(image);
        h.ctx.options.longNames = false;
        h.files.faults.freeBytes = c.freeBytes;
        EXPECT_FALSE(h.copyRoot());
        EXPECT_NE(h.screen().find(std::string("\n") + c.message + "\n"), std::string::npos) << h.screen();
        // At 39 bytes the line is far below the 4096 at which FillingFile hands on by itself. It
        // is in the file only if the copier had it flushed or closed before the room ran out.
        EXPECT_EQ(h.content("LONGNAME.BAT"), renameLine);
        EXPECT_EQ(h.has("SALVOR.LOG"), c.failureLogKept) << "a log whose first line failed goes again";
        if (c.failureLogKept) {
            EXPECT_EQ(h.content("SALVOR.LOG"), failureLine);
        }
        // What was complete before the disk filled stays.
        EXPECT_EQ(h.content("LONGF6~1.DAT"), std::string(600, '\xF6'));
        EXPECT_FALSE(h.has("BIG.DAT"));
    }
}

TEST(FileCopy, AStopSignalEndsTheCopyOfAFileAndTheRunKeepingWhatWasWritten) {
    // In the 8.3 form: a first file with a long name is saved, the stop comes
    // while the second is written, the third is never reached.
    RawImageBuilder image;
    std::vector<Slot> first = longNameSlots("First file.dat", "FIRSTF~1DAT");
    first.push_back(shortSlot("FIRSTF~1DAT", 0x20, 2, 100, TIME_09_10_12, DATE_2020_07_08));
    image.putSlots(1, 0, first);
    image.chainRun(2, 1);
    image.fillCluster(2, 'f');
    putFile(image, 3, "BIG     DAT", 10, 3 * 4096);
    putFile(image, 4, "LAST    DAT", 20, 100);
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        CopyHarness h(image);
        h.ctx.options.longNames = false;
        PosixStopSignals stops;
        // The handlers must be in place before copyRoot(): by default either signal would end the
        // test process itself.
        stops.catchSignals();
        // The engine is given a bare pointer, so stops has to live until copyRoot() has returned.
        h.ctx.engine.stops = &stops;
        // The first file's bytes, its rename line, and a cluster of the second.
        h.files.faults.signalAfterBytes = {{100 + 40 + 4096, signal}};
        EXPECT_FALSE(h.copyRoot());
        stops.release();
        EXPECT_NE(h.screen().find("BIG      DAT      12288  07-08-2020  09.10.12      10       3  Stopped\n"),
                  std::string::npos)
            << h.screen();
        EXPECT_EQ(h.screen().find("LAST"), std::string::npos) << "nothing is listed after the stop";
        // The failure log is still written after the stop, so the file that was cut short is on
        // record.
        EXPECT_EQ(h.content("SALVOR.LOG"), "BIG.DAT Stopped\r\n");
        EXPECT_EQ(h.content("LONGNAME.BAT"), "ren \"FIRSTF~1.DAT\" \"First file.dat\"\r\n");
        EXPECT_EQ(h.content("FIRSTF~1.DAT"), std::string(100, 'f'));
        EXPECT_EQ(h.names(), (std::set<std::string>{"FIRSTF~1.DAT", "LONGNAME.BAT", "SALVOR.LOG"}))
            << "neither the copy nor its temporary stays";
    }
}

TEST(FileCopy, ACopyGetsItsNameOnlyWhenWholeAndDated) {
    RawImageBuilder image;
    putFile(image, 0, "WHOLE   DAT", 2, 3 * 4096);
    CopyHarness h(image);
    h.files.faults.signalAfterBytes = {{0, 0}};  // no signal: the writes are only watched
    ASSERT_TRUE(h.copyRoot()) << h.screen();
    // An ASSERT, because the next line takes the first element.
    ASSERT_EQ(h.files.faults.renames.size(), 1u);
    const Faults::Rename& rename = h.files.faults.renames[0];
    EXPECT_TRUE(isTemporaryName(rename.from)) << rename.from;
    EXPECT_EQ(rename.to, "WHOLE.DAT");
    EXPECT_FALSE(rename.targetThereBefore);
    // The size is read from the disk at the moment of the rename, so bytes still gathered in the
    // program would be missing from it.
    EXPECT_EQ(rename.size, 3 * 4096);
    // The date is already set when the file gets its name, so an end right after the rename cannot
    // leave a whole copy with a wrong time.
    EXPECT_EQ(rename.modified, localTimeToSeconds(2020, 7, 8, 9, 10, 12));
    const std::vector<std::string>& seen = h.files.faults.namesWhileWriting;
    // Without names seen during the writes, the count of zero below would prove nothing.
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "WHOLE.DAT"), 0) << "not there while it was written";
    EXPECT_EQ(h.names(), std::set<std::string>{"WHOLE.DAT"});
}

TEST(FileCopy, WhereNoRenameCannotReplaceCopiesAreWrittenUnderTheirOwnNames) {
    const std::string NOTICE = "This drive cannot rename a file without replacing another: copies are written under "
                               "their own names from here on.\n";
    struct Case {
        const char* name;
        bool everyRename;     // refused for every name, else for ODD.DAT alone
        // One notice serves the whole run: both files meet the refusal in the first case, yet it
        // is printed once.
        size_t notices;
        const char* oddWord;  // ODD.DAT's status
    };
    // When every rename is refused, the copier falls back to writing under the final name and
    // ODD.DAT is saved. When one name alone is refused, temporaries stay in use and ODD.DAT is
    // logged as a failure of its own.
    const Case CASES[] = {
        {"every rename refused", true, 1, "  Saved"},
        {"the one name refused", false, 0, "  Open error"},
    };
    RawImageBuilder image;
    putFile(image, 0, "ODD     DAT", 2, 5000);
    putFile(image, 1, "EVEN    DAT", 10, 5000);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        CopyHarness h(image);
        h.files.faults.refusesRenames = c.everyRename;
        if (!c.everyRename) h.files.faults.refusedNames = {"ODD.DAT"};
        ASSERT_TRUE(h.copyRoot()) << h.screen();
        size_t notices = 0;
        // Searching on from at + 1 finds each further occurrence and stops at npos.
        for (size_t at = h.screen().find(NOTICE); at != std::string::npos; at = h.screen().find(NOTICE, at + 1)) ++notices;
        EXPECT_EQ(notices, c.notices) << h.screen();
        // The columns before the word are the first cluster, 2, and the cluster count, 2 for 5000
        // bytes.
        EXPECT_NE(h.screen().find(std::string("       2       2") + c.oddWord + "\n"), std::string::npos) << h.screen();
        EXPECT_EQ(h.content("EVEN.DAT"), std::string(4096, char('a' + 10)) + std::string(5000 - 4096, char('a' + 11)));
        std::set<std::string> expected = {"EVEN.DAT"};
        expected.insert(c.everyRename ? "ODD.DAT" : "SALVOR.LOG");
        EXPECT_EQ(h.names(), expected) << "no temporary stays";
        if (!c.everyRename) {
            EXPECT_EQ(h.content("SALVOR.LOG"), "ODD.DAT Open error\r\n");
        }
    }
}

TEST(FileCopy, ANameFromTheDiskNeverStandsAsATemporaryDoes) {
    RawImageBuilder image;
    // Only the name with the leading dot looks like a temporary, so it alone gets a number in
    // front; the second name shows that the rest of the pattern is not enough.
    std::vector<Slot> looksLeftOver = longNameSlots(".salvor-partial-abc123", "SALVOR~1   ");
    looksLeftOver.push_back(shortSlot("SALVOR~1   ", 0x20, 2, 10, TIME_09_10_12, DATE_2020_07_08));
    std::vector<Slot> plain = longNameSlots("salvor-partial-abc123", "SALVOR~2   ");
    plain.push_back(shortSlot("SALVOR~2   ", 0x20, 3, 10, TIME_09_10_12, DATE_2020_07_08));
    image.putSlots(1, 0, looksLeftOver);
    image.putSlots(1, 3, plain);
    for (int32_t c : {2, 3}) image.chainRun(c, 1);
    CopyHarness h(image);
    ASSERT_TRUE(h.copyRoot()) << h.screen();
    EXPECT_EQ(h.names(), (std::set<std::string>{"(1).salvor-partial-abc123", "salvor-partial-abc123"}));
}

TEST(FileCopy, AFailedWriteEndsTheRunAndLeavesNoPartialFile) {
    RawImageBuilder image;
    putFile(image, 0, "FIRST   DAT", 2, 100);
    putFile(image, 1, "SECOND  DAT", 3, 100);
    CopyHarness h(image);
    // The first 100 bytes are accepted by write() and fail only when they are handed on, so the
    // copier has to heed the result of a later call too.
    h.files.faults.freeBytes = 0;
    EXPECT_FALSE(h.copyRoot());
    // The line of the file breaks off without a status word, and the message follows on a line of
    // its own.
    EXPECT_NE(h.screen().find("FIRST    DAT        100  07-08-2020  09.10.12       2       1\nError writing file.\n"),
              std::string::npos)
        << h.screen();
    EXPECT_FALSE(h.has("FIRST.DAT"));
    EXPECT_EQ(h.screen().find("SECOND"), std::string::npos) << "nothing is listed after the end";
}

TEST(FileCopy, TheTimeStampIsTheEntrysUnlessItNamesNoMoment) {
    RawImageBuilder image;
    putFile(image, 0, "DATED   TXT", 2, 10);
    // A month of 0 names no date, so no time can be derived from the entry and none is set on the
    // copy.
    putFile(image, 1, "UNDATED TXT", 3, 10, uint16_t((2020 - 1980) << 9 | 0 << 5 | 8));  // month 0
    CopyHarness h(image);
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(h.copyRoot()) << h.screen();
    struct stat dated {}, undated {};
    ASSERT_EQ(::stat((h.temp.path() / "DATED.TXT").c_str(), &dated), 0);
    ASSERT_EQ(::stat((h.temp.path() / "UNDATED.TXT").c_str(), &undated), 0);
    // FAT times carry no zone and are taken as local time, so the expected value goes through the
    // same conversion.
    EXPECT_EQ(int64_t(dated.st_mtime), localTimeToSeconds(2020, 7, 8, 9, 10, 12));
    // The second of slack allows for file times that lag slightly behind time().
    EXPECT_GE(undated.st_mtime, before - 1) << "the file keeps the time it was made";
}

TEST(FileCopy, TheRenameScriptQuotesBothNamesAndDoublesEveryPercent) {
    // "%", "&" and "^" are all allowed in an 8.3 name; a line feed in a long
    // name would end the line and make the rest a command of its own.
    RawImageBuilder image;
    std::vector<Slot> percent = longNameSlots("100% done.txt", "100%DO~1TXT");
    percent.push_back(shortSlot("100%DO~1TXT", 0x20, 2, 10, TIME_09_10_12, DATE_2020_07_08));
    std::vector<Slot> split = longNameSlots("R&D ^ more.txt", "R&D^MO~1TXT");
    split.push_back(shortSlot("R&D^MO~1TXT", 0x20, 3, 10, TIME_09_10_12, DATE_2020_07_08));
    // The carriage return and each line feed turn into one space, so the script shows "a  del x
    // .txt" with two spaces after the a.
    std::vector<Slot> lines = longNameSlots("a\r\ndel x\n.txt", "ADELX~1 TXT");
    lines.push_back(shortSlot("ADELX~1 TXT", 0x20, 4, 10, TIME_09_10_12, DATE_2020_07_08));
    image.putSlots(1, 0, percent);
    image.putSlots(1, 3, split);
    image.putSlots(1, 6, lines);
    for (int32_t c : {2, 3, 4}) image.chainRun(c, 1);
    CopyHarness h(image);
    h.ctx.options.longNames = false;
    ASSERT_TRUE(h.copyRoot()) << h.screen();
    EXPECT_TRUE(h.has("100%DO~1.TXT")) << h.screen();
    EXPECT_TRUE(h.has("R&D^MO~1.TXT")) << h.screen();
    EXPECT_TRUE(h.has("ADELX~1.TXT")) << h.screen();
    // In a batch file a single percent sign starts a variable even inside quotes and is written
    // double to stand for itself. The quotes are enough for the ampersand and the caret.
    EXPECT_EQ(h.content("LONGNAME.BAT"),
              "ren \"100%%DO~1.TXT\" \"100%% done.txt\"\r\n"
              "ren \"R&D^MO~1.TXT\" \"R&D ^ more.txt\"\r\n"
              "ren \"ADELX~1.TXT\" \"a  del x .txt\"\r\n");
}

TEST(FileCopy, HostNamesOfCopiesLoseAFinalDotAndKeepControlCharactersApart) {
    RawImageBuilder image;
    struct Named {
        const char* longName;  // empty: a short-name-only entry (a control byte there is "Err Inv")
        std::string_view name11;
        const char* host;
    };
    // A control character moves to U+F700 plus its code, so a tab becomes U+F709 and "tab\there"
    // does not collide with "tab here". The literal before "break" is split because b is a hex
    // digit and would be read as part of the escape \x8A.
    const Named FILES[] = {
        {"trailingdot.", "TRAILI~1   ", "trailingdot"},
        {"tab\there", "TABHER~1   ", "tab\xEF\x9C\x89here"},
        {"tab here", "TABHER~2   ", "tab here"},  // what the logs make of the one before
        {"line\nbreak", "LINEBR~1   ", "line\xEF\x9C\x8A" "break"},
        {"", "PLAIN      ", "PLAIN"},  // a short name without extension
    };
    int index = 0;
    int32_t cluster = 2;
    for (const Named& f : FILES) {
        // An empty long name leaves just the short entry, so the number of slots differs from file
        // to file and index moves on by what was used.
        std::vector<Slot> slots = *f.longName ? longNameSlots(f.longName, f.name11) : std::vector<Slot>{};
        slots.push_back(shortSlot(f.name11, 0x20, uint32_t(cluster), 10, TIME_09_10_12, DATE_2020_07_08));
        image.putSlots(1, index, slots);
        image.chainRun(cluster++, 1);
        index += int(slots.size());
    }
    CopyHarness h(image);
    ASSERT_TRUE(h.copyRoot()) << h.screen();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(h.temp.path())) names.push_back(entry.path().filename());
    // A directory is read in no fixed order, so both lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const Named& f : FILES) expected.push_back(f.host);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << h.screen();
}

TEST(CopyNames, ShortNamesAndTheirLowerCaseBits) {
    struct Case {
        const char* name;
        std::string_view name11;
        uint8_t caseFlags;
        const char* plain;
        const char* shown;
    };
    const Case CASES[] = {
        {"name and extension", "README  TXT", 0x00, "README.TXT", "README.TXT"},
        {"no extension keeps the dot", "README     ", 0x00, "README.", "README."},
        {"base in lower case", "README  TXT", 0x08, "README.TXT", "readme.TXT"},
        {"extension in lower case", "README  TXT", 0x10, "README.TXT", "README.txt"},
        {"both", "NOTES   TXT", 0x18, "NOTES.TXT", "notes.txt"},
    };
    for (const Case& c : CASES) {
        Slot slot = shortSlot(c.name11, 0x20, 2, 1);
        // Byte 12 of the slot carries the case bits: 0x08 for the base and 0x10 for the extension.
        slot[12] = c.caseFlags;
        const DirEntry entry = DirEntry::decode(slot);
        // shortFileName() ignores the case bits, while shortFileNameAsShown() applies them.
        EXPECT_EQ(shortFileName(entry), c.plain) << c.name;
        EXPECT_EQ(shortFileNameAsShown(entry), c.shown) << c.name;
    }
}

TEST(CopyNames, LongNamesAreTheExactUtf8OfTheirUnits) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
    };
    // With the pair this makes 129 units. A cut after 128 would keep a lone high half, so the
    // whole pair is dropped and 127 letters remain.
    std::u16string long128(127, u'a');
    long128 += u"\xD83D\xDE00";  // a pair that would straddle the 128th unit
    // The length of 9 in the first case keeps the NUL and the two FFFF units after "Readme", which
    // a bare literal would lose.
    const Case CASES[] = {
        {"up to the end mark", std::u16string(u"Readme\0\xFFFF\xFFFF", 9), "Readme"},
        {"Greek and Cyrillic", u"\u0391\u03b8 \u041c\u043e", "\xCE\x91\xCE\xB8 \xD0\x9C\xD0\xBE"},
        {"a surrogate pair", u"a\xD83D\xDE00", "a\xF0\x9F\x98\x80"},
        {"a lone surrogate", u"a\xDE00" "b", "a\xEF\xBF\xBD" "b"},
        {"cut at 128, never inside a pair", long128, std::string(127, 'a')},
        {"no name", u"", ""},
    };
    for (const Case& c : CASES) EXPECT_EQ(longNameUtf8(c.units), c.utf8) << c.name;
}

TEST(LocalTime, FieldsThatNameNoMomentGiveNothing) {
    // 2020 is a leap year, so 29 February exists; the first refused case is the same day in 2021.
    EXPECT_TRUE(localTimeToSeconds(2020, 2, 29, 23, 59, 58));
    // C's mktime() would roll such fields over, 29 February 2021 to 1 March, instead of refusing
    // them. Here each field outside its range, hour 24 and second 60 included, must give no
    // result.
    for (auto fields : {std::array<int, 6>{2021, 2, 29, 0, 0, 0}, {2020, 0, 1, 0, 0, 0}, {2020, 13, 1, 0, 0, 0},
                        {2020, 1, 0, 0, 0, 0}, {2020, 1, 1, 24, 0, 0}, {2020, 1, 1, 0, 60, 0}, {2020, 1, 1, 0, 0, 60}}) {
        EXPECT_FALSE(localTimeToSeconds(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]))
            << fields[0] << "-" << fields[1] << "-" << fields[2] << " " << fields[3] << ":" << fields[4];
    }
}

}  // namespace
}  // namespace salvor

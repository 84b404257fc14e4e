/*
 * Runs the file system layer against real files and checks how it finds names in any case, refuses
 * to replace what exists, hands written bytes to the host and reports failures. Each test plants
 * files through dir, acts through files or a directory handle, and reads the result back through
 * dir or stat(). The relative names work because the temporary directory is also the current one
 * while a test runs. The two tests that need a file-size limit set it in a forked child, which
 * answers through its exit status, because the limit holds for a whole process.
 */
#include "platform/PosixFileSystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/Output.h"
#include "platform/PosixOutputFile.h"
#include "fat/CodePages.h"
#include "support/Fakes.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

using test::TempDirectory;

// A view and not a copy: the text must outlive its use. A temporary made from a literal lasts
// until the end of the full expression, so passing one straight to write() is fine.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The three-byte piece forces several reads: ten bytes take at least four, then a 0 ends the loop.
// A negative result ends it too, so a failed read shows up as text that is too short.
std::string readAll(InputFile& file) {
    std::string text;
    uint8_t piece[3];
    for (int64_t got; (got = file.read(piece)) > 0;) text.append(reinterpret_cast<const char*>(piece), size_t(got));
    return text;
}

// The test framework builds a new fixture for each test, so no test sees another's files.
class PosixFileSystemTest : public ::testing::Test {
protected:
    TempDirectory dir;
    PosixFileSystem files;
};

TEST_F(PosixFileSystemTest, ResolveFindsEachComponentExactFirstThenIgnoringCase) {
    dir.write("SALV.TXT", "");
    dir.write("Logs/Run1.txt", "");
    // Three names that differ in case alone, which needs a host file system that tells case apart.
    dir.write("both.txt", "");
    dir.write("BOTH.TXT", "");
    dir.write("Both.txt", "");
    struct ResolveCase {
        const char* name;
        std::string path;
        // Components that are found take their stored spelling; the rest stay as they were asked
        // for.
        std::string resolved;
    };
    const std::string root = dir.path().string();
    const ResolveCase cases[] = {
        {"exact name", "SALV.TXT", "SALV.TXT"},
        {"other case", "salv.txt", "SALV.TXT"},
        {"every component", "logs/run1.TXT", "Logs/Run1.txt"},
        {"exact match wins", "both.txt", "both.txt"},
        {"smallest of several", "bOTH.txt", "BOTH.TXT"},
        {"after a missing component nothing is looked up", "none/salv.txt", "none/salv.txt"},
        {"missing last component", "logs/run2.txt", "Logs/run2.txt"},
        {"absolute path", root + "/salv.txt", root + "/SALV.TXT"},
        {"dot components kept", "./logs/../salv.txt", "./Logs/../SALV.TXT"},
    };
    // "bOTH.txt" matches none of the three exactly, so the smallest in byte order wins:
    // "BOTH.TXT", as capitals sort before small letters. "none/salv.txt" stays as it is, although
    // SALV.TXT exists one level up.
    for (const ResolveCase& c : cases) EXPECT_EQ(files.resolve(c.path), c.resolved) << c.name;
}

TEST_F(PosixFileSystemTest, KindTellsWhatTheNameIsWhateverItsCase) {
    dir.write("Data/File.bin", "x");
    struct KindCase {
        const char* path;
        // A device such as /dev/null is neither file nor directory and comes out as other, not as
        // missing.
        EntryKind kind;
    };
    const KindCase cases[] = {
        {"Data/File.bin", EntryKind::file}, {"DATA/FILE.BIN", EntryKind::file}, {"data", EntryKind::directory},
        {"data/other", EntryKind::missing}, {"/dev/null", EntryKind::other},
    };
    for (const KindCase& c : cases) EXPECT_EQ(files.kind(c.path), c.kind) << c.path;
}

TEST_F(PosixFileSystemTest, CreateNewNeverTakesAnExistingName) {
    dir.write("SALV.TXT", "old");
    dir.write("Logs/keep", "");
    EXPECT_EQ(files.createNew("SALV.TXT"), nullptr);
    // The host would accept salv.txt beside SALV.TXT; it is refused because the lookup ignores
    // case.
    EXPECT_EQ(files.createNew("salv.txt"), nullptr);
    EXPECT_EQ(dir.read("SALV.TXT"), "old");

    // The directory part is resolved as well, so the file lands in the existing Logs and no second
    // directory "logs" appears.
    auto created = files.createNew("logs/New.txt");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->write(bytesOf("new\r\n")));
    EXPECT_TRUE(created->sync());
    EXPECT_TRUE(created->close());
    // Closing again reports success and does no harm.
    EXPECT_TRUE(created->close());
    EXPECT_EQ(dir.read("Logs/New.txt"), "new\r\n");
    // A directory that does not exist is not made along the way.
    EXPECT_EQ(files.createNew("none/New.txt"), nullptr);
}

// What a flush hands over is in the file for any other reader, and so for a
// killed run; the file stays open for more.
TEST_F(PosixFileSystemTest, FlushHandsWhatWasWrittenToTheHostAndKeepsTheFileOpen) {
    auto log = files.createNew("salv.txt");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->write(bytesOf("Progress\r\n")));
    EXPECT_EQ(dir.read("salv.txt"), "") << "small writes are gathered";
    EXPECT_TRUE(log->flush());
    EXPECT_EQ(dir.read("salv.txt"), "Progress\r\n");
    EXPECT_TRUE(log->write(bytesOf("more\r\n")));
    EXPECT_TRUE(log->flush());
    EXPECT_EQ(dir.read("salv.txt"), "Progress\r\nmore\r\n");
    EXPECT_TRUE(log->close());
    EXPECT_FALSE(log->flush()) << "nothing to hand over once closed";
}

// Writing back is begun on a thread of its own, on its own descriptor: many
// requests, writes between them and a close at once after leave the file whole.
TEST_F(PosixFileSystemTest, WriteBackRequestsLeaveTheFileWholeAndEndWithTheFile) {
    auto log = files.createNew("salv.jsonl");
    ASSERT_NE(log, nullptr);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        // Lines of 1000 to 1199 letters, with the letter changing from line to line, so that a
        // lost, doubled or misplaced piece shows in the comparison at the end.
        const std::string line = std::string(1000 + i, char('a' + i % 26)) + "\n";
        expected += line;
        EXPECT_TRUE(log->write(bytesOf(line)) && log->flush());
        log->startWriteBack();
    }
    EXPECT_TRUE(log->sync());
    // The close follows the request at once, so the file may be closed while writing back is still
    // under way.
    log->startWriteBack();
    EXPECT_TRUE(log->close());
    log->startWriteBack();  // closed: nothing to begin
    EXPECT_EQ(dir.read("salv.jsonl"), expected);
}

TEST_F(PosixFileSystemTest, OpenAppendWritesAtTheEndOfAnExistingFileOnly) {
    dir.write("Log.txt", "first\r\n");
    // Written for the sake of its directory, which openAppend must refuse below.
    dir.write("folder/x", "");
    auto appended = files.openAppend("LOG.TXT");
    ASSERT_NE(appended, nullptr);
    EXPECT_TRUE(appended->write(bytesOf("second\r\n")));
    // There is no close() here: destroying the file has to write out what is still gathered.
    appended.reset();
    EXPECT_EQ(dir.read("Log.txt"), "first\r\nsecond\r\n");
    EXPECT_EQ(files.openAppend("missing.txt"), nullptr);
    EXPECT_EQ(files.openAppend("folder"), nullptr);
    // A refused append must not leave an empty file behind.
    EXPECT_FALSE(dir.exists("missing.txt"));
}

TEST_F(PosixFileSystemTest, OpenReadReadsInPiecesAndAtOffsets) {
    dir.write("Image.bin", "0123456789");
    auto file = files.openRead("image.BIN");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 10);
    uint8_t four[4];
    // Bytes 6 to 9 are the last four of ten. From 7 the fourth byte would be number 10, past the
    // end, and a partly filled buffer counts as failure.
    EXPECT_TRUE(file->readAt(6, four));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(four), 4), "6789");
    EXPECT_FALSE(file->readAt(7, four));
    // The whole text still comes out, so readAt() has not moved the position that read() goes on
    // from.
    EXPECT_EQ(readAll(*file), "0123456789");
    EXPECT_EQ(files.openRead("missing"), nullptr);
    // A directory and a device are refused like a missing name: what is opened for reading is a
    // regular file.
    EXPECT_EQ(files.openRead("."), nullptr);
    EXPECT_EQ(files.openRead("/dev/null"), nullptr);
}

TEST_F(PosixFileSystemTest, DirectoriesAreMadeOpenedListedAndFilesRemovedWhateverTheirCase) {
    std::unique_ptr<DirectoryHandle> here = files.openDirectory(".");
    ASSERT_NE(here, nullptr);
    EXPECT_TRUE(here->makeDirectory("Sub"));
    // "Sub" already takes this name in any case, so no second directory is made.
    EXPECT_FALSE(here->makeDirectory("SUB"));
    dir.write("Sub/b.txt", "");
    dir.write("Sub/A.txt", "");
    dir.write("Sub/inner/c", "");
    // The names come sorted by byte, capitals first, and inner is listed without what is in it.
    EXPECT_EQ(files.list("sub"), (std::vector<std::string>{"A.txt", "b.txt", "inner"}));
    // A directory that cannot be listed gives no value, which keeps it apart from an empty one.
    EXPECT_EQ(files.list("nothing"), std::nullopt);

    std::unique_ptr<DirectoryHandle> sub = files.openDirectory("SUB");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->remove("a.TXT"));
    // The first call removed A.txt, so there is nothing left that matches.
    EXPECT_FALSE(sub->remove("a.TXT"));
    EXPECT_EQ(sub->list(), (std::vector<std::string>{"b.txt", "inner"}));
    EXPECT_EQ(files.openDirectory("missing"), nullptr);
    EXPECT_EQ(files.currentDirectory(), dir.path().string()) << "opening a directory never enters it";
}

TEST_F(PosixFileSystemTest, MountPointIsTheTopOfTheDeviceHoldingTheCurrentDirectory) {
    std::optional<std::string> mount = files.currentMountPoint();
    ASSERT_TRUE(mount.has_value());
    std::string current = *files.currentDirectory();
    // The mount point has to be a leading part of the current path.
    ASSERT_EQ(current.compare(0, mount->size(), *mount), 0) << *mount << " above " << current;
    struct stat mountInfo {}, currentInfo {}, parentInfo {};
    ASSERT_EQ(stat(mount->c_str(), &mountInfo), 0);
    ASSERT_EQ(stat(current.c_str(), &currentInfo), 0);
    EXPECT_EQ(mountInfo.st_dev, currentInfo.st_dev);
    // One step above the mount point must be another device, or the walk upwards stopped too
    // early. The root is left out, since its ".." is the root itself.
    if (*mount != "/") {
        ASSERT_EQ(stat((*mount + "/..").c_str(), &parentInfo), 0);
        EXPECT_NE(parentInfo.st_dev, mountInfo.st_dev);
    }
    // Without a leading slash there is no chain of parents to walk, hence no value.
    EXPECT_EQ(mountPointOf("relative/path"), std::nullopt);
    EXPECT_EQ(mountPointOf("/"), "/");
}

TEST_F(PosixFileSystemTest, ModificationTimeIsSet) {
    dir.write("Copied.dat", "x");
    std::unique_ptr<DirectoryHandle> here = files.openDirectory(".");
    // The name is given in another case than the stored one; the time is in seconds since 1970.
    ASSERT_TRUE(here->setModificationTime("copied.dat", 1000000000));
    struct stat info {};
    ASSERT_EQ(stat("Copied.dat", &info), 0);
    EXPECT_EQ(info.st_mtime, 1000000000);
    EXPECT_FALSE(here->setModificationTime("missing", 0));
    EXPECT_TRUE(here->syncFileSystem());
}

// Links are planted where a directory, a file and a missing name go; outside
// holds what they point to, which must come through untouched.
TEST_F(PosixFileSystemTest, ADirectoryHandleNeverFollowsASymbolicLink) {
    dir.write("outside/victim.txt", "mine");
    dir.write("target/Sub/inner.txt", "");
    // The links' targets are absolute paths, so they lead outside from wherever they are followed.
    ASSERT_EQ(::symlink((dir.path() / "outside").c_str(), "target/Linked"), 0);
    ASSERT_EQ(::symlink((dir.path() / "outside/victim.txt").c_str(), "target/File.txt"), 0);
    ASSERT_EQ(::symlink((dir.path() / "outside/none").c_str(), "target/Dangling"), 0);
    std::unique_ptr<DirectoryHandle> target = files.openDirectory("TARGET");
    ASSERT_NE(target, nullptr);

    struct KindCase {
        const char* name;
        // What the name itself is, and what it leads to once links are followed. A dangling link
        // gives other and not missing when followed, so its name does not pass for a free one.
        // "../outside" is missing both ways, because a handle takes names inside its own directory
        // and no paths.
        EntryKind kind, followed;
    };
    const KindCase kinds[] = {
        {"sub", EntryKind::directory, EntryKind::directory}, {"LINKED", EntryKind::link, EntryKind::directory},
        {"file.txt", EntryKind::link, EntryKind::file},      {"Dangling", EntryKind::link, EntryKind::other},
        {"none", EntryKind::missing, EntryKind::missing},    {"../outside", EntryKind::missing, EntryKind::missing},
    };
    for (const KindCase& c : kinds) {
        EXPECT_EQ(target->kind(c.name), c.kind) << c.name;
        EXPECT_EQ(target->followedKind(c.name), c.followed) << c.name;
    }
    EXPECT_EQ(target->find("SUB"), "Sub");
    EXPECT_EQ(target->list(), (std::vector<std::string>{"Dangling", "File.txt", "Linked", "Sub"}));

    EXPECT_NE(target->openDirectory("sub"), nullptr);
    EXPECT_EQ(target->openDirectory("Linked"), nullptr);
    // ".." is a real directory and no link, yet it is refused, as it would lead out of the
    // handle's directory.
    EXPECT_EQ(target->openDirectory(".."), nullptr);
    EXPECT_FALSE(target->makeDirectory("linked"));
    // The target does not exist, but the link's own name is taken.
    EXPECT_FALSE(target->makeDirectory("Dangling"));
    // Writing through File.txt would hit the victim, and creating through Dangling would make a
    // file outside; both names therefore count as taken, in other cases too.
    for (const char* name : {"File.txt", "FILE.TXT", "Dangling", "linked"}) {
        NewFile made = target->createNew(name);
        EXPECT_EQ(made.file, nullptr) << name;
        EXPECT_TRUE(made.nameTaken) << name;
    }
    // A path is refused without nameTaken, so the caller can tell a name that cannot be used from
    // one that is in use.
    EXPECT_FALSE(target->createNew("../outside/new").nameTaken);
    EXPECT_EQ(target->createNew("../outside/new").file, nullptr);
    // The result is left open; what counts is that the victim's time, checked next, has not become
    // the new one.
    target->setModificationTime("File.txt", 1000000000);  // the link's own time, if any
    struct stat victim {};
    ASSERT_EQ(::stat("outside/victim.txt", &victim), 0);
    EXPECT_NE(victim.st_mtime, 1000000000);

    // The refusals above concern links and paths. In a real subdirectory creating, dating and
    // removing all work, again in any case.
    std::unique_ptr<DirectoryHandle> sub = target->openDirectory("Sub");
    ASSERT_NE(sub, nullptr);
    NewFile made = sub->createNew("New.txt");
    ASSERT_NE(made.file, nullptr);
    EXPECT_TRUE(made.file->write(bytesOf("new")));
    EXPECT_TRUE(made.file->close());
    EXPECT_TRUE(sub->setModificationTime("new.TXT", 1000000000));
    EXPECT_TRUE(sub->remove("INNER.txt"));
    EXPECT_EQ(sub->list(), (std::vector<std::string>{"New.txt"}));
    EXPECT_EQ(dir.read("target/Sub/New.txt"), "new");
    // Removes the link itself and nothing it points to.
    EXPECT_TRUE(target->remove("dangling"));
    EXPECT_EQ(dir.read("outside/victim.txt"), "mine");
    // The list of names shows that neither "new" nor "none" came into being outside.
    EXPECT_EQ(PosixFileSystem().list("outside"), std::vector<std::string>{"victim.txt"});
}

TEST_F(PosixFileSystemTest, ARenameNeverReplacesAFile) {
    dir.write("Temp.1", "new");
    dir.write("Old.txt", "old");
    std::unique_ptr<DirectoryHandle> here = files.openDirectory(".");
    // The host sees old.TXT as a free name, so its own check for an existing target would not be
    // enough here.
    EXPECT_EQ(here->renameNoReplace("Temp.1", "old.TXT"), RenameResult::nameTaken) << "in any case";
    EXPECT_EQ(here->renameNoReplace("Temp.1", "Old.txt"), RenameResult::nameTaken);
    EXPECT_EQ(dir.read("Old.txt"), "old");
    EXPECT_EQ(here->renameNoReplace("Missing", "New.txt"), RenameResult::failed);
    // The new name must stay in the handle's directory, and a path out of it is a failure, not a
    // taken name.
    EXPECT_EQ(here->renameNoReplace("Temp.1", "../New.txt"), RenameResult::failed);
    EXPECT_EQ(here->renameNoReplace("Temp.1", "New.txt"), RenameResult::renamed);
    EXPECT_EQ(dir.read("New.txt"), "new");
    EXPECT_FALSE(dir.exists("Temp.1"));
}

// The mark of a directory in use: while one handle holds it shared, no other
// has it alone; once every other is gone, the next one has.
TEST_F(PosixFileSystemTest, ADirectoryIsHadAloneOnlyWhenNoOtherHandleMarksIt) {
    std::unique_ptr<DirectoryHandle> first = files.openDirectory(".");
    EXPECT_TRUE(first->takeAlone());
    // Turns the sole hold into a shared one, so that second can join it.
    first->share();
    std::unique_ptr<DirectoryHandle> second = files.openDirectory(".");
    EXPECT_FALSE(second->takeAlone()) << "and it shares it from now on";
    // The second handle keeps its shared mark from the failed attempt, and that is what stops the
    // next one. The handles made within a single statement drop theirs as it ends.
    first.reset();
    EXPECT_FALSE(files.openDirectory(".")->takeAlone()) << "the second still marks it";
    second.reset();
    EXPECT_TRUE(files.openDirectory(".")->takeAlone());
}

// A real file system that refuses to grow the file (the file-size limit
// stands in for a full disk) must turn into "Error writing".
TEST_F(PosixFileSystemTest, FullFileSystemIsReportedAsAWriteFailure) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process at the limit; ignored, it lets the write fail
        // with an error that the code can report.
        signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are 4096 bytes. Lowering the hard one cannot in general
        // be undone, one more reason for the child.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        test::CaptureConsole console;
        CodePages codePages;
        test::FakeClock clock;
        Output out(console, codePages, clock);
        out.attachOutputLog(files.createNew("big.txt"), "big.txt");
        // A line is 26 bytes, so 1000 of them make 26000, well past the limit.
        for (int i = 0; i < 1000; ++i) out.printAndLog("a line of the search log\r\n");
        // Writes are gathered, so the failure may not show before the files are closed; the checks
        // have to come after this.
        out.closeFiles();
        bool reported = console.text.find("Error writing big.txt\n") != std::string::npos;
        // _exit() runs no destructors or exit handlers, so the child neither removes the temporary
        // directory it shares with the parent nor goes on with the other tests.
        _exit(out.writeFailed() && reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal stops the test here, before its exit status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // What fits under the limit is still written: the first 4096 bytes stay in the file.
    EXPECT_EQ(dir.read("big.txt").size(), 4096u);
}

// What the user is told after "Error writing file." comes from the first
// failure's reason: a full disk, the file-size limit, or nothing at all.
TEST_F(PosixFileSystemTest, AFailedWriteKnowsWhyItFailed) {
    const std::vector<uint8_t> block(300 * 1024, 0x5A);  // more than the output buffer: written at once
    // Linux answers a write to /dev/full with "no space left", which gives a full disk without
    // filling one.
    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // From here on the descriptor is used and closed through toFull, not by the test.
    std::unique_ptr<OutputFile> toFull = makePosixOutputFile(full);
    EXPECT_EQ(toFull->failure(), WriteFailure::none);
    EXPECT_FALSE(toFull->write(block));
    EXPECT_EQ(toFull->failure(), WriteFailure::noSpace);
    toFull->close();

    std::unique_ptr<OutputFile> fine = files.createNew("fine.bin");
    ASSERT_NE(fine, nullptr);
    EXPECT_TRUE(fine->write(block) && fine->sync() && fine->close());
    // After a good write, sync and close the reason is still none.
    EXPECT_EQ(fine->failure(), WriteFailure::none);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::unique_ptr<OutputFile> big = files.createNew("big.bin");
        // Held in the buffer first: the limit shows only when it is written out.
        const bool buffered = big && big->write(std::span<const uint8_t>(block.data(), 8192));
        // 8192 bytes against a limit of 4096: write() accepts them into the buffer, and close() is
        // the first to meet the limit, so it must return false and keep the reason. If the file
        // could not be made, buffered is false and the child exits with 1.
        const bool refused = buffered && !big->close();
        _exit(refused && big->failure() == WriteFailure::tooLarge ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the file-size limit is a file too large";
}

}  // namespace
}  // namespace salvor

/*
 * Runs the whole program in-process on lists of command words and checks its exit status, its
 * exact screen text, the options it settled on and the files it leaves. A fixture gives each test
 * a temporary directory that plays the drive root, with the process standing in "work" below it,
 * while console, environment, keyboard and BIOS are fakes. The cases follow a start in its stages:
 * help screens, code page, file names, the search log of a copy, the start directory, and then the
 * search, copy and listing runs themselves. Environment variables and files last from one run to
 * the next within a test, so loops over cases reset them.
 */
#include "app/Startup.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/RunContext.h"
#include "support/DiskFakes.h"
#include "support/ExpectedHelpTexts.h"
#include "support/Fakes.h"
#include "support/RootedFileSystem.h"

namespace salvor {
namespace {

namespace fs = std::filesystem;

using test::RootedFileSystem;

// The least a search log needs here to be taken as one: its opening lines with disk 1 and code
// page 437, with DOS line ends. Tests that must get further append layout lines or directory
// sections.
const std::string SEARCH_LOG_HEADER =
    "\r\nSalvor, version 5.5. \r\n\r\n"
    "Disk number:                 1\r\n"
    "Codepage used during search: 437\r\n";

/// Each test runs in a fresh temporary directory: the drive root, with an
/// empty "work" directory below it as the current directory.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/salvor-startup-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The current directory belongs to the whole process, so the old one is kept for TearDown
        // to go back to.
        char previous[PATH_MAX];
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        previous_ = previous;
        fs::create_directory(root_ / "work");
        ASSERT_EQ(::chdir((root_ / "work").c_str()), 0);
        // Makes the temporary directory the root of the program's drive: "\salv.txt" is then the
        // file beside "work".
        files_.root = root_.string();
    }
    void TearDown() override {
        // The process leaves the temporary tree before it is deleted. Otherwise it would stand in
        // a removed directory, and getcwd in the next SetUp would fail.
        ASSERT_EQ(::chdir(previous_.c_str()), 0);
        fs::remove_all(root_);
    }

    // Each run starts with an empty screen and a new RunContext, so nothing carries over from an
    // earlier command. The context stays until the next run, which lets a test look at its options
    // and code page afterwards. The environment in fakes_ is not reset.
    int run(std::vector<std::string> args) {
        fakes_.console.text.clear();
        ctx_ = std::make_unique<RunContext>(host_);
        return runProgram(*ctx_, args);
    }
    /// The same with a BIOS that reports one large disk, so a search gets past
    /// the disk and geometry checks.
    int runWithDisk(std::vector<std::string> args) {
        fakes_.console.text.clear();
        ctx_ = std::make_unique<RunContext>(diskHost_);
        return runProgram(*ctx_, args);
    }
    const std::string& screen() const { return fakes_.console.text; }
    // Needs a run before it, since there is no context until then.
    const RunOptions& options() const { return ctx_->options; }

    // The stream is a temporary, so the file is written and closed when the statement ends, before
    // a run opens it. A relative path lands in the current directory, normally "work".
    void writeFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
    /// What the run left in the current directory.
    std::vector<std::string> workNames() const {
        // The order of a directory iteration is unspecified, so the result suits only comparisons
        // with no name or a single one.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_ / "work")) names.push_back(entry.path().filename());
        return names;
    }

    fs::path root_;
    fs::path previous_;
    test::FakeHostServices fakes_;
    RootedFileSystem files_;
    // Built from fakes_ and files_, which therefore have to be declared above it; the same goes
    // for the disk host and its BIOS.
    Host host_ = fakes_.hostWith(files_);
    test::ScriptedBios diskBios_;
    Host diskHost_ = fakes_.hostWith(files_, diskBios_);
    std::unique_ptr<RunContext> ctx_;
};

TEST_F(StartupTest, NoWordsShowTheBannerBlockAndTheUsage) {
    EXPECT_EQ(run({}), EXIT_HELP);
    EXPECT_EQ(screen(), test::INVALID_SEARCH_SCREEN);

    // With "fortxt" in the environment the same empty command gives the banner block and the usage
    // body instead of the screen above. The variable stays set for the rest of the test.
    fakes_.env.vars["SALVOR"] = "fortxt";
    EXPECT_EQ(run({}), EXIT_HELP);
    EXPECT_EQ(screen(), test::BANNER_BLOCK_SCREEN + test::USAGE_BODY_SCREEN + "\n");
}

TEST_F(StartupTest, ExampleOnlyAsTheWholeLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string screen;
    };
    // The words count as one line, without regard to case or outer blanks, so a word that is just
    // a blank doesn't spoil the match. Any further word, as in "example 1", makes it an ordinary
    // search command, here an invalid one.
    const Case cases[] = {
        {"lower case", {"example"}, test::EXAMPLE_SCREEN},
        {"blanks around, mixed case", {" ", "eXaMpLe  "}, test::EXAMPLE_SCREEN},
        {"with a number it is a search", {"example", "1"}, test::INVALID_SEARCH_SCREEN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), EXIT_HELP) << c.name;
        EXPECT_EQ(screen(), c.screen) << c.name;
    }
}

TEST_F(StartupTest, MoreinfoShowsTheAlternateUsage) {
    EXPECT_EQ(run({"MoreInfo"}), EXIT_HELP);
    EXPECT_EQ(screen(), test::ALTERNATE_USAGE_SCREEN);

    fakes_.env.vars["SALVOR"] = "fortxt";
    // No search log exists here, yet the answer is the usage and not a missing file, so the words
    // are refused before the log is looked for.
    EXPECT_EQ(run({"117", "dir", "+lost"}), EXIT_HELP);
    EXPECT_EQ(screen(), test::ALTERNATE_USAGE_BODY_SCREEN);
}

TEST_F(StartupTest, CodePageComesFromCodepageOrTheHost) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        int codePage;  // 0: refused
        std::string refusal;
    };
    // The value is read as a number at its start, after blanks, and the rest is ignored: "8.66e2x"
    // is 866. Fractions round, so 864.6 gives 865, and 931.5 becomes 932, which is then refused
    // under that number. A value with no number, or one too small like 1e-999, falls back to the
    // host's 437. For -5 the sign takes the place of the blank in the message.
    const Case cases[] = {
        {"not set", std::nullopt, 437, ""},
        {"empty", "", 437, ""},
        {"no number", "abc", 437, ""},
        {"plain", "865", 865, ""},
        {"blanks and a tail", "  850abc", 850, ""},
        {"fraction rounds", "864.6", 865, ""},
        {"exponent", "8.66e2x", 866, ""},
        {"unsupported", "932", 0, "Codepage 932 not supported.\n"},
        {"rounded to unsupported", "931.5", 0, "Codepage 932 not supported.\n"},
        {"negative", "-5", 0, "Codepage-5 not supported.\n"},
        {"beyond 16 bits", "99999999999", 0, "Codepage 99999999999 not supported.\n"},
        {"too small to be a number", "1e-999", 437, ""},
    };
    for (const Case& c : cases) {
        // The variable would otherwise survive from the case before, and "not set" has to differ
        // from "empty".
        fakes_.env.vars.erase("CODEPAGE");
        if (c.value) fakes_.env.vars["CODEPAGE"] = *c.value;
        int status = run({"moreinfo"});
        if (c.codePage == 0) {
            EXPECT_EQ(status, EXIT_ERROR) << c.name;
            EXPECT_EQ(screen(), c.refusal) << c.name;
        } else {
            EXPECT_EQ(status, EXIT_HELP) << c.name;
            EXPECT_EQ(ctx_->codePages.current(), c.codePage) << c.name;
            EXPECT_EQ(options().codePage, c.codePage) << c.name;
        }
    }
}

TEST_F(StartupTest, AWordWithoutCodePageFormEndsTheRunBeforeAnyFile) {
    // The character in the file name has no place in page 437. The seven numbers before it make a
    // valid search, so the word alone ends the run.
    EXPECT_EQ(run({"1", "260", "0", "33", "1204", "4", "2", "\xE6\x97\xA5.txt"}), EXIT_ERROR);
    EXPECT_EQ(screen(), "\xE6\x97\xA5.txt cannot be represented in codepage 437.\n");
    EXPECT_TRUE(workNames().empty());
}

TEST_F(StartupTest, FileNamesKeepTheTypedLetters) {
    writeFile("Salv.txt", "");
    EXPECT_EQ(run({"1", "260", "0", "33", "1204", "4", "2", "Salv.txt"}), EXIT_ERROR);
    EXPECT_EQ(screen(), "The file Salv.txt already exists.\n");
    // The command text is in capitals, while the message shows the name as typed. The two are kept
    // separately.
    EXPECT_EQ(options().commandText, "1 260 0 33 1204 4 2 SALV.TXT");
}

TEST_F(StartupTest, AMissingSalvFileEndsEveryMode) {
    const std::vector<std::string> commands[] = {
        {"1", "260", "0", "33", "1204", "4", "2", "SALV", "Old/Missing.txt"},
        {"SALV", "Old/Missing.txt"},
        {"117", "dir", "salv", "Old/Missing.txt"},
        {"list", "salv", "Old/Missing.txt"},
        {"moreinfo", "salv", "Old/Missing.txt"},
    };
    // With the directory there, the file is the only thing missing. The commands cover search,
    // copy, listing and help, so the check must come before the modes part.
    fs::create_directory("Old");
    for (const auto& args : commands) {
        EXPECT_EQ(run(args), EXIT_ERROR) << args[0];
        EXPECT_EQ(screen(), "The file Old/Missing.txt not found.\n") << args[0];
    }
}

TEST_F(StartupTest, CopyModeNeedsASearchLogFile) {
    EXPECT_EQ(run({"117", "dir"}), EXIT_ERROR);
    EXPECT_EQ(screen(),
              "The file salv.txt not found in current directory\n"
              "or in the root of current partition.\n");
}

TEST_F(StartupTest, CopyModeFindsTheSearchLogHereFirstThenInTheRoot) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool here, inRoot;
        const char* searchLog;
    };
    const Case cases[] = {
        {"current directory wins", {"117", "tree"}, true, true, "salv.txt"},
        {"root when not here", {"117", "tree"}, false, true, "\\salv.txt"},
        {"SALV names it", {"117", "dir", "SALV", "Old\\Log.txt"}, true, true, "Old\\Log.txt"},
    };
    fs::create_directory("Old");
    writeFile("Old/Log.txt", SEARCH_LOG_HEADER);
    for (const Case& c : cases) {
        // The cases share one directory, so both logs are removed first. Removing a file that
        // isn't there is no error. The file here is named in capitals but found as "salv.txt", so
        // the lookup disregards case.
        fs::remove(root_ / "work" / "SALV.TXT");
        fs::remove(root_ / "salv.txt");
        if (c.here) writeFile(root_ / "work" / "SALV.TXT", SEARCH_LOG_HEADER);
        if (c.inRoot) writeFile(root_ / "salv.txt", SEARCH_LOG_HEADER);
        // The header names disk 1, which the host has not: the shared
        // continuation ends at the disk check.
        EXPECT_EQ(run(c.args), EXIT_ERROR) << c.name;
        EXPECT_EQ(options().searchLogPath, c.searchLog) << c.name;
        EXPECT_EQ(screen(), test::BANNER_BLOCK_SCREEN + "Disk 1: none\nDisk not found.\n") << c.name;
    }
}

TEST_F(StartupTest, ASearchLogThatCannotBeReadEndsTheCopy) {
    writeFile("salv.txt", SEARCH_LOG_HEADER);
    // The log exists and is found; just the reading breaks off, inside its header. The message
    // must differ from the one for a missing file.
    files_.readsFailAt = 30;
    EXPECT_EQ(run({"117", "dir"}), EXIT_ERROR);
    EXPECT_EQ(screen(), "Error reading salv.txt\n");
    EXPECT_TRUE(workNames() == std::vector<std::string>{"salv.txt"}) << "nothing is written";
}

TEST_F(StartupTest, EscEndsTheCopyRunThroughTheLogReport) {
    // The geometry lines let the copy get past the header, and the scripted BIOS supplies the
    // disk, so the run reaches the point where it reads keys.
    const std::string layout = "Cylinder number:             0\r\nHead:                        1\r\n"
                               "Sector:                      2\r\nAssumed FAT size (sectors):  32\r\n"
                               "Assumed cluster size (KB):   2\r\nAssumed root size (entries): 512\r\n";
    writeFile("salv.txt", SEARCH_LOG_HEADER + layout + "\r\nDirectory cluster:  117\r\nDOCS\\\r\nDOCS\\\r\n");
    // The first key is not Esc and must be consumed without effect; 27 then stops the run. The
    // last check, that no key is left, shows that both were read.
    fakes_.keyboard.keys = {'x', 27};
    EXPECT_EQ(runWithDisk({"117", "dir", "copy.txt"}), EXIT_ERROR);
    // Esc ends the run through its closing block, then the log report; the hint follows it.
    EXPECT_NE(screen().find("Bytes written:                                 0\n"
                            "Report written to " + (root_ / "work").string() + "/salvor-report.txt.\n"
                            "Output logged to copy.txt\n"
                            "Hint: the copy was stopped by Esc; run the same command again in the same place to go on "
                            "(directories already filled show \" not empty.\").\n"),
              std::string::npos)
        << screen();
    std::ifstream log(root_ / "work" / "copy.txt", std::ios::binary);
    const std::string logged(std::istreambuf_iterator<char>(log), {});
    EXPECT_EQ(logged.find("Hint"), std::string::npos) << "screen only";
    EXPECT_NE(logged.find("\r\nCopy summary:\r\n"), std::string::npos) << logged;
    EXPECT_TRUE(fakes_.keyboard.keys.empty()) << screen();
}

TEST_F(StartupTest, MoreThanTenClustersAreRefused) {
    std::vector<std::string> args;
    // Eleven numbers are one more than the limit. No search log is present, so the count must be
    // checked before the log is sought.
    for (int i = 1; i <= 11; ++i) args.push_back(std::to_string(i));
    args.push_back("dir");
    EXPECT_EQ(run(args), EXIT_ERROR);
    EXPECT_EQ(screen(), "More than 10 directory clusters.\n");
}

TEST_F(StartupTest, CopyModeRecordsTheStartDirectory) {
    fs::create_directories(root_ / "work" / "Target dir" / "sub");
    ASSERT_EQ(::chdir((root_ / "work" / "Target dir" / "sub").c_str()), 0);
    EXPECT_EQ(run({"moreinfo"}), EXIT_HELP);
    // The path is taken relative to the drive root, with backslashes and no leading one. At the
    // root itself it is therefore empty, as the second run shows.
    EXPECT_EQ(options().startDirectory, "work\\Target dir\\sub");

    ASSERT_EQ(::chdir(root_.c_str()), 0);
    EXPECT_EQ(run({"moreinfo"}), EXIT_HELP);
    EXPECT_EQ(options().startDirectory, "");
}

TEST_F(StartupTest, AStartDirectoryWithoutCodePageFormEndsTheCopy) {
    fs::path here = root_ / "work" / "\xE6\x97\xA5";
    fs::create_directory(here);
    ASSERT_EQ(::chdir(here.c_str()), 0);
    EXPECT_EQ(run({"117", "dir"}), EXIT_ERROR);
    EXPECT_EQ(screen(), here.string() + " cannot be represented in codepage 437.\n");
}

TEST_F(StartupTest, AStartDirectoryOutsideTheDriveCannotBeRead) {
    // The current directory stays where it was while the drive root moves aside, so no path leads
    // from one to the other.
    files_.root = (root_ / "elsewhere").string();
    EXPECT_EQ(run({"117", "dir"}), EXIT_ERROR);
    EXPECT_EQ(screen(), "Error reading current directory.\n");
}

TEST_F(StartupTest, TheCopyfilesFormNeedsACurrentDirectoryWithoutFiles) {
    const std::string refusal = "Current directory must be empty if not root.\n";
    struct Case {
        const char* name;
        const char* file;          // placed in the current directory, when given
        const char* subdirectory;  // likewise
        bool inRoot, ner, refused;
        // Empty by default, so the rows without a log file can leave it out.
        const char* logWords = "";  // the run's own log files, opened before the check
    };
    const Case cases[] = {
        {"empty", nullptr, nullptr, false, false, false},
        {"a file", "old.dat", nullptr, false, false, true},
        {"a file, with NER", "old.dat", nullptr, false, true, false},
        // Only files count: a directory search for files does not find subdirectories.
        {"a subdirectory only", nullptr, "Sub", false, false, false},
        {"a file in the root", "old.dat", nullptr, true, false, false},
        {"the run's own output log does not count", nullptr, nullptr, false, false, false, "Copy.txt"},
        {"nor does it hide another file", "old.dat", nullptr, false, false, true, "Copy.txt"},
    };
    for (const Case& c : cases) {
        fs::path here = root_ / (c.inRoot ? "" : "work");
        ASSERT_EQ(::chdir(here.c_str()), 0);
        for (const auto& entry : fs::directory_iterator(here)) {
            // Clears what the case before left, its log included, since a leftover file would
            // cause a refusal of its own. "work" is spared when the case stands in the root,
            // because the next cases change into it.
            if (entry.path().filename() != "work") fs::remove_all(entry.path());
        }
        if (c.file) writeFile(here / c.file, "x");
        if (c.subdirectory) fs::create_directory(here / c.subdirectory);
        std::vector<std::string> args = {"1", "260", "0", "33", "1204", "4", "2", "copyfiles", "117"};
        if (c.ner) args.push_back("ner");
        // An empty word is not passed on; the command must be the same as one without a log file.
        if (*c.logWords) args.push_back(c.logWords);
        EXPECT_EQ(runWithDisk(args), c.refused ? EXIT_ERROR : EXIT_NORMAL) << c.name;
        // Past the check the run lists and copies the directory.
        const std::string end = c.refused ? refusal : "Finished.\n";
        EXPECT_NE(screen().find(end), std::string::npos) << c.name << ":\n" << screen();
        // Checked in both directions: an accepted case must reach its end and also not show the
        // refusal on the way.
        EXPECT_EQ(screen().find(refusal) != std::string::npos, c.refused) << c.name;
    }
}

TEST_F(StartupTest, ListAloneWritesTheListingAndWithMoreWordsIsACopy) {
    // The section gives the cluster, then the short path, then the long one. The listing is
    // expected to take the long path, "\Dir".
    writeFile("salv.txt", SEARCH_LOG_HEADER + "\r\nDirectory cluster:  117\r\n\\DIR\r\n\\Dir\r\n");
    EXPECT_EQ(run({" List "}), EXIT_NORMAL);
    EXPECT_EQ(screen(),
              "Directory listing written to salv.lst.\n"
              "salv-list.txt is not written: it needs salv.jsonl, which a search writes beside salv.txt.\n");
    std::ifstream listing(root_ / "work" / "salv.lst", std::ios::binary);
    // The cluster is set right-aligned in ten columns, so 117 has seven blanks before it, then two
    // blanks and the path.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(listing), {}), "       117  \\Dir\r\n");

    EXPECT_EQ(run({"list", "x"}), EXIT_HELP);
    EXPECT_EQ(screen(), test::ALTERNATE_USAGE_SCREEN);
}

}  // namespace
}  // namespace salvor

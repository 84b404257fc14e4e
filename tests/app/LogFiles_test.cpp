/*
 * Checks the log files of a run from start to end. prepareLogFiles() tests the names, opens the
 * output log and, for a search, its .jsonl twin, and prints the banner block; openSummaryFile()
 * then opens the summary, and finishRun() closes the files, prints the report lines and returns
 * the status. All three work on the RunContext that LogRig builds over a temporary directory. Text
 * is gathered in ctx.out, so file contents are read only after finishRun() or closeFiles(). Lines
 * end in CR LF in the files and in a bare LF on the screen.
 */
#include "app/LogFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "platform/PosixFileSystem.h"
#include "support/Fakes.h"
#include "support/MemoryLogFiles.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

using namespace test;

const std::string BANNER_BLOCK_FILE = "\r\nSalvor, version 5.5. \r\n\r\n";
const std::string BANNER_BLOCK_SCREEN = "\nSalvor, version 5.5. \n\n";

/// A run in a fresh temporary directory with the real file system.
struct LogRig : FakeHostServices {
    TempDirectory dir;
    PosixFileSystem files;
    // Members are built in the order they are declared: host needs files, and ctx needs host.
    Host host = hostWith(files);
    RunContext ctx{host};

    // Sets only the options; no file is touched before prepareLogFiles() and openSummaryFile() use
    // them. An empty name means no such file.
    void name(std::string outputLog, bool outputAppend, std::string summary = "", bool summaryAppend = false) {
        ctx.options.outputLogName = std::move(outputLog);
        ctx.options.outputLogAppend = outputAppend;
        ctx.options.summaryName = std::move(summary);
        ctx.options.summaryAppend = summaryAppend;
    }

    // Paths are relative to dir and keep the case they have on disk; as a set, they don't depend
    // on the order of the directory walk.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            found.insert(entry.path().lexically_relative(dir.path()).string());
        }
        return found;
    }
};

TEST(LogFiles, BrokenNamesAreAllReportedAndNothingIsWritten) {
    // A new file must not exist yet and an appended one must, where SALV.TXT counts as salv.txt.
    // The screen text holds every complaint, the output log's ahead of the one for its twin or the
    // summary.
    struct CheckCase {
        const char* name;
        std::vector<std::string> existing;
        std::string outputLog;
        bool outputAppend;
        std::string summary;
        bool summaryAppend;
        std::string screen;
    };
    const CheckCase cases[] = {
        {"new output log exists", {"salv.txt"}, "salv.txt", false, "", false,
         "The file salv.txt already exists.\n"},
        {"existing name of another case", {"SALV.TXT"}, "salv.txt", false, "", false,
         "The file salv.txt already exists.\n"},
        {"appended output log missing", {}, "salv.txt", true, "", false, "The file salv.txt not found.\n"},
        {"appended summary missing, valid output log", {}, "new.txt", false, "sum.txt", true,
         "The file sum.txt not found.\n"},
        {"both wrong", {"salv.txt"}, "salv.txt", false, "sum.txt", true,
         "The file salv.txt already exists.\nThe file sum.txt not found.\n"},
        {"the twin of a new search log exists", {"salv.jsonl"}, "salv.txt", false, "", false,
         "The file salv.jsonl already exists.\n"},
        {"the twin exists in another case", {"SALV.JSONL"}, "salv.txt", false, "", false,
         "The file salv.jsonl already exists.\n"},
        {"the search log and its twin exist", {"salv.txt", "salv.jsonl"}, "salv.txt", false, "", false,
         "The file salv.txt already exists.\nThe file salv.jsonl already exists.\n"},
    };
    for (const CheckCase& c : cases) {
        LogRig rig;
        for (const std::string& file : c.existing) rig.dir.write(file, "old");
        std::set<std::string> before = rig.names();
        rig.name(c.outputLog, c.outputAppend, c.summary, c.summaryAppend);
        EXPECT_FALSE(prepareLogFiles(rig.ctx)) << c.name;
        EXPECT_EQ(rig.console.text, c.screen) << c.name;
        // Closing first puts out whatever ctx.out still holds, so text wrongly added to an old
        // file would show below.
        rig.ctx.out.closeFiles();
        // With new.txt valid but sum.txt missing, new.txt must not be left behind: all names are
        // checked before a file is made.
        EXPECT_EQ(rig.names(), before) << c.name;
        for (const std::string& file : c.existing) EXPECT_EQ(rig.dir.read(file), "old") << c.name;
    }
}

TEST(LogFiles, NewOutputLogKeepsTheTypedNameAndBeginsWithTheBannerBlock) {
    LogRig rig;
    rig.name("Salv.txt", false);
    ASSERT_TRUE(prepareLogFiles(rig.ctx));
    EXPECT_EQ(rig.ctx.options.outputLogName, "Salv.txt");
    EXPECT_EQ(rig.console.text, BANNER_BLOCK_SCREEN);
    EXPECT_EQ(finishRun(rig.ctx, EXIT_NORMAL), EXIT_NORMAL);
    EXPECT_EQ(rig.names(), (std::set<std::string>{"Salv.txt", "Salv.jsonl"})) << "a search log has its twin";
    EXPECT_EQ(rig.dir.read("Salv.txt"), BANNER_BLOCK_FILE);
    EXPECT_EQ(rig.console.text, BANNER_BLOCK_SCREEN + "Output logged to Salv.txt\n");
}

TEST(LogFiles, WithPlusTheTwinIsAppendedToOrMadeAndACopyRunHasNone) {
    {
        LogRig rig;
        rig.dir.write("salv.txt", "old log");
        rig.name("salv.txt", true);
        ASSERT_TRUE(prepareLogFiles(rig.ctx));
        // prepareLogFiles() puts no record of its own in the twin, so this one is all that a new
        // twin holds.
        rig.ctx.out.writeTwin("{}\n");
        finishRun(rig.ctx, EXIT_NORMAL);
        EXPECT_EQ(rig.dir.read("salv.jsonl"), "{}\n") << "made when missing";
    }
    {
        LogRig rig;
        rig.dir.write("salv.txt", "old log");
        rig.dir.write("salv.jsonl", "{\"type\":\"header\"}\n");
        rig.name("salv.txt", true);
        ASSERT_TRUE(prepareLogFiles(rig.ctx));
        rig.ctx.out.writeTwin("{}\n");
        finishRun(rig.ctx, EXIT_NORMAL);
        EXPECT_EQ(rig.dir.read("salv.jsonl"), "{\"type\":\"header\"}\n{}\n") << "appended to";
    }
    {
        LogRig rig;
        rig.dir.write("copy.jsonl", "someone's");
        // A copy run has no twin, so a copy.jsonl that is already there doesn't stop the run, as
        // it would for a new search log, and stays as it was.
        rig.ctx.options.copyFamily = true;
        rig.name("copy.txt", false);
        ASSERT_TRUE(prepareLogFiles(rig.ctx)) << rig.console.text;
        EXPECT_FALSE(rig.ctx.out.hasTwin());
        finishRun(rig.ctx, EXIT_NORMAL);
        EXPECT_EQ(rig.names(), (std::set<std::string>{"copy.txt", "copy.jsonl"}));
        EXPECT_EQ(rig.dir.read("copy.jsonl"), "someone's");
    }
}

TEST(LogFiles, NamesInTheCodePageAreCreatedInUtf8AndEchoedAsTyped) {
    LogRig rig;
    // 0x82 is e acute in the code page of the run; the names on disk and the echo on the screen
    // carry its UTF-8 form, 0xC3 0xA9.
    rig.name("\x82t\x82.txt", false);
    ASSERT_TRUE(prepareLogFiles(rig.ctx));
    finishRun(rig.ctx, EXIT_NORMAL);
    EXPECT_EQ(rig.names(), (std::set<std::string>{"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.jsonl"}));
    EXPECT_NE(rig.console.text.find("Output logged to \xC3\xA9t\xC3\xA9.txt\n"), std::string::npos);
}

TEST(LogFiles, PlusAppendsToTheExistingOutputLog) {
    LogRig rig;
    // The name on disk differs in case from the typed one: the text is added to SALV.TXT, yet the
    // report line says salv.txt.
    rig.dir.write("SALV.TXT", "earlier run\r\n");
    rig.name("salv.txt", true);
    ASSERT_TRUE(prepareLogFiles(rig.ctx));
    rig.ctx.out.printAndLog("more\r\n");
    EXPECT_EQ(finishRun(rig.ctx, EXIT_NORMAL), EXIT_NORMAL);
    EXPECT_EQ(rig.dir.read("SALV.TXT"), "earlier run\r\n" + BANNER_BLOCK_FILE + "more\r\n");
    EXPECT_EQ(rig.console.text, BANNER_BLOCK_SCREEN + "more\nOutput appended to salv.txt\n");
}

TEST(LogFiles, OutputLogThatCannotBeOpenedEndsTheRun) {
    LogRig rig;
    // This name passes the check, as no such file exists, and fails only at the open because nodir
    // is missing. The directory isn't created, and the banner hasn't been printed by then.
    rig.name("nodir\\salv.txt", false);
    EXPECT_FALSE(prepareLogFiles(rig.ctx));
    EXPECT_EQ(rig.console.text, "Error opening nodir\\salv.txt\n");
    EXPECT_TRUE(rig.names().empty());
}

TEST(LogFiles, SummaryFileGetsTheBannerLineAnEmptyLineAndWhatGoesToAll) {
    LogRig rig;
    rig.name("salv.txt", false, "sum.txt", false);
    ASSERT_TRUE(prepareLogFiles(rig.ctx));
    // The summary starts with the banner line itself, without the empty line that comes first in
    // the output log. Of the two prints below it takes only the first.
    openSummaryFile(rig.ctx);
    rig.ctx.out.printToAll("Disk number:                 1\r\n");
    rig.ctx.out.printAndLog("listing\r\n");
    EXPECT_EQ(finishRun(rig.ctx, EXIT_NORMAL), EXIT_NORMAL);
    EXPECT_EQ(rig.dir.read("sum.txt"), "Salvor, version 5.5. \r\n\r\nDisk number:                 1\r\n");
    EXPECT_EQ(rig.dir.read("salv.txt"), BANNER_BLOCK_FILE + "Disk number:                 1\r\nlisting\r\n");
}

TEST(LogFiles, SummaryInAMissingDirectoryIsReportedAndTheRunGoesOn) {
    LogRig rig;
    rig.name("salv.txt", false, "nodir\\sum.txt", false);
    ASSERT_TRUE(prepareLogFiles(rig.ctx));
    // Unlike the output log, a summary that can't be opened doesn't end the run: the message goes
    // to the screen and the log, and later printToAll() calls do without the summary.
    openSummaryFile(rig.ctx);
    EXPECT_FALSE(rig.ctx.out.hasSummary());
    rig.ctx.out.printToAll("header\r\n");
    EXPECT_EQ(finishRun(rig.ctx, EXIT_NORMAL), EXIT_NORMAL);
    EXPECT_EQ(rig.dir.read("salv.txt"), BANNER_BLOCK_FILE + "Error opening nodir\\sum.txt\r\nheader\r\n");
    EXPECT_EQ(rig.console.text,
              BANNER_BLOCK_SCREEN + "Error opening nodir\\sum.txt\nheader\nOutput logged to salv.txt\n");
}

TEST(LogFiles, FinishRunReportsEachOpenFileAndKeepsTheStatus) {
    struct ReportCase {
        const char* name;
        std::string outputLog;
        bool outputAppend;
        std::string summary;
        bool summaryAppend;
        int status;
        std::string lines;
    };
    const ReportCase cases[] = {
        {"no log file named", "", false, "", false, EXIT_NORMAL, ""},
        {"both new", "a.txt", false, "s.txt", false, EXIT_NORMAL,
         "Output logged to a.txt\nSummary logged to s.txt\n"},
        {"both appended", "a.txt", true, "s.txt", true, EXIT_ERROR,
         "Output appended to a.txt\nSummary appended to s.txt\n"},
        {"summary without output log", "", false, "s.txt", false, EXIT_ERROR, "Summary logged to s.txt\n"},
    };
    for (const ReportCase& c : cases) {
        LogRig rig;
        // Appending needs a file that exists, or prepareLogFiles() would refuse the run; an empty
        // one is enough.
        if (c.outputAppend) rig.dir.write(c.outputLog, "");
        if (c.summaryAppend) rig.dir.write(c.summary, "");
        rig.name(c.outputLog, c.outputAppend, c.summary, c.summaryAppend);
        ASSERT_TRUE(prepareLogFiles(rig.ctx)) << c.name;
        openSummaryFile(rig.ctx);
        // Drops the banner, so that the lines of finishRun() are compared alone.
        rig.console.text.clear();
        EXPECT_EQ(finishRun(rig.ctx, c.status), c.status) << c.name;
        EXPECT_EQ(rig.console.text, c.lines) << c.name;
    }
}

TEST(LogFiles, FinishRunTurnsAWriteFailureIntoStatusOne) {
    LogRig rig;
    auto state = std::make_shared<WrittenFile>();
    state->failSync = true;
    rig.name("salv.txt", false);
    // The log is attached by hand instead of through prepareLogFiles(), because this memory file
    // can be told to fail its sync. Printing still works; the failure comes out inside
    // finishRun(), ahead of the report line and in time to change the status.
    rig.ctx.out.attachOutputLog(std::make_unique<MemoryOutputFile>(state), "salv.txt");
    rig.ctx.out.printAndLog("line\r\n");
    EXPECT_EQ(finishRun(rig.ctx, EXIT_NORMAL), EXIT_ERROR);
    EXPECT_EQ(rig.console.text, "line\nError writing salv.txt\nOutput logged to salv.txt\n");
}

TEST(LogFiles, FinishRunReleasesExtendedMemory) {
    LogRig rig;
    // Memory is taken and written to first, so that finding none allocated or held afterwards is
    // the work of finishRun().
    ASSERT_TRUE(rig.ctx.fat.xms.allocate(512));
    ASSERT_TRUE(rig.ctx.fat.xms.moveIn(0, std::vector<uint8_t>(512, 0xF8)));
    finishRun(rig.ctx, EXIT_NORMAL);
    EXPECT_FALSE(rig.ctx.fat.xms.allocated());
    EXPECT_EQ(rig.ctx.fat.xms.bytesHeld(), 0);
}

}  // namespace
}  // namespace salvor

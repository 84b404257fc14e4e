// The bundled demo disk and the scripts around it: the disk searches cleanly
// and shows the damage its script put there, run after run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ChildProcess.h"
#include "support/MkfsImage.h"

namespace salvor::test {
namespace {

// Drives the demo scripts and checks the search logs that result. One test runs the run script
// twice on the bundled disk, finds each log through the script's output and also looks at the
// restored files. The other makes a new disk and calls the program on it directly. Both logs go
// through expectDemoDamage(), so the bundled and the newly made disk must show the same damage.
const std::string SOURCE = SALVOR_SOURCE_DIR;

/// The path the run script names its search log by.
std::string logPathOf(const std::string& output) {
    // The last mention counts if the output holds several; without one the path is empty.
    const std::string mark = "The search log is ";
    size_t at = output.rfind(mark);
    if (at == std::string::npos) return {};
    size_t end = output.find('\n', at);
    // If no line end follows, end is npos and the oversized length is cut by substr to the rest of
    // the output.
    return output.substr(at + mark.size(), end - at - mark.size());
}

// Uses EXPECT throughout, so one call reports every mark the log lacks.
void expectDemoDamage(const std::string& log) {
    // Code page 850: "Ærø" and "für" come out whole.
    EXPECT_NE(log.find("\r\nDokumente\\\x92r\x9b\\\r\n"), std::string::npos);
    // A hex escape runs on through all hex digits that follow; here a backslash or an "r" ends
    // each one.
    EXPECT_NE(log.find("\r\nDokumente\\\x92r\x9b\\Ein sehr langer Verzeichnisname f\x81r Tests\\\r\n"), std::string::npos);
    EXPECT_NE(log.find("\\Alte Briefe\\\r\n"), std::string::npos) << "the directory below the unlisted Archiv";
    // Lost paths begin with "?" and a six-digit cluster, so this matches any cluster below
    // 100,000.
    EXPECT_NE(log.find("\r\n?0"), std::string::npos) << "a path that breaks off";
    EXPECT_NE(log.find("  Err Num\r\n"), std::string::npos) << "BROKEN.DAT";
    EXPECT_NE(log.find("\r\nInvalid next directory cluster.\r\nMay be obsolete directory.\r\n"), std::string::npos)
        << "the deleted directory";
    EXPECT_NE(log.find("No of obsolete or lost directories:                    3\r\n"), std::string::npos);
    EXPECT_EQ(log.find("There were sectors, which could not be read."), std::string::npos);
    EXPECT_NE(log.find("\r\nFinished.\r\n"), std::string::npos);
}

TEST(DemoDisk, RunScriptSearchesTheBundledDiskAgainAndAgain) {
    std::string firstLog;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ChildOptions options;
        // Settings from the caller's environment would otherwise reach the script and could change
        // the log.
        options.unsetEnv = {"CODEPAGE", "SALVOR_DISK1", "SALVOR_GEOMETRY1"};
        ChildResult result = runChild({SOURCE + "/tools/run-demo.sh", SALVOR_BINARY}, options);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        const std::string path = logPathOf(result.output);
        std::optional<std::string> log = readWholeFile(path);
        ASSERT_TRUE(log) << result.output;
        expectDemoDamage(*log);
        const std::filesystem::path dir = std::filesystem::path(path).parent_path();
        EXPECT_TRUE(std::filesystem::exists(dir / "salv.lst")) << result.output;
        // The tree comes back under its long names, the lost directory's too.
        for (const char* restored : {"restored/LIESMICH.TXT", "restored/Dokumente/R\xC3\xA9sum\xC3\xA9 \xC3\x9C" "bersicht.txt",
                                     "restored/Projekt/src/main.c", "restored/000034/Alte Briefe/BRIEF1.TXT"}) {
            // The component 000034 is a cluster number, so this path depends on the layout of the
            // disk.
            EXPECT_TRUE(std::filesystem::exists(dir / restored)) << restored << "\n" << result.output;
        }
        if (run == 1) {
            firstLog = *log;
        } else {
            // Holds only while the log contains nothing that varies by run, such as the time or
            // the directory's name.
            EXPECT_EQ(*log, firstLog) << "two runs give the same search log";
        }
        std::error_code ignored;
        // Reached only when no ASSERT has failed, so a run stopped by one leaves its directory in
        // place. The error code keeps a failed removal from throwing.
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
    }
}

TEST(DemoDisk, ScriptMakesADiskThatSearchesTheSame) {
    ScratchDirectory temp("salvor-demo-made");
    ChildResult made = runChild({SOURCE + "/tools/make-demo-disk.sh", temp / "demo-disk.img"});
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    // These are the same values, in the same order, that the search below takes as arguments.
    EXPECT_NE(made.output.find("Search numbers: disk 1, cylinder 0, head 1, sector 2, FAT size 32, cluster 2 KB, root 512"),
              std::string::npos)
        << made.output;
    ChildOptions options;
    options.env = {{"SALVOR_DISK1", temp / "demo-disk.img"}, {"SALVOR_GEOMETRY1", "255,63"}, {"CODEPAGE", "850"}};
    // The log is named by a relative path, so it lands in the scratch directory.
    options.workingDirectory = temp.path();
    ChildResult search = runChild({SALVOR_BINARY, "1", "0", "1", "2", "32", "2", "512", "salv.txt"}, options);
    ASSERT_EQ(search.exitStatus, 0) << search.output;
    std::optional<std::string> log = readWholeFile(temp / "salv.txt");
    ASSERT_TRUE(log);
    expectDemoDamage(*log);
}

}  // namespace
}  // namespace salvor::test

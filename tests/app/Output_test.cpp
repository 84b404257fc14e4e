/*
 * Checks how Output sends text to the screen, the output log, the summary and the twin. The screen
 * gets its text at once, turned from the current code page into UTF-8 with CR LF as a bare LF;
 * files keep the bytes as given, gathered until a flush, a close, the destructor or enough for a
 * large write. The files lie in memory as WrittenFile states that record bytes and calls and can
 * be told to fail, and a fake clock decides when a progress point also syncs. After a failure
 * Output carries on, having reported it once.
 */
#include "app/Output.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fat/CodePages.h"
#include "support/Fakes.h"
#include "support/MemoryLogFiles.h"

namespace salvor {
namespace {

using test::CaptureConsole;
using test::MemoryOutputFile;
using test::WrittenFile;

// The shared states stay readable after out has closed its files and let go of them. No file is
// attached at first, so a test can also watch Output with none.
struct OutputRig {
    CaptureConsole console;
    CodePages codePages;
    test::FakeClock clock;
    Output out{console, codePages, clock};
    std::shared_ptr<WrittenFile> log = std::make_shared<WrittenFile>();
    std::shared_ptr<WrittenFile> summary = std::make_shared<WrittenFile>();
    std::shared_ptr<WrittenFile> twin = std::make_shared<WrittenFile>();

    void attachTwin() { out.attachTwin(std::make_unique<MemoryOutputFile>(twin), "salv.jsonl"); }
    void attachBoth() {
        out.attachOutputLog(std::make_unique<MemoryOutputFile>(log), "salv.txt");
        out.attachSummary(std::make_unique<MemoryOutputFile>(summary), "sum.txt");
    }
};

// The search moves on by one character after a hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST(Output, EachPrintReachesItsOwnDestinations) {
    OutputRig rig;
    rig.attachBoth();
    // Two prints make one line here, since nothing is added between them or after them.
    rig.out.printAndLog("open ");
    rig.out.printAndLog("line\r\n");
    rig.out.printToAll("all\r\n");
    rig.out.printScreen("screen\r\n");
    rig.out.writeSummaryOnly("summary\r\n");
    rig.out.printAndLog("\r\n");
    // The files are compared only after this, as their text may still be waiting in Output.
    rig.out.flushAll();
    EXPECT_EQ(rig.console.text, "open line\nall\nscreen\n\n");
    EXPECT_EQ(rig.log->bytes, "open line\r\nall\r\n\r\n");
    EXPECT_EQ(rig.summary->bytes, "all\r\nsummary\r\n");
}

TEST(Output, WithoutFilesOnlyTheScreenIsWritten) {
    OutputRig rig;
    rig.out.printToAll("all\r\n");
    // With no summary attached the text is dropped, and that doesn't count as a write failure.
    rig.out.writeSummaryOnly("lost\r\n");
    rig.out.flushOutputLog();
    rig.out.closeFiles();
    EXPECT_EQ(rig.console.text, "all\n");
    EXPECT_FALSE(rig.out.writeFailed());
}

TEST(Output, BannerBlockIsAnEmptyLineTheBannerAndAnEmptyLine) {
    OutputRig rig;
    rig.attachBoth();
    // The caller passes the banner without line ends; the CR LF pairs before and after it are
    // added by printBannerBlock(). The summary gets nothing although it is attached.
    rig.out.printBannerBlock("Salvor, version 5.5. ");
    rig.out.flushAll();
    EXPECT_EQ(rig.log->bytes, "\r\nSalvor, version 5.5. \r\n\r\n");
    EXPECT_EQ(rig.console.text, "\nSalvor, version 5.5. \n\n");
    EXPECT_EQ(rig.summary->bytes, "");
}

TEST(Output, ScreenShowsTheBytesOfTheCurrentCodePageAsUtf8) {
    struct GlyphCase {
        const char* name;
        int codePage;
        const char* bytes;
        const char* utf8;
    };
    // One Output for all cases: a change of code page must reach the screen.
    const GlyphCase cases[] = {
        {"e acute in 437", 437, "\x82", "\xC3\xA9"},
        {"dotless i in 850", 850, "\xD5", "\xC4\xB1"},
        {"box corner in 437 again", 437, "\xD5", "\xE2\x95\x92"},
    };
    OutputRig rig;
    rig.attachBoth();
    for (const GlyphCase& c : cases) {
        // codePageSupported() also makes the page the current one, so this is more than a check:
        // without the call the cases would not change page.
        ASSERT_TRUE(rig.codePages.codePageSupported(c.codePage)) << c.name;
        rig.console.text.clear();
        rig.out.printAndLog(std::string(c.bytes) + "\r\n");
        EXPECT_EQ(rig.console.text, std::string(c.utf8) + "\n") << c.name;
    }
    rig.out.flushAll();
    // The last two lines hold the same byte although the screen showed two different glyphs,
    // because files are not converted.
    EXPECT_EQ(rig.log->bytes, "\x82\r\n\xD5\r\n\xD5\r\n");
}

TEST(Output, ScreenConversionIsTheCodePageConversionForEveryByte) {
    // CR and LF are left out: the screen turns their pair into "\n".
    std::string everyByte;
    // b is an int because an unsigned char would wrap from 255 to 0 and the loop would never end.
    // The zero byte is among them, which a std::string built by push_back() can hold.
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n') everyByte.push_back(static_cast<char>(b));
    }
    OutputRig rig;
    for (const CodePageTable& table : CODE_PAGE_TABLES) {
        // The first entry of each table is its code page number.
        ASSERT_TRUE(rig.codePages.codePageSupported(table[0]));
        rig.console.text.clear();
        rig.out.printScreen(everyByte);
        EXPECT_EQ(rig.console.text, rig.codePages.toUtf8(everyByte)) << "code page " << table[0];
    }
}

// Plain text is looked at several bytes at a time: a byte that needs
// converting is found wherever it lies, next to plain ones.
TEST(Output, ABytePastPlainTextIsConvertedWhereverItLies) {
    const std::string specials[] = {"\x01", "\x1f", "\x7f", "\x80", "\xff", "%", "\r\n", "\n", "\r"};
    OutputRig rig;
    for (int codePage : {437, 864}) {  // 864 shows '%' as a glyph of its own
        ASSERT_TRUE(rig.codePages.codePageSupported(codePage));
        for (const std::string& special : specials) {
            // Places 0 to 20 put the special at the start, at the end and at every offset within a
            // step of 8 or 16 bytes. With at = 3 the text is aaa, the special and 17 blanks.
            for (size_t at = 0; at <= 20; ++at) {
                const std::string text = std::string(at, 'a') + special + std::string(20 - at, ' ');
                std::string expected = std::string(at, 'a');
                // Only the whole pair turns into one LF; a lone CR or LF goes through the ordinary
                // conversion.
                expected += special == "\r\n" ? std::string("\n") : rig.codePages.toUtf8(special);
                expected += std::string(20 - at, ' ');
                rig.console.text.clear();
                rig.out.printScreen(text);
                EXPECT_EQ(rig.console.text, expected) << "code page " << codePage << ", byte at " << at;
            }
        }
    }
}

TEST(Output, CrLfInsideATextEndsALineOnTheScreenAndStaysInTheFiles) {
    OutputRig rig;
    rig.attachBoth();
    // The text stops after "third" without a line end, so the next print goes on in the same line.
    rig.out.printToAll("first\r\nsecond\r\n\r\nthird");
    rig.out.printToAll(" goes on\r\n");
    rig.out.flushAll();
    EXPECT_EQ(rig.console.text, "first\nsecond\n\nthird goes on\n");
    EXPECT_EQ(rig.log->bytes, "first\r\nsecond\r\n\r\nthird goes on\r\n");
    EXPECT_EQ(rig.summary->bytes, rig.log->bytes);
}

TEST(Output, FileWritesAreGatheredIntoLargeWritesInOrder) {
    OutputRig rig;
    rig.attachBoth();
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        std::string line = "entry line " + std::to_string(i) + "\r\n";
        // This line has to land after the lines still waiting in the buffer and before those that
        // follow; writing it past the buffer without emptying that first would break the order.
        if (i == 7000) line = std::string(100 * 1024, 'x') + "\r\n";  // larger than any buffer
        rig.out.printAndLog(line);
        expected += line;
    }
    rig.out.flushAll();
    EXPECT_EQ(rig.log->bytes, expected);
    // The text comes to 451275 bytes, so 12 writes carry more than 37000 bytes each on average,
    // against some 18 bytes for a line.
    EXPECT_LE(rig.log->writes, 12) << "lines must not reach the file one by one";
}

TEST(Output, FlushOutputLogWritesAndSyncsTheOutputLogOnly) {
    OutputRig rig;
    rig.attachBoth();
    // This text waits for the summary as well, but flushOutputLog() neither flushes nor syncs that
    // file.
    rig.out.printToAll("progress\r\n");
    rig.out.flushOutputLog();
    EXPECT_EQ(rig.log->bytes, "progress\r\n");
    EXPECT_EQ(rig.log->flushes, 1);
    EXPECT_EQ(rig.log->syncs, 1);
    EXPECT_FALSE(rig.log->closed);
    EXPECT_EQ(rig.summary->flushes + rig.summary->syncs, 0);
}

// Each progress point writes the logs out; the fsync follows at most once
// per interval, and always when the files are closed. Between fsyncs the disk
// is asked to begin writing what was written out.
TEST(Output, ProgressPointsWriteOutEveryTimeAndSyncAtMostOnceASecond) {
    struct Point {
        int64_t at;           // milliseconds
        int syncsAfter;       // of the output log and the twin alike
        int writeBacksAfter;  // requests to begin writing, where no fsync was made
    };
    // A sync is due once 1000 ms have passed since the last one. The point at 1000 is exactly that
    // far from 0 and syncs, as does 2500 after 1000; 2600 is only 100 ms on and 9999 only 999 ms
    // after 9000, so both get a write-back request instead.
    const Point points[] = {{0, 1, 0},    {1, 1, 1},    {500, 1, 2},  {999, 1, 3},  {1000, 2, 3},
                            {1001, 2, 4}, {2500, 3, 4}, {2600, 3, 5}, {9000, 4, 5}, {9999, 4, 6}};
    OutputRig rig;
    // Time stands still within a point, so the intervals are exactly those of the table.
    rig.clock.step = 0;
    rig.attachBoth();
    rig.attachTwin();
    std::string expected;
    int n = 0;
    int syncsBefore = 0;
    for (const Point& p : points) {
        rig.clock.now = p.at;
        const std::string line = "Progress " + std::to_string(n) + "\r\n";
        rig.out.printAndLog(line);
        rig.out.writeTwin("{}\n");
        rig.out.flushOutputLog();
        ++n;
        expected += line;
        EXPECT_EQ(rig.log->bytes, expected) << "at " << p.at << " ms";
        EXPECT_EQ(rig.twin->bytes.size(), size_t(3 * n)) << "at " << p.at << " ms";
        EXPECT_EQ(rig.log->flushes, n) << "at " << p.at << " ms";
        EXPECT_EQ(rig.twin->flushes, n) << "at " << p.at << " ms";
        EXPECT_EQ(rig.log->syncs, p.syncsAfter) << "at " << p.at << " ms";
        EXPECT_EQ(rig.twin->syncs, p.syncsAfter) << "at " << p.at << " ms";
        EXPECT_EQ(rig.log->writeBacks, p.writeBacksAfter) << "at " << p.at << " ms";
        EXPECT_EQ(rig.twin->writeBacks, p.writeBacksAfter) << "at " << p.at << " ms";
        // A sync point makes no request, and bytesAtWriteBack is then still the size at an earlier
        // one, so the sizes are compared only where a request was made.
        if (p.writeBacksAfter > 0 && rig.log->syncs == syncsBefore) {
            EXPECT_EQ(rig.log->bytesAtWriteBack, rig.log->bytes.size()) << "asked after the write-out";
        }
        syncsBefore = rig.log->syncs;
    }
    EXPECT_EQ(rig.summary->syncs, 0);
    rig.out.printToAll("the end\r\n");
    rig.out.writeTwin("{}\n");
    rig.out.closeFiles();
    EXPECT_EQ(rig.log->syncs, 5) << "the end always syncs";
    EXPECT_EQ(rig.twin->syncs, 5) << "the end always syncs";
    EXPECT_EQ(rig.summary->syncs, 1);
    // Each file is asked to begin writing what it had before the first fsync
    // of the end waits; the rest goes with its own fsync.
    EXPECT_EQ(rig.log->writeBacks, 7);
    EXPECT_EQ(rig.twin->writeBacks, 7);
    EXPECT_EQ(rig.summary->writeBacks, 1);
    // Ten progress lines of 12 bytes had been written out when the request came, 120 of the 129
    // bytes; the 9 bytes of the last line were still in Output.
    EXPECT_EQ(rig.log->bytesAtWriteBack + std::string_view("the end\r\n").size(), rig.log->bytes.size());
}

// The files fail at their close in the order they are closed, however the
// disk was asked to write them before.
TEST(Output, FailuresAtTheEndAreReportedInTheOrderOfTheCloses) {
    OutputRig rig;
    rig.attachBoth();
    rig.attachTwin();
    rig.out.printToAll("line\r\n");
    rig.out.writeTwin("{}\n");
    // Each file fails at another step: the log at its sync, the summary at its write, the twin at
    // its close. Setting this after the prints is early enough, as their text is still held back.
    rig.log->failSync = true;
    rig.summary->capacity = 0;
    rig.twin->failClose = true;
    rig.out.closeFiles();
    EXPECT_EQ(rig.console.text, "line\nError writing salv.txt\nError writing sum.txt\nError writing salv.jsonl\n");
}

TEST(Output, TheTwinTakesOnlyItsRecordsAndIsFlushedWithTheOutputLog) {
    OutputRig rig;
    rig.attachBoth();
    rig.attachTwin();
    rig.out.printToAll("line\r\n");
    rig.out.writeTwin("{\"type\":\"header\"}\n");
    EXPECT_EQ(rig.twin->bytes, "") << "gathered until a flush";
    rig.out.flushOutputLog();
    EXPECT_EQ(rig.twin->bytes, "{\"type\":\"header\"}\n");
    EXPECT_EQ(rig.twin->syncs, 1);
    EXPECT_EQ(rig.log->bytes, "line\r\n");
    EXPECT_EQ(rig.console.text, "line\n") << "the screen never shows records";
    // A record written after the flush is gathered again and goes out with the close.
    rig.out.writeTwin("{}\n");
    rig.out.closeFiles();
    EXPECT_EQ(rig.twin->bytes, "{\"type\":\"header\"}\n{}\n");
    EXPECT_TRUE(rig.twin->closed);
    EXPECT_FALSE(rig.out.hasTwin());
}

TEST(Output, CloseFilesWritesOutSyncsAndLetsGo) {
    OutputRig rig;
    rig.attachBoth();
    rig.out.printToAll("all\r\n");
    rig.out.closeFiles();
    EXPECT_EQ(rig.log->bytes, "all\r\n");
    EXPECT_EQ(rig.summary->bytes, "all\r\n");
    EXPECT_TRUE(rig.log->closed && rig.summary->closed);
    EXPECT_EQ(rig.log->syncs + rig.summary->syncs, 2);
    EXPECT_FALSE(rig.out.hasOutputLog() || rig.out.hasSummary());
    // The old file must not grow from this print, since Output let go of it at the close.
    rig.out.printToAll("after\r\n");
    EXPECT_EQ(rig.log->bytes, "all\r\n");
}

TEST(Output, DestroyedOutputWritesWhatItHeld) {
    // Declared outside the block so that it outlives out. No flush or close is called in there, so
    // the text and the close must come from the destructor.
    auto log = std::make_shared<WrittenFile>();
    {
        CaptureConsole console;
        CodePages codePages;
        test::FakeClock clock;
        Output out(console, codePages, clock);
        out.attachOutputLog(std::make_unique<MemoryOutputFile>(log), "salv.txt");
        out.printAndLog("last words\r\n");
    }
    EXPECT_EQ(log->bytes, "last words\r\n");
    EXPECT_TRUE(log->closed);
}

TEST(Output, AFailedWriteIsReportedOnceAndMarksTheRun) {
    struct FailureCase {
        const char* name;
        // Runs once the files are attached and before act, which then has to do enough to bring
        // the failure out.
        std::function<void(OutputRig&)> breakFile;
        std::function<void(Output&)> act;
        const char* message;
    };
    const FailureCase cases[] = {
        {"output log runs out of room", [](OutputRig& r) { r.log->capacity = 10; },
         [](Output& o) {
             // These 21 bytes meet room for 10, but the print only gathers them; the flush after
             // it is what runs into the limit.
             o.printAndLog("more than ten bytes\r\n");
             o.flushAll();
         },
         "Error writing salv.txt\n"},
        {"output log fsync fails", [](OutputRig& r) { r.log->failSync = true; },
         [](Output& o) {
             o.printAndLog("line\r\n");
             o.flushOutputLog();
         },
         "Error writing salv.txt\n"},
        {"output log write-out fails", [](OutputRig& r) { r.log->failFlush = true; },
         [](Output& o) {
             o.printAndLog("line\r\n");
             o.flushOutputLog();
         },
         "Error writing salv.txt\n"},
        {"output log fsync put off and failing at the end",
         [](OutputRig& r) {
             r.clock.step = 0;
             r.out.flushOutputLog();  // the first sync, at once
             r.log->failSync = true;
         },
         [](Output& o) {
             o.printAndLog("line\r\n");
             // No time has passed since the first sync, so this flush writes the line out and puts
             // its sync off. The failure shows only when closeFiles() syncs.
             o.flushOutputLog();
             o.closeFiles();
         },
         "Error writing salv.txt\n"},
        {"twin fsync put off and failing a second later",
         [](OutputRig& r) {
             r.clock.step = 0;
             r.out.flushOutputLog();
             r.twin->failSync = true;
             // The next sync is due at this time, so the flush in act runs into the failure by
             // itself, with no close.
             r.clock.now = Output::SYNC_INTERVAL_MS;
         },
         [](Output& o) {
             o.writeTwin("{}\n");
             o.flushOutputLog();
         },
         "Error writing salv.jsonl\n"},
        {"summary runs out of room", [](OutputRig& r) { r.summary->capacity = 0; },
         [](Output& o) {
             o.printToAll("line\r\n");
             o.closeFiles();
         },
         "Error writing sum.txt\n"},
        {"summary close fails", [](OutputRig& r) { r.summary->failClose = true; },
         [](Output& o) { o.closeFiles(); }, "Error writing sum.txt\n"},
        {"twin runs out of room", [](OutputRig& r) { r.twin->capacity = 3; },
         [](Output& o) {
             // The record is 19 bytes long and the file has room for 3.
             o.writeTwin("{\"type\":\"section\"}\n");
             o.flushOutputLog();
         },
         "Error writing salv.jsonl\n"},
        {"twin fsync fails", [](OutputRig& r) { r.twin->failSync = true; },
         [](Output& o) {
             o.writeTwin("{}\n");
             o.flushOutputLog();
         },
         "Error writing salv.jsonl\n"},
    };
    for (const FailureCase& c : cases) {
        OutputRig rig;
        rig.attachBoth();
        rig.attachTwin();
        c.breakFile(rig);
        c.act(rig.out);
        EXPECT_TRUE(rig.out.writeFailed()) << c.name;
        // More prints, flushes and the close give the broken file further chances to complain, and
        // the count below is taken over all of them.
        for (int i = 0; i < 3; ++i) {
            rig.out.printToAll("still running\r\n");
            rig.out.flushOutputLog();
            rig.out.flushAll();
        }
        rig.out.closeFiles();
        EXPECT_EQ(countOf(rig.console.text, "Error writing"), 1u) << c.name << ": " << rig.console.text;
        // Together with the count above this means one message in all, and about the file that was
        // broken.
        EXPECT_EQ(countOf(rig.console.text, c.message), 1u) << c.name << ": " << rig.console.text;
    }
}

TEST(Output, SoundFilesLeaveTheRunUnmarked) {
    OutputRig rig;
    rig.attachBoth();
    // The counterpart to the failure cases: the same print, flush and close on sound files must
    // leave no mark and no message.
    rig.out.printToAll("line\r\n");
    rig.out.flushOutputLog();
    rig.out.closeFiles();
    EXPECT_FALSE(rig.out.writeFailed());
    EXPECT_EQ(rig.console.text, "line\n");
}

}  // namespace
}  // namespace salvor

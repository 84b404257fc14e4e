/*
 * Checks how LineReader cuts the bytes of an input file into lines. The tests feed it from memory
 * in pieces of chosen sizes, gather what next() hands out, and compare; overlong lines and a
 * failing read have tests of their own.
 */
#include "app/LineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MemoryLogFiles.h"

namespace salvor {
namespace {

std::vector<std::string> allLines(InputFile& file, size_t bufferBytes) {
    LineReader reader(file, bufferBytes);
    std::vector<std::string> lines;
    std::string line;
    // The guard ends the loop after 1000 lines, so a reader that never reports the end fails the
    // comparison and does not hang the test.
    for (int guard = 0; guard < 1000 && reader.next(line); ++guard) lines.push_back(line);
    return lines;
}

TEST(LineReader, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
    struct LinesCase {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const LinesCase cases[] = {
        {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF lines", "one\ntwo\n", {"one", "two"}},
        {"last line without LF", "one\r\ntwo", {"one", "two"}},
        {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"CR inside a line stays", "a\rb\r\n", {"a\rb"}},
        {"empty file", "", {}},
    };
    // Tiny pieces and buffers put line ends and CR LF pairs across refills.
    for (const LinesCase& c : cases) {
        for (size_t chunk : {size_t(1), size_t(3), size_t(4096)}) {
            for (size_t buffer : {size_t(1), size_t(4), size_t(65536)}) {
                test::TextInputFile file(c.text, chunk);
                EXPECT_EQ(allLines(file, buffer), c.lines) << c.name << ", chunk " << chunk << ", buffer " << buffer;
            }
        }
    }
}

TEST(LineReader, OverlongLineIsCutAndTheNextLineStillFound) {
    // The 100 bytes beyond the limit are dropped and do not come back as a line of their own, so
    // the result is two lines.
    std::string text = std::string(LineReader::MAX_LINE_BYTES + 100, 'x') + "\r\nnext\r\n";
    test::TextInputFile file(text, 1000);
    std::vector<std::string> lines = allLines(file, 512);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(LineReader::MAX_LINE_BYTES, 'x'));
    EXPECT_EQ(lines[1], "next");
}

TEST(LineReader, ReadErrorEndsTheLinesAndIsKnown) {
    class BrokenFile : public InputFile {
    public:
        // The first call delivers a full line and the start of a second, later calls fail. The
        // piece needs room for 10 bytes in out, hence the reader's buffer of 64.
        int64_t read(std::span<uint8_t> out) override {
            if (calls++ > 0) return -1;
            std::string piece = "whole\r\nhal";
            std::copy(piece.begin(), piece.end(), out.begin());
            return int64_t(piece.size());
        }
        bool readAt(int64_t, std::span<uint8_t>) override { return false; }
        int64_t size() const override { return 0; }
        int calls = 0;
    };
    BrokenFile file;
    LineReader reader(file, 64);
    std::string line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "whole");
    // After a read error the unfinished "hal" is not handed out, unlike a last line without LF at
    // a normal end of file. failed() tells the two kinds of end apart, and further calls keep
    // returning false.
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.next(line));
}

}  // namespace
}  // namespace salvor

/*
 * Puts a test's partition image behind an in-memory disk path and turns what the run writes into
 * lines a test can compare. The constructor copies the image, passes its numbers to the context
 * and attaches a log whose bytes stay readable here. Log and screen text are both cut by
 * splitLines, and expectLines then compares such lists.
 */
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace salvor::test {

EngineHarness::EngineHarness(const RawImageBuilder& image) {
    diskPath.image = image.bytes();
    image.applyTo(ctx.layout, ctx.disk);
    ctx.out.attachOutputLog(std::make_unique<MemoryOutputFile>(log), "SALV.TXT");
}

std::vector<std::string> EngineHarness::logLines() {
    // Lines still waiting in the output would otherwise be missing from log->bytes.
    ctx.out.flushAll();
    return splitLines(log->bytes, "\r\n");
}

std::vector<std::string> EngineHarness::screenLines() const { return splitLines(console.text, "\n"); }

std::vector<std::string> splitLines(const std::string& text, const std::string& sep) {
    std::vector<std::string> lines;
    size_t from = 0;
    // Text ending in sep leaves from at text.size(), so no empty last line appears; "a\n\nb" split
    // at "\n" gives "a", "" and "b".
    while (from < text.size()) {
        size_t end = text.find(sep, from);
        if (end == std::string::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + sep.size();
    }
    return lines;
}

void expectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                 const std::string& caseName) {
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; ++i) {
        EXPECT_EQ(actual[i], expected[i]) << caseName << " line " << i + 1;
    }
    for (size_t i = common; i < actual.size(); ++i) ADD_FAILURE() << caseName << " extra line " << i + 1 << ": [" << actual[i] << "]";
    for (size_t i = common; i < expected.size(); ++i) ADD_FAILURE() << caseName << " missing line " << i + 1 << ": [" << expected[i] << "]";
}

}  // namespace salvor::test

/*
 * Checks which progress reports reach a captured console as a fake clock is moved by hand, and how
 * sector counts become percent and megabytes, both rounded down.
 */
#include "app/LocateProgressLine.h"

#include <gtest/gtest.h>

#include "fat/CodePages.h"
#include "support/Fakes.h"

namespace salvor {
namespace {

struct ProgressRig {
    explicit ProgressRig(bool terminal) {
        // out is already built when this body runs. With step at 0, time moves only where a test
        // changes clock.now.
        console.terminal = terminal;
        clock.step = 0;
    }
    test::CaptureConsole console;
    test::FakeClock clock;
    CodePages codePages;
    Output out{console, codePages, clock};
};

constexpr int64_t TOTAL = 2048 * 1000;  // 1000 MB

TEST(LocateProgressLine, RewrittenInPlaceAFewTimesASecond) {
    ProgressRig rig(true);
    LocateProgressLine line(rig.out, rig.console, rig.clock);
    line.passed(2048 * 10, TOTAL);
    EXPECT_EQ(rig.console.text, "\rLocating: 1% (10 of 1000 MB)") << "the first report shows at once";
    rig.clock.now += LocateProgressLine::INTERVAL_MS - 1;
    line.passed(2048 * 20, TOTAL);
    EXPECT_EQ(rig.console.text, "\rLocating: 1% (10 of 1000 MB)") << "too soon";
    rig.clock.now += 1;
    line.passed(2048 * 505, TOTAL);
    EXPECT_EQ(rig.console.text, "\rLocating: 1% (10 of 1000 MB)\rLocating: 50% (505 of 1000 MB)");
    rig.console.text.clear();
    line.finish();
    // The thirty blanks cover exactly the thirty characters of the last text, and the second
    // return leaves the cursor at the start of the line.
    EXPECT_EQ(rig.console.text, "\r" + std::string(30, ' ') + "\r") << "cleared for what follows";
}

TEST(LocateProgressLine, NothingWhenTheScreenIsNoTerminal) {
    ProgressRig rig(false);
    LocateProgressLine line(rig.out, rig.console, rig.clock);
    for (int i = 0; i <= 10; ++i) {
        line.passed(TOTAL / 10 * i, TOTAL);
        rig.clock.now += 1000;
    }
    line.finish();
    EXPECT_EQ(rig.console.text, "");
}

TEST(LocateProgressText, PercentAndWholeMegabytes) {
    EXPECT_EQ(locateProgressText(0, 16065), "Locating: 0% (0 of 7 MB)");
    EXPECT_EQ(locateProgressText(16065, 16065), "Locating: 100% (7 of 7 MB)");
    // Sector counts this large need 64 bits, the more so times 100; 3 * 2^30 sectors / 2048 =
    // 1572864 MB.
    EXPECT_EQ(locateProgressText(int64_t(3) << 30, int64_t(4) << 30), "Locating: 75% (1572864 of 2097152 MB)");
}

}  // namespace
}  // namespace salvor

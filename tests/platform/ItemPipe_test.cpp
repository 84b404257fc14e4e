// The hand-over of items to a second thread: order, the reuse of slots, the
// wait for room and for the end, and the fallback when nothing is put.

#include "platform/ItemPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/FailIfHung.h"

namespace salvor {
namespace {

using test::FailIfHung;

struct Numbered {
    uint64_t number = 0;
    std::string text;
};

TEST(ItemPipe, HandlesEveryItemInOrderThroughARingSmallerThanTheStream) {
    FailIfHung watchdog("a put or drain", std::chrono::seconds(60));
    // The handler's results are read only after drain(), as the twin reads its text.
    std::vector<uint64_t> seen;
    std::string joined;
    ItemPipe<Numbered> pipe(3, [&](Numbered& item) {
        seen.push_back(item.number);
        joined += item.text;
    });
    std::string expected;
    for (uint64_t i = 0; i < 20000; ++i) {
        Numbered& slot = pipe.next();
        slot.number = i;
        slot.text.assign(i % 7 == 0 ? "a long text that does not fit a short string" : "x");
        expected += slot.text;
        pipe.put();
        if (i % 4999 == 0) {
            pipe.drain();
            ASSERT_EQ(seen.size(), i + 1) << "drain waits for every item put";
        }
    }
    pipe.drain();
    ASSERT_EQ(seen.size(), 20000u);
    for (uint64_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(joined, expected) << "a reused slot hands over its new text, never the old one";
}

TEST(ItemPipe, ItemsPutAfterTheThreadFellAsleepAreHandledAndTheEndWaitsForThem) {
    FailIfHung watchdog("a put after a sleep, or the end", std::chrono::seconds(60));
    std::vector<int> seen;
    {
        ItemPipe<int> pipe(8, [&](int& item) { seen.push_back(item); });
        pipe.drain();  // nothing put: no thread, nothing to wait for
        for (int burst = 0; burst < 3; ++burst) {
            pipe.next() = burst;
            pipe.put();
            // Long enough for the thread to give up looking and sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pipe.next() = 3;
        pipe.put();
    }  // the pipe's end waits for the last item
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

TEST(ItemPipe, ACallerWaitingForASlowHandlerSleepsRatherThanSpinning) {
    FailIfHung watchdog("a wait for a slow handler", std::chrono::seconds(60));
    // Each item keeps the handler 250 ms; the caller waits for room, then for
    // the end. Asleep, it costs the process next to no processor time (the
    // handler sleeps too); spinning or yielding, it costs the whole wait.
    constexpr auto HANDLING = std::chrono::milliseconds(250);
    std::vector<int> seen;
    ItemPipe<int> pipe(1, [&](int& item) {
        std::this_thread::sleep_for(HANDLING);
        seen.push_back(item);
    });
    const std::clock_t before = std::clock();
    const auto began = std::chrono::steady_clock::now();
    pipe.next() = 0;
    pipe.put();
    pipe.next() = 1;  // waits for room: the one slot is still being handled
    pipe.put();
    pipe.drain();
    const auto waited = std::chrono::steady_clock::now() - began;
    const double cpuMs = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
    ASSERT_EQ(seen, (std::vector<int>{0, 1}));
    ASSERT_GE(waited, 2 * HANDLING);
    EXPECT_LT(cpuMs, 100.0) << "processor time while waiting " << 2 * HANDLING.count() << " ms";
}

}  // namespace
}  // namespace salvor

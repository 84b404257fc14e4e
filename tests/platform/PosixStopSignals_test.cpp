#include "platform/PosixStopSignals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace salvor {
namespace {

// Each case runs in a child, as a second signal ends the process it reaches.
TEST(PosixStopSignals, ACaughtSignalRaisesTheFlagAndASecondEndsTheProgram) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PosixStopSignals stops;
            if (stops.stopRequested()) ::_exit(10);
            stops.catchSignals();
            ::raise(signal);
            if (!stops.stopRequested()) ::_exit(11);
            stops.catchSignals();  // already caught: the flag stays
            if (!stops.stopRequested()) ::_exit(12);
            ::raise(signal);
            ::_exit(13);  // not reached: the second one ends the program
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

TEST(PosixStopSignals, ReleasedTheSignalsDoWhatTheyDidBefore) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGTERM, SIG_IGN);
        {
            PosixStopSignals stops;
            stops.catchSignals();
            stops.release();
            stops.catchSignals();
        }  // released when it goes
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "ignored as before";
}

}  // namespace
}  // namespace salvor

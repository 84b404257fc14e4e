#pragma once
// SIGINT and SIGTERM caught with sigaction: the handler only raises a flag.

#include <signal.h>

#include "platform/Platform.h"

namespace salvor {

class PosixStopSignals : public StopSignals {
public:
    ~PosixStopSignals() override { release(); }
    void catchSignals() override;
    void release() override;
    bool stopRequested() const override;

private:
    bool caught_ = false;
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
};

}  // namespace salvor

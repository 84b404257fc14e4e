#pragma once
// The host's monotonic clock.

#include "platform/Platform.h"

namespace salvor {

class PosixClock : public Clock {
public:
    int64_t milliseconds() override;
};

}  // namespace salvor

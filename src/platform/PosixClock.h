#pragma once
#include "platform/Platform.h"

namespace salvor {

/// The host's monotonic clock.
class PosixClock : public Clock {
public:
    int64_t milliseconds() override;
};

}  // namespace salvor

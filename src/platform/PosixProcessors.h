#pragma once
// The processors the host lets this process run on (its affinity mask).

#include "platform/Platform.h"

namespace salvor {

class PosixProcessors : public Processors {
public:
    int usable() override;
};

}  // namespace salvor

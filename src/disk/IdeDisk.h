#pragma once
// Direct IDE access through the controller's ports.

#include "disk/SectorReads.h"

namespace salvor {

/// The IDE path of readSectors. Direct IDE access is not built yet: start-up
/// refuses IDE devices before any read, so this path only ever fails.
class IdePath : public SectorPath {
public:
    bool read(const DiskInfo&, int32_t, int, std::span<uint8_t>) override { return false; }
};

}  // namespace salvor

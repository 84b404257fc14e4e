#pragma once
// The measuring calls of the BIOS disk services (functions 08h, 41h, 48h),
// each a small function over the generic interrupt call.

#include <cstdint>

#include "platform/Platform.h"

namespace salvor {

/// Function 08h, decoded. The carry flag is passed on; the counts are taken
/// from the registers whatever it says.
struct BiosDriveParameters {
    bool failed = false;    // carry set
    int16_t cylinders = 0;  // ((CL AND C0h) × 4) + CH + 1
    int16_t heads = 0;      // DH + 1
    int16_t sectors = 0;    // CL AND 3Fh
    uint8_t driveCount = 0; // DL AND 3Fh
};
BiosDriveParameters getDriveParameters(BiosDiskService& bios, LowMemory& memory, uint8_t drive);

/// Function 41h: true when BX comes back as AA55h. The carry flag is not consulted.
bool extensionsPresent(BiosDiskService& bios, LowMemory& memory, uint8_t drive);

/// Function 48h, the fields the geometry takes; all 0 when the call filled nothing.
struct ExtendedDriveParameters {
    uint32_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectors = 0;
    uint32_t totalLow = 0;
    uint32_t totalHigh = 0;
};
ExtendedDriveParameters getExtendedParameters(BiosDiskService& bios, LowMemory& memory, uint8_t drive);

}  // namespace salvor

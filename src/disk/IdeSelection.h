#pragma once
// The IDE side of disk selection: may the device number be used here, and
// what geometry does its IDENTIFY data give, translated the way a BIOS
// translates a large disk.

#include <cstdint>
#include <string_view>

#include "base/LineSink.h"
#include "disk/DiskInfo.h"
#include "disk/IdeDisk.h"
#include "platform/Platform.h"

namespace salvor {

/// The disk check for an IDE device number (1 to 16). windowsText is empty
/// on a host without port protection; elsewhere SURVEYOR must be "expert".
/// highest: the number of IDE devices when the PCI channels were counted, 4
/// for the legacy devices, 0 when refused. Messages go to out.
bool checkIdeDisk(IdePath& ide, int16_t device, std::string_view windowsText, const Environment& env,
                  LineSink& out, int16_t& highest);

/// Fills disk from the device's IDENTIFY data; cylinders -1 when it does not
/// answer. Fields it does not compute keep their value; its id is set last.
void detectIdeGeometry(IdePath& ide, int16_t device, DiskInfo& disk);

/// The geometry, size and access method IDENTIFY data gives. A geometry of 0
/// heads or 0 sectors per track gives 0 cylinders, which the geometry check
/// refuses.
void applyIdentifyGeometry(const IdentifyData& identify, DiskInfo& disk);

}  // namespace salvor

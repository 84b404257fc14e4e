#pragma once
// The checks before anything is written: a run must not put its log files and
// copies onto the partition whose data it is saving. The host knows for sure
// whether the current directory lies there, so it is asked first; the serial
// check follows, as it would guess on DOS.

#include <string>

#include "disk/DiskInfo.h"
#include "partition/SerialCheck.h"

namespace salvor {

/// True when the file system of the current directory lies, in whole or in
/// part, on the examined partition: from its first sector to the last sector
/// of its last cluster, laid out on the examined disk's private geometry.
/// IDE devices are no host disks, so they are never found there.
bool currentDirectoryOnPartition(const SerialCheckInputs& inputs, const DiskInfo& examined,
                                 CurrentDriveService& drive);

/// Both checks, under the same conditions (NOSERIAL switches both off). Empty
/// when the run may go on, else the message that ends it (screen only,
/// status 1).
std::string checkExaminedPartition(const SerialCheckInputs& inputs, SerialCheckServices& services);

}  // namespace salvor

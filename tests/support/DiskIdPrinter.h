#pragma once
// Failure messages name a disk as the user would: "BIOS disk 2", "IDE device 5".

#include <ostream>

#include "disk/DiskId.h"

namespace salvor {

inline void PrintTo(const DiskId& disk, std::ostream* os) {
    if (disk.isBios()) *os << "BIOS disk " << disk.biosIndex();
    else if (disk.isIde()) *os << "IDE device " << disk.ideDevice();
    else *os << "no disk";
}

}  // namespace salvor

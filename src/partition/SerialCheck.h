#pragma once
// Refuses a run whose current drive is the partition under examination.

#include "partition/PartitionLayout.h"

namespace salvor {

/// True: go on. False: the examined partition carries the current drive's
/// serial number.
bool checkPartitionSerial(const PartitionLayout& layout);

}  // namespace salvor

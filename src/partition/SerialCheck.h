#pragma once
// Refuses a run whose current drive is the partition under examination.

namespace salvor {

struct RunContext;

/// True: go on. False: the examined partition carries the current drive's
/// serial number.
bool checkPartitionSerial(RunContext& ctx);

}  // namespace salvor

#include "partition/SerialCheck.h"

#include "app/RunContext.h"

namespace salvor {

bool checkPartitionSerial(RunContext&) {
    // The comparison of boot sector serials with the current drive's is not
    // built yet; until it is, no run is refused here.
    return true;
}

}  // namespace salvor

#include "partition/SerialCheck.h"

namespace salvor {

bool checkPartitionSerial(const PartitionLayout&) {
    // The comparison of boot sector serials with the current drive's is not
    // built yet; until it is, no run is refused here.
    return true;
}

}  // namespace salvor

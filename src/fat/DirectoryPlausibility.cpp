/*
 * Counts the whole 32-byte slots of a run as long-name, empty, good or bad and judges it by those
 * counts; an all-zero run passes, a run without a whole slot fails.
 */
#include "fat/DirectoryPlausibility.h"

#include "base/ByteOrder.h"
#include "base/ZeroBytes.h"
#include "fat/DirEntry.h"

namespace salvor {

bool looksLikeDirectory(std::span<const uint8_t> bytes, int32_t bound) {
    size_t slots = bytes.size() / SLOT_SIZE;
    size_t good = 0, bad = 0, empty = 0, longName = 0;
    for (size_t i = 0; i < slots; ++i) {
        const uint8_t* slot = bytes.data() + i * SLOT_SIZE;
        if (slot[SLOT_ATTR] == ATTR_LONG_NAME) {
            ++longName;
        } else if (slot[0] == DELETED_MARK || allZero(slot, SLOT_SIZE)) {
            ++empty;
        } else {
            int32_t cluster = slotFirstCluster(slot);
            int32_t size = int32_t(readLe32(slot, SLOT_SIZE_FIELD));
            bool plausible = cluster <= bound && cluster >= 0 && !(size > 0 && cluster == 0);
            ++(plausible ? good : bad);
        }
        // Four bad slots pass this test in a 512-byte sector, where 16 / 4 = 4, and the fifth
        // fails it.
        if (bad > slots / 4) return false;
    }
    if (good < bad) return false;
    return empty + good + longName > slots / 20;
}

}  // namespace salvor

// Slot decoding and the long-name accumulator over any run of 32-byte slots:
// every text form, the validity test and the gathered long names.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fat/CodePages.h"
#include "fat/DirEntry.h"
#include "fat/LongNameAccumulator.h"

namespace {

// The index below is a byte modulo 16, so this array must keep exactly 16 entries or the modulus
// must change with it.
const int CODE_PAGES[] = {437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869, 874};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace salvor;
    if (size < 3) return 0;
    static CodePages codePages;
    codePages.codePageSupported(CODE_PAGES[data[0] % 16]);
    // The low three bits pick 512 to 65536 bytes: data[1] = 3 gives 4096.
    const int32_t bytesPerCluster = 512 << (data[1] % 8);
    // The other five bits give a shift of at most 23, so the largest result, 255 << 23 =
    // 2139095040, still fits int32_t.
    const int32_t lastCluster = int32_t(data[2]) << (data[1] / 8 % 24);
    data += 3;
    size -= 3;

    LongNameAccumulator longName;
    // A tail shorter than one slot is left unread, so the fixed-size span does not reach past the
    // input.
    for (size_t at = 0; at + SLOT_SIZE <= size; at += SLOT_SIZE) {
        std::span<const uint8_t, SLOT_SIZE> slot(data + at, SLOT_SIZE);
        DirEntry entry = DirEntry::decode(slot);
        SlotClass kind = classifySlot(entry);
        if (kind == SlotClass::longNamePiece) {
            // Pieces only gather here; the accumulator outlives the loop pass, so the next slot
            // that is not a piece takes what came before it.
            longName.feed(slot);
            continue;
        }
        (void)ordinaryKind(entry);
        (void)isDotEntry(entry);
        (void)isDotDotEntry(entry);
        const int32_t first = firstCluster(entry);
        const int32_t clusters = expectedClusters(entry.size, bytesPerCluster);
        (void)entryIsInvalid(entry, clusters, first, lastCluster);
        (void)attributeText(entry.attr);
        (void)entryDateTexts(entry);
        (void)shortPathName(entry);
        (void)blankControls(entry.nameText());
        (void)isPrintable(entry.extText());
        (void)cutAtNul(entry.nameText());
        (void)blankNulAndFf(entry.extText());
        (void)codePages.toUtf8(entry.nameText());
        std::string taken = longName.take(slot, codePages);
        (void)LongNameAccumulator::copyForm(taken);
        std::string path = LongNameAccumulator::pathForm(taken);
        (void)isPrintable(path);
        (void)codePages.toUtf8(path);
    }
    return 0;
}

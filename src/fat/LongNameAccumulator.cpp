/*
 * Collects long-name pieces slot by slot and hands over the joined name when the short entry that
 * follows matches their checksum. Slots must be fed in disk order, where the last piece comes
 * first, so the joining walks the stored pieces backwards. Both ways of taking a name end with
 * clear(), which leaves nothing over for the next entry.
 */
#include "fat/LongNameAccumulator.h"

#include "fat/DirEntry.h"

namespace salvor {

namespace {

constexpr size_t PIECE_SIZE = 13;
constexpr int LONG_NAME_CHECKSUM = 13;
// Where the 13 UTF-16 units of a piece lie in its slot.
constexpr int UNIT_OFFSETS[PIECE_SIZE] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Without the cast a signed char holding 0xFF would compare as -1 and never match.
bool blankInPath(char c) { return c == ' ' || c == '\0' || static_cast<uint8_t>(c) == 0xFF; }

}  // namespace

void LongNameAccumulator::feed(std::span<const uint8_t, 32> slot) {
    // This test must precede the one below: 0xE5 also has bit 0x40 set, so a deleted piece would
    // otherwise restart the name and add its units.
    if (slot[0] == DELETED_MARK) {
        clear();
        return;
    }
    if (slot[0] & LONG_NAME_FIRST) clear();
    const uint8_t checksum = slot[LONG_NAME_CHECKSUM];
    if (units_.empty()) {
        checksum_ = checksum;
    } else if (checksum != checksum_) {
        // One odd piece spoils the name until clear(), even if later pieces agree again.
        checksumsAgree_ = false;
    }
    char16_t piece[PIECE_SIZE];
    for (size_t i = 0; i < PIECE_SIZE; ++i) piece[i] = char16_t(readLe16(slot.data(), UNIT_OFFSETS[i]));
    // Whole pieces alone are added, so the size stays a multiple of 13, which the joining loops
    // rely on.
    units_.append(piece, PIECE_SIZE);
}

bool LongNameAccumulator::namesEntry(std::span<const uint8_t, 32> entrySlot) const {
    // Most entries have no pieces before them: their checksum is not worth computing.
    return !units_.empty() && checksumsAgree_ && checksum_ == shortNameChecksum(entrySlot.data());
}

std::string LongNameAccumulator::take(std::span<const uint8_t, 32> entrySlot, const CodePages& codePages,
                                      std::u16string* units) {
    std::string joined;
    if (units) units->clear();
    if (namesEntry(entrySlot)) {
        joined.reserve(units_.size());
        // With 26 units this copies 13 to 25, then 0 to 12, and stops at end 0.
        for (size_t end = units_.size(); end >= PIECE_SIZE; end -= PIECE_SIZE) {
            for (size_t i = end - PIECE_SIZE; i < end; ++i) {
                joined.push_back(char(codePages.unicodeToCodePage(uint16_t(units_[i]))));
            }
            if (units) units->append(units_, end - PIECE_SIZE, PIECE_SIZE);
        }
    }
    clear();
    return joined;
}

void LongNameAccumulator::takeUnits(std::span<const uint8_t, 32> entrySlot, std::u16string& units) {
    units.clear();
    if (namesEntry(entrySlot)) {
        for (size_t end = units_.size(); end >= PIECE_SIZE; end -= PIECE_SIZE) {
            units.append(units_, end - PIECE_SIZE, PIECE_SIZE);
        }
    }
    clear();
}

void LongNameAccumulator::clear() {
    units_.clear();
    checksum_ = 0;
    checksumsAgree_ = true;
}

std::string LongNameAccumulator::copyForm(const std::string& taken) { return cutAtNul(taken); }

std::string LongNameAccumulator::pathForm(const std::string& taken) {
    size_t end = taken.size();
    while (end > 0 && blankInPath(taken[end - 1])) --end;
    return blankNulAndFf(std::string_view(taken).substr(0, end));
}

}  // namespace salvor

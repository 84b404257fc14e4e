#include "fat/LongNameAccumulator.h"

#include "fat/DirEntry.h"

namespace salvor {

namespace {

constexpr size_t PIECE_SIZE = 13;
constexpr int LONG_NAME_CHECKSUM = 13;
// Where the 13 UTF-16 units of a piece lie in its slot.
constexpr int UNIT_OFFSETS[PIECE_SIZE] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

}  // namespace

void LongNameAccumulator::feed(std::span<const uint8_t, 32> slot, const CodePages& codePages) {
    if (slot[0] == DELETED_MARK) {
        clear();
        return;
    }
    if (slot[0] & LONG_NAME_FIRST) clear();
    const uint8_t checksum = slot[LONG_NAME_CHECKSUM];
    if (text_.empty()) {
        checksum_ = checksum;
    } else if (checksum != checksum_) {
        checksumsAgree_ = false;
    }
    const std::array<uint8_t, PIECE_SIZE> piece = codePages.longNamePiece(slot);
    text_.append(piece.begin(), piece.end());
    for (int at : UNIT_OFFSETS) units_.push_back(char16_t(readLe16(slot.data(), at)));
}

std::string LongNameAccumulator::take(std::span<const uint8_t, 32> entrySlot, std::u16string* units) {
    std::string joined;
    if (units) units->clear();
    // Most entries have no pieces before them: their checksum is not worth computing.
    if (!text_.empty() && checksumsAgree_ && checksum_ == shortNameChecksum(entrySlot.data())) {
        joined.reserve(text_.size());
        for (size_t end = text_.size(); end >= PIECE_SIZE; end -= PIECE_SIZE) {
            joined.append(text_, end - PIECE_SIZE, PIECE_SIZE);
            if (units) units->append(units_, end - PIECE_SIZE, PIECE_SIZE);
        }
    }
    clear();
    return joined;
}

void LongNameAccumulator::clear() {
    text_.clear();
    units_.clear();
    checksum_ = 0;
    checksumsAgree_ = true;
}

std::string LongNameAccumulator::copyForm(const std::string& taken) { return cutAtNul(taken); }

std::string LongNameAccumulator::pathForm(const std::string& taken) {
    std::string text = blankNulAndFf(taken);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace salvor

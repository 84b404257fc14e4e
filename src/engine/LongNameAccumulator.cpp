/*
 * Stores long-name pieces in feed order and reverses them piece by piece on take, which suits
 * slots that hold the end of a name first.
 */
#include "engine/LongNameAccumulator.h"

#include <utility>

#include "engine/DirEntry.h"

namespace salvor {

namespace {

constexpr size_t PIECE_SIZE = 13;

}  // namespace

void LongNameAccumulator::feed(std::span<const uint8_t, 32> slot, const CodePages& codePages) {
    // A deleted long-name slot (0xE5) carries the bit as well and restarts too.
    if (slot[0] & LONG_NAME_FIRST) text_.clear();
    const std::array<uint8_t, PIECE_SIZE> piece = codePages.longNamePiece(slot);
    text_.append(piece.begin(), piece.end());
}

std::string LongNameAccumulator::take() {
    std::string joined;
    joined.reserve(text_.size());
    // With 26 bytes gathered, bytes 13 to 25 are appended first, then 0 to 12.
    for (size_t end = text_.size(); end >= PIECE_SIZE; end -= PIECE_SIZE) {
        joined.append(text_, end - PIECE_SIZE, PIECE_SIZE);
    }
    text_.clear();
    return joined;
}

std::string LongNameAccumulator::copyForm(const std::string& taken) { return cutAtNul(taken); }

std::string LongNameAccumulator::pathForm(const std::string& taken) {
    std::string text = blankNulAndFf(taken);
    // For all-blank text npos + 1 wraps to 0, so everything is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace salvor

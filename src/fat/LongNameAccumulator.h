#pragma once
// Gathers the pieces of a long name from its long-name slots.

#include <cstdint>
#include <span>
#include <string>

#include "fat/CodePages.h"

namespace salvor {

class LongNameAccumulator {
public:
    /// A slot with the 0x40 sequence bit restarts the name; the 13 units go in
    /// front of what has been gathered. A deleted piece (0xE5) empties the
    /// name and adds nothing: it never names a live entry.
    void feed(std::span<const uint8_t, 32> slot);
    /// The gathered name as code-page text (each unit converted on its own by codePages)
    /// when every piece carries the checksum of the short name in entrySlot
    /// (its 11 stored bytes), else empty: orphaned pieces are no entry's
    /// name. The name is emptied either way. units, when given, receives the
    /// name's own UTF-16 units in name order (all 13 of each piece, end mark
    /// and filler included), or nothing likewise.
    std::string take(std::span<const uint8_t, 32> entrySlot, const CodePages& codePages,
                     std::u16string* units = nullptr);
    /// take() for the units alone: the text is never made.
    void takeUnits(std::span<const uint8_t, 32> entrySlot, std::u16string& units);
    void clear();
    bool empty() const { return units_.empty(); }

    /// The copy form: up to the first NUL.
    static std::string copyForm(const std::string& taken);
    /// The path form: NUL and 0xFF blanked, trailing blanks removed.
    static std::string pathForm(const std::string& taken);

private:
    bool namesEntry(std::span<const uint8_t, 32> entrySlot) const;

    // The pieces' units in the order they were fed, 13 each; take() joins
    // them last piece first, so a long run of pieces costs no repeated moves.
    // Only a take() that asks for the text converts them: the search's twin
    // wants the units alone.
    std::u16string units_;
    uint8_t checksum_ = 0;        // of the first piece fed
    bool checksumsAgree_ = true;  // every later piece carried the same
};

}  // namespace salvor

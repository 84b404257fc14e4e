#pragma once
// Gathers the pieces of a long name from its long-name slots.

#include <cstdint>
#include <span>
#include <string>

#include "engine/CodePages.h"

namespace salvor {

class LongNameAccumulator {
public:
    /// A slot with the 0x40 sequence bit restarts the text; the 13 converted
    /// bytes go in front of what has been gathered.
    void feed(std::span<const uint8_t, 32> slot, const CodePages& codePages);
    /// The gathered text, which is emptied.
    std::string take();
    void clear() { text_.clear(); }
    bool empty() const { return text_.empty(); }

    /// The copy form: up to the first NUL.
    static std::string copyForm(const std::string& taken);
    /// The path form: NUL and 0xFF blanked, trailing blanks removed.
    static std::string pathForm(const std::string& taken);

private:
    // The pieces in the order they were fed, each 13 bytes; take() joins them
    // last piece first, so a long run of pieces costs no repeated moves.
    std::string text_;
};

}  // namespace salvor

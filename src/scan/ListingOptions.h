#pragma once
// What a listing shows and which of its files are taken: the same keywords
// for a search and for a copy run, read by the scan and the copy alike.

#include <cstdint>

namespace salvor {

struct ListingOptions {
    bool brief = false;    // BRIEF: the short line form
    bool errNum = false;   // ERRNUM: only wrong counts taken, as contiguous runs
    int32_t maxValue = 0;  // MAX: larger files are not copied; 0 for no bound
    int32_t minValue = 0;  // MIN: smaller files are not copied; 0 for no bound
    bool partial = false;  // PARTIAL: a file with unreadable sectors is copied whole, zeros in their place
};

}  // namespace salvor

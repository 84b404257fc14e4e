#pragma once
// The DOS way of finding a name on a case-sensitive host: an exact match
// first, else one that differs only in ASCII case.

#include <optional>
#include <string>
#include <vector>

namespace salvor {

inline bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

/// Of the names that equal name but for ASCII case, the smallest in byte
/// order, so the choice does not depend on the order of the directory.
inline std::optional<std::string> matchIgnoringCase(const std::vector<std::string>& names, const std::string& name) {
    std::optional<std::string> best;
    for (const std::string& candidate : names) {
        if (equalIgnoringAsciiCase(candidate, name) && (!best || candidate < *best)) best = candidate;
    }
    return best;
}

}  // namespace salvor

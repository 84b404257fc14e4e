/*
 * Builds entry lines from a 12-character name and numbers padded by right(), so file and directory
 * lines keep the same columns. The section builders give the lines that stand before the entries,
 * and operator+ joins such pieces into one expected listing.
 */
#pragma once
// Expected lines of the directory listing, assembled field by field from the
// column layout, for the engine tests.

#include <cstdint>
#include <string>
#include <vector>

namespace salvor::test {

// Packed as FAT does it: (2021 - 1980) * 512 + 3 * 32 + 15 = 21103.
constexpr uint16_t STAMP_DATE = 21103;  // 03-15-2021
// Seconds are stored halved: 10 * 2048 + 30 * 32 + 20 / 2 = 21450.
constexpr uint16_t STAMP_TIME = 21450;  // 10.30.20
inline const std::string STAMP = "03-15-2021  10.30.20";
inline const std::string NO_STAMP = "00-00-1980  00.00.00";
// 13 characters, as wide as the size column of 11 and the two blanks in fileLine, so the stamps
// line up.
inline const std::string DIR_FIELD = "      <DIR>  ";

inline std::string right(int64_t n, int width) {
    std::string digits = std::to_string(n);
    // size_t is unsigned, so the widths are compared before subtracting. A number wider than its
    // field is kept whole: right(1234, 3) gives "1234".
    return std::string(size_t(width) > digits.size() ? size_t(width) - digits.size() : 0, ' ') + digits;
}

/// name12 is the 8 name characters, a blank and the 3 extension characters.
inline std::string fileLine(const std::string& name12, int64_t size, int32_t cluster, int32_t count,
                            const std::string& stamp = STAMP) {
    return name12 + right(size, 11) + "  " + stamp + right(cluster, 8) + " " + right(count, 7);
}

inline std::string dirLine(const std::string& name12, int32_t cluster, int32_t count,
                           const std::string& stamp = STAMP) {
    return name12 + DIR_FIELD + stamp + right(cluster, 8) + " " + right(count, 7);
}

/// A directory line that ends after the first cluster field.
inline std::string dirLineShort(const std::string& name12, int32_t cluster, const std::string& stamp = STAMP) {
    return name12 + DIR_FIELD + stamp + right(cluster, 8);
}

inline std::string dotLine(int32_t cluster, int32_t count) { return dirLine(".           ", cluster, count, NO_STAMP); }
inline std::string dotDotRootLine() { return dirLineShort("..          ", 0, NO_STAMP); }

inline std::vector<std::string> rootSection(int32_t cluster = 1) {
    return {"", "Assumed root directory:", "Directory cluster:  " + std::to_string(cluster), "\\", "\\"};
}

inline std::vector<std::string> sectionHead(int32_t cluster, const std::string& shortPath,
                                            const std::string& longPath) {
    return {"", "Directory cluster:  " + std::to_string(cluster), shortPath, longPath};
}

inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace salvor::test

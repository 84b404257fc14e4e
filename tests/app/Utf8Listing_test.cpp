#include "app/Utf8Listing.h"

#include <gtest/gtest.h>

namespace salvor {
namespace {

TEST(Utf8Listing, OneTabSeparatedLinePerDirectorySortedByPathBytesThenCluster) {
    const std::vector<TwinDirectory> directories = {
        {40, true, 3, 0, "Zeta\\"},
        {7, true, 1, 2, "\\"},
        {300, false, 0, 0, "?000017\\Отчёты\\"},
        {9, true, 12, 1, "Ärger\\"},    // U+00C4 sorts after every ASCII name
        {8, true, 0, 0, "Zeta\\"},       // one path twice: the lower cluster first
        {11, true, 2, 0, "zeta\\"},      // lower case after upper case, as bytes go
        {21, true, 0, 0, "東京\\"},
        {22, true, 1, 0, "\xf0\x9f\x93\xb7 Fotos\\"},
        {5, true, 0, 0, ""},             // QAD: no path
    };
    EXPECT_EQ(utf8ListingText(directories),
              "5\tfull\t0\t0\t\n"
              "300\tlost\t0\t0\t?000017\\Отчёты\\\n"
              "8\tfull\t0\t0\tZeta\\\n"
              "40\tfull\t3\t0\tZeta\\\n"
              "7\tfull\t1\t2\t\\\n"  // "\\" comes after the capitals
              "11\tfull\t2\t0\tzeta\\\n"
              "9\tfull\t12\t1\tÄrger\\\n"
              "21\tfull\t0\t0\t東京\\\n"
              "22\tfull\t1\t0\t\xf0\x9f\x93\xb7 Fotos\\\n");
    EXPECT_EQ(utf8ListingText({}), "");
}

}  // namespace
}  // namespace salvor

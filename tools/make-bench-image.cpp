// Writes one of the search bench's disk images to a chosen path and prints
// its search numbers (cylinder, head, sector, FAT size, cluster KB, root) on
// one line. tools/compare-revisions.sh --bench builds it with g++ alone (the
// bench's image builders are headers) and keeps the images in a cache
// directory: both revisions it compares search the very same file, and the
// images (1.1 to 4.5 GiB) are made only once.
//
// The shapes are those of bench/search_bench.cpp's table, under its names.
//
// Usage: make-bench-image NAME PATH
//   NAME: classic, aged-4k, aged-32k, large-4g or large-fat

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AgedImage.h"
#include "BenchFat32Image.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s classic|aged-4k|aged-32k|large-4g|large-fat PATH\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1], path = argv[2];
    const int64_t GiB = int64_t(1) << 30;
    std::vector<std::string> numbers;
    if (name == "classic") {
        numbers = bench::makeImage(path);
    } else if (name == "aged-4k") {
        numbers = bench::makeAgedImage(path, {GiB + GiB / 8, 8, 3660, 13350, 0.85, 1});
    } else if (name == "aged-32k") {
        numbers = bench::makeAgedImage(path, {GiB + GiB / 8, 64, 3660, 13350, 0.85, 2});
    } else if (name == "large-4g") {
        numbers = bench::makeAgedImage(path, {4 * GiB, 8, 5000, 20000, 0.85, 3});
    } else if (name == "large-fat") {
        numbers = bench::makeAgedImage(path, {4 * GiB + GiB / 2, 1, 5000, 20000, 0.85, 4});
    } else {
        std::fprintf(stderr, "no bench image %s\n", name.c_str());
        return 2;
    }
    if (numbers.size() != 6) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        return 1;
    }
    std::printf("%s %s %s %s %s %s\n", numbers[0].c_str(), numbers[1].c_str(), numbers[2].c_str(),
                numbers[3].c_str(), numbers[4].c_str(), numbers[5].c_str());
    return 0;
}

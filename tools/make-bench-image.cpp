// Writes one of the search bench's disk images to a chosen path and prints
// its search numbers (cylinder, head, sector, FAT size, cluster KB, root) on
// one line. tools/compare-revisions.sh --bench builds it with g++ alone (the
// bench's image builders are headers) and keeps the images in a cache
// directory: both revisions it compares search the very same file, and the
// images (1.1 to 4.5 GiB) are made only once.
//
// The names and shapes are those of the search bench (bench/BenchShapes.h).
//
// Usage: make-bench-image NAME PATH
//   NAME: classic, aged-4k, aged-32k, large-4g, large-fat or sparse-16g

#include <cstdio>
#include <string>
#include <vector>

#include "BenchShapes.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::string names;
        for (const bench::BenchImage& image : bench::benchImages()) names += (names.empty() ? "" : "|") + image.name;
        std::fprintf(stderr, "usage: %s %s PATH\n", argv[0], names.c_str());
        return 2;
    }
    const std::string name = argv[1], path = argv[2];
    const bench::BenchImage* image = bench::findBenchImage(name);
    if (image == nullptr) {
        std::fprintf(stderr, "no bench image %s\n", name.c_str());
        return 2;
    }
    const std::vector<std::string> numbers = bench::makeBenchImage(*image, path);
    if (numbers.size() != 6) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        return 1;
    }
    std::printf("%s %s %s %s %s %s\n", numbers[0].c_str(), numbers[1].c_str(), numbers[2].c_str(),
                numbers[3].c_str(), numbers[4].c_str(), numbers[5].c_str());
    return 0;
}

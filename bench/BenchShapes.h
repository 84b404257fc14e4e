#pragma once
// The search bench's disk images: their names, where search_bench keeps them
// and their shapes. tools/make-bench-image.cpp takes them from here too, so
// that an image it makes under a name is the image search_bench measures.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AgedImage.h"
#include "BenchFat32Image.h"

namespace bench {

struct BenchImage {
    std::string name;
    std::string path;  // where search_bench makes and keeps it
    bool aged;         // made by makeAgedImage in shape; else the classic image of mtools
    AgedShape shape;
    int64_t fatBytes;  // above the memory bound: the FAT is kept whole
};

inline const std::vector<BenchImage>& benchImages() {
    constexpr int64_t MiB = int64_t(1) << 20, GiB = int64_t(1) << 30;
    static const std::vector<BenchImage> images = {
        {"classic", "/tmp/salvor-bench-fat32.img", false, {}, 0},
        {"aged-4k", "/tmp/salvor-bench-aged-4k.img", true, {GiB + GiB / 8, 8, 3660, 13350, 0.85, 1}, 0},
        {"aged-32k", "/tmp/salvor-bench-aged-32k.img", true, {GiB + GiB / 8, 64, 3660, 13350, 0.85, 2}, 0},
        {"large-4g", "/tmp/salvor-bench-large-4g.img", true, {4 * GiB, 8, 5000, 20000, 0.85, 3}, 0},
        {"large-fat", "/tmp/salvor-bench-large-fat.img", true, {4 * GiB + GiB / 2, 1, 5000, 20000, 0.85, 4}, 35 * MiB},
        {"sparse-16g", "/tmp/salvor-bench-sparse-16g.img", true, {16 * GiB, 1, 5000, 20000, 0.85, 5, true}, 126 * MiB},
    };
    return images;
}

/// The image of that name, or null.
inline const BenchImage* findBenchImage(std::string_view name) {
    for (const BenchImage& image : benchImages()) {
        if (image.name == name) return &image;
    }
    return nullptr;
}

/// Writes the image's shape to path: the search numbers (cylinder, head,
/// sector, FAT size, cluster KB, root), or nothing when it could not be made.
inline std::vector<std::string> makeBenchImage(const BenchImage& image, const std::string& path) {
    return image.aged ? makeAgedImage(path, image.shape) : makeImage(path);
}

}  // namespace bench

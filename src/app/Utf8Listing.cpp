#include "app/Utf8Listing.h"

#include <algorithm>
#include <tuple>

namespace salvor {

std::string utf8ListingText(std::vector<TwinDirectory> directories) {
    std::stable_sort(directories.begin(), directories.end(), [](const TwinDirectory& a, const TwinDirectory& b) {
        // A string compares its bytes as unsigned: every non-ASCII name sorts after the ASCII ones.
        return std::tie(a.path, a.cluster) < std::tie(b.path, b.cluster);
    });
    std::string text;
    for (const TwinDirectory& d : directories) {
        text += std::to_string(d.cluster) + '\t' + (d.fullPath ? "full" : "lost") + '\t' + std::to_string(d.files) +
                '\t' + std::to_string(d.subdirectories) + '\t' + d.path + '\n';
    }
    return text;
}

}  // namespace salvor

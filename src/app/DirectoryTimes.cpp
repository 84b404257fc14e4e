/*
 * Joins two things gathered during a copy run, stamps keyed by first cluster and restored paths
 * with their cluster, and writes the stamps in one final pass. Because apply does the matching, a
 * section may be noted before or after its directory is restored.
 */
#include "app/DirectoryTimes.h"

#include <algorithm>
#include <memory>
#include <set>

#include "copy/FileService.h"

namespace salvor {

void DirectoryTimes::noteSection(const SearchLogSection& section) {
    // try_emplace keeps the first stamp seen for a cluster; a later line naming it again changes
    // nothing.
    for (const NamedStamp& named : section.subdirectories) named_.try_emplace(named.cluster, named.stamp);
    if (section.dotStamp) dots_.try_emplace(section.cluster, *section.dotStamp);
}

void DirectoryTimes::restored(const std::vector<std::string>& names, int32_t cluster) {
    if (!names.empty()) restored_.emplace_back(names, cluster);
}

void DirectoryTimes::apply(FileService& files, DirectoryHandle& start) const {
    std::vector<std::pair<std::vector<std::string>, int32_t>> order;
    std::set<std::vector<std::string>> seen;
    for (const auto& directory : restored_) {
        if (seen.insert(directory.first).second) order.push_back(directory);
    }
    // Depth is the number of names, so {A, B} is stamped before {A}.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [names, cluster] : order) {
        auto named = named_.find(cluster);
        auto dot = dots_.find(cluster);
        const DosStamp* stamp = named != named_.end() ? &named->second : dot != dots_.end() ? &dot->second : nullptr;
        if (!stamp) continue;
        // Through the parents as they were entered, none made now.
        std::unique_ptr<DirectoryHandle> parent;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            parent = (parent ? *parent : start).openDirectory(names[i]);
            if (!parent) break;
        }
        // With one name parent stays null and start serves; with more, null means a parent did not
        // open.
        if (!parent && names.size() > 1) continue;
        files.setTimeStamp(parent ? *parent : start, names.back(), stamp->date, stamp->time);
    }
}

}  // namespace salvor

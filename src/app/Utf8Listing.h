#pragma once
// The listing for people and their tools: salv-list.txt, UTF-8 with LF line
// ends, one line per directory of the search log's twin, sorted by path, so
// that the clusters to copy can be read off with any pager or grep.

#include <string>
#include <vector>

#include "app/SearchTwinReader.h"

namespace salvor {

/// cluster TAB "full" or "lost" TAB files TAB subdirectories TAB exact path
/// LF per directory, in the order of the paths' bytes, then of the clusters.
std::string utf8ListingText(std::vector<TwinDirectory> directories);

}  // namespace salvor

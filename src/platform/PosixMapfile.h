#pragma once
// Reads the mapfile of a disk from the host. Only a regular file is read: a
// FIFO with no writer would hold the run before it has written anything.

#include <optional>
#include <string>

#include "platform/DdrescueMap.h"

namespace salvor {

struct MapfileLoad {
    std::optional<DdrescueMap> map;
    std::string problem;  // the message that ends the run; empty when map holds the map
};

/// "The file <path> not found.", "The file <path> is not a regular file." or
/// "Mapfile <path> line <n> not valid." when the map cannot be had.
MapfileLoad loadMapfile(const std::string& path);

}  // namespace salvor

#pragma once
// What the copy run takes from a search log's twin: its last header record,
// to tell that the twin belongs to the search log, and each section's exact
// long path and whether it is lost, to choose and name the target directories.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/JsonReader.h"
#include "partition/PartitionLayout.h"
#include "platform/Platform.h"

namespace salvor {

struct RunContext;

/// The fields a search log header gives back to a copy run.
struct HeaderLayoutFields {
    DiskId disk;
    std::string diskName;
    int32_t cylinder = 0, head = 0, sector = 0, fatSizeArg = 0, clusterKB = 0, root = 0;
    int32_t adjustFromArg = 0, adjustToArg = 0, adjustArg = 0, adjustClusters = 0;
    FatCopy fatCopy = FatCopy::preferSecond;
    bool fatFile = false, useXms = false, qad = false, strict = false, noStrict = false;
    bool adjustOn = false, adjustClustersOn = false;
    int16_t codePage = 0;
    bool operator==(const HeaderLayoutFields&) const = default;
};

/// Those fields of a layout read back from a search log header.
HeaderLayoutFields headerLayoutFields(const PartitionLayout& layout, int16_t codePage);

/// The fields a header record reads back into, as the search log's header
/// lines would; nothing when a field is missing or of the wrong kind.
std::optional<HeaderLayoutFields> twinHeaderFields(const JsonValue& header);

/// One section of the twin as the UTF-8 listing shows it.
struct TwinDirectory {
    int32_t cluster = 0;
    bool fullPath = true;
    int32_t files = 0;           // its file entries
    int32_t subdirectories = 0;  // its directory entries but "." and ".."
    std::string path;            // the exact long path; empty under QAD
    bool operator==(const TwinDirectory&) const = default;
};

/// A directory an entry names whose first cluster the search could not read.
struct TwinUnreadable {
    int32_t cluster = 0;
    std::string longPath;
    bool fullPath = false;
    bool notRescued = false;  // the mapfile marks its cluster; else a read failed
    bool operator==(const TwinUnreadable&) const = default;
};

struct SearchTwinContents {
    bool readable = true;
    std::optional<HeaderLayoutFields> header;  // of the last header record
    std::unordered_map<int32_t, std::string> longPaths;  // section cluster → exact long path, after it
    std::unordered_set<int32_t> lostClusters;  // the sections among those whose path does not reach the root
    std::vector<TwinDirectory> directories;    // after it, in twin order; only when asked for
    std::unordered_map<int32_t, int32_t> namedDirectories;  // listed through an entry: section → its parent
    std::vector<TwinUnreadable> unreadable;                  // after it
};

/// A used twin's sections: exact long path and lost mark, by section cluster,
/// and the parent of each section listed through the entry that names it;
/// the directories it names as unreadable.
struct TwinPaths {
    std::unordered_map<int32_t, std::string> longPaths;
    std::unordered_set<int32_t> lostClusters;
    std::unordered_map<int32_t, int32_t> namedDirectories;
    std::vector<TwinUnreadable> unreadable;
};

/// What a reading of the twin gathers beside the paths.
enum class TwinReading { paths, directories };

/// Reads a twin whole. A line that is not a record makes it unreadable,
/// except a last line cut short by a search that was killed. The entry
/// records are read only for the directories.
SearchTwinContents readSearchTwin(InputFile& file, TwinReading reading = TwinReading::paths);

/// Whether the twin beside the search log can be used, and what it holds.
enum class TwinState { missing, unreadable, foreign, used };
struct LoadedTwin {
    TwinState state = TwinState::missing;
    std::string name;  // the twin's program path, for messages
    SearchTwinContents contents;
};

/// The twin beside the search log: used when it reads and its last header
/// record agrees with the search log's header (foreign otherwise).
LoadedTwin loadSearchTwin(RunContext& ctx, TwinReading reading);

/// The exact long paths for the copy run: only with long names, a twin
/// beside the search log that reads and whose header agrees with the search
/// log's. An unreadable twin is named on the screen.
std::optional<TwinPaths> loadTwinPaths(RunContext& ctx);

}  // namespace salvor

#pragma once
// The copy run: the requested directory clusters, looked up in the search
// log, become directories under the start directory, filled by the engine in
// copy mode; with TREE their whole subtrees follow.

#include <cstdint>
#include <optional>
#include <string>

namespace salvor {

class DirectoryHandle;
struct RunContext;
struct TwinPaths;

/// The directory's path as the search log gives it (the long path line with
/// long names, else the short one); an empty text when the cluster has no
/// section; nothing when the search log could not be read. With a twin that
/// knows the cluster, its exact long path: found also where the code page
/// blanked every name away.
std::optional<std::string> findDirectoryPath(RunContext& ctx, int32_t cluster, const TwinPaths* twin = nullptr);

/// Copies every requested cluster in the order given and ends the run;
/// returns the exit status. SIGINT and SIGTERM end it as Esc does.
int runCopy(RunContext& ctx);

/// Where the word of a leftover removed goes: a search log that later runs
/// read (COPYFILES) keeps its lines as they are and gets none.
enum class LeftoverReport { screenAndLog, screenOnly };

/// Removes the unfinished copies a killed run left in dir, saying so for
/// each (where: dir as the run's messages name it, ending in "\" or empty),
/// and marks dir as in use by this run, which copies into it next.
void removeUnfinishedCopies(RunContext& ctx, DirectoryHandle& dir, const std::string& where,
                            LeftoverReport report = LeftoverReport::screenAndLog);

}  // namespace salvor

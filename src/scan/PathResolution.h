#pragma once
// The path of a directory found in the middle of the data area, found by
// climbing its ".." entries up to the root.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scan/ParentWalks.h"

namespace salvor {

struct EngineContext;

/// The path lines as written, and the long path from the names' own UTF-16
/// units as UTF-8 (the same components, "\" after each).
struct ResolvedPath {
    std::string shortLine;
    std::string longLine;
    std::string exactLongPath;
};

/// The components found during one scan: sibling directories share their
/// ancestors, so each ancestor is searched once per run of siblings.
class PathCache {
public:
    static constexpr int SLOTS = 20;

    /// walkBytes bounds the ways through parents kept for the next search (0: none).
    explicit PathCache(size_t walkBytes = ParentWalks::MAX_BYTES) : walks_(walkBytes) {}
    struct Slot {
        int32_t directory = 0;  // the directory searched; 0 never matches
        int32_t child = 0;      // the first cluster looked for in it
        int32_t parent = 0;     // the searched directory's own parent, -1 for the root
        std::string shortComponent;  // with "\" appended
        std::string longComponent;   // with "\" appended, or empty
        std::string exactComponent;  // UTF-8 from the name's own units, with "\"; kept only for a twin
    };

    /// The first of slots 1 to 20 that holds directory and child, or null.
    const Slot* find(int32_t directory, int32_t child) const;
    /// Writes the next slot, 1 to 20 and from 20 back to 1, so the oldest is
    /// replaced.
    void store(int32_t directory, int32_t parent, int32_t child, std::string_view shortComponent,
               std::string_view longComponent, std::string_view exactComponent = {});

    /// The chunk buffer of the parent searches: kept across paths, so that
    /// it is sized (and cleared) once per scan, not once per path.
    std::vector<uint8_t>& chunkBuffer() { return chunk_; }
    /// The ways through the parents searched so far.
    ParentWalks& walks() { return walks_; }

    /// A directory listed through the entry that names it: a path climbing
    /// through it takes its path as known, whatever its own ".." says.
    void know(int32_t directory, const ResolvedPath& path);
    const ResolvedPath* known(int32_t directory) const;

private:
    std::array<Slot, SLOTS> slots_{};  // slot n at index n - 1
    int position_ = 0;
    std::vector<uint8_t> chunk_;
    ParentWalks walks_;
    std::unordered_map<int32_t, ResolvedPath> known_;
};

/// Climbs from the directory at firstCluster, whose ".." holds dotDotCluster
/// (0: the root), to the root and returns true when the path reaches it; the
/// exact long path only with exactNames. Nothing is written.
bool climbPath(EngineContext& ctx, PathCache& cache, int32_t firstCluster, int32_t dotDotCluster, bool adjusted,
               ResolvedPath& resolved, bool exactNames);

/// climbPath, then its short and long path lines written. resolved, when
/// given, receives the paths with the exact long path.
bool resolvePath(EngineContext& ctx, PathCache& cache, int32_t firstCluster, int32_t dotDotCluster,
                 bool adjusted, ResolvedPath* resolved = nullptr);

}  // namespace salvor

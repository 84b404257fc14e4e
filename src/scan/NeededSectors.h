#pragma once
// The sectors a copy needs and does not have: those the disk's mapfile marks
// as not rescued, met in the directories it lists, in the whole chains of the
// files it could not copy in full, and in the FAT sectors those chains need.
// Kept as disk sectors (after the range shift), for a mapfile of what a
// rescue should retry.

#include <cstdint>
#include <memory>
#include <vector>

#include "partition/BadSectorList.h"
#include "scan/ClusterChunks.h"

namespace salvor {

struct EngineContext;

class NeededSectors {
public:
    void add(int32_t diskSector) { sectors_.insert(diskSector); }
    bool empty() const { return sectors_.runs().empty(); }
    std::vector<SectorRun> runs() const { return sectors_.runs(); }

    /// The reads that climb a path go through parents nobody chose: what they
    /// meet is not noted while a pause is held.
    class Pause {
    public:
        explicit Pause(NeededSectors* needed) : needed_(needed) {
            if (needed_) ++needed_->pauses_;
        }
        ~Pause() {
            if (needed_) --needed_->pauses_;
        }
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        NeededSectors* needed_;
    };
    bool paused() const { return pauses_ > 0; }

private:
    SectorRuns sectors_;
    int pauses_ = 0;
};

/// The copy's note of what it needs, while it runs with a mapfile: held by
/// the engine for that long.
struct NeededDuringCopy {
    NeededDuringCopy(EngineContext& engine, bool withMapfile);
    ~NeededDuringCopy();
    NeededDuringCopy(const NeededDuringCopy&) = delete;
    NeededDuringCopy& operator=(const NeededDuringCopy&) = delete;

    EngineContext& engine;
    std::unique_ptr<NeededSectors> sectors;  // null without a mapfile
};

/// The sector of the partition, when the copy notes what it needs and the
/// mapfile marks the sector as not rescued.
void noteIfUnrescued(EngineContext& ctx, int64_t sector);
/// A FAT look-up failed at the sector (of the first copy): the sectors of the
/// copies the FAT reads take that are not rescued.
void noteFatNeeds(EngineContext& ctx, int32_t fatSector);
/// The first bytes of count clusters from cluster, along the chain as rule
/// says, without reading them; the look-ups note the FAT sectors they miss.
void noteChainNeeds(EngineContext& ctx, int32_t cluster, int32_t count, int64_t bytes, NextClusterRule rule);
/// Every sector of a directory's chain (cluster 1: the FAT16 root area).
void noteDirectoryNeeds(EngineContext& ctx, int32_t cluster);

}  // namespace salvor

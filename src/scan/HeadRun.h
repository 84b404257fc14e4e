#pragma once
// The heads of the clusters that the scan looks at one after another, taken
// where one block of the host holds them: one look down through the read
// layers for a run of clusters, not a read each, which for small clusters
// costs more than the look at the head itself. The reads the run stands for
// are handed on (settled) before any other read, so everything below is left
// as those reads would have left it.

#include <cstdint>

#include "scan/EngineContext.h"

namespace salvor {

class HeadRun {
public:
    // A 64 KiB block holds 128 heads of 512-byte clusters: a longer run would
    // only lengthen each look.
    static constexpr int MOST_HEADS = 128;

    explicit HeadRun(EngineContext& ctx) : ctx_(ctx) {}

    /// Cluster c's first sector where it lies: from the run when c is its
    /// next head, else from a new run of up to last - c + 1 heads that the
    /// host holds from c on. Null when none holds it: the caller reads it.
    const uint8_t* head(int32_t c, int32_t last);
    /// Hands on the heads taken as the reads they stand for. Called before
    /// any other read, and at the end of the scan.
    void settle();

private:
    EngineContext& ctx_;
    int32_t firstCluster_ = 0;
    int count_ = 0;
    int taken_ = 0;
    const uint8_t* bytes_ = nullptr;
};

}  // namespace salvor

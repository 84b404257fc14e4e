#pragma once
// What a search counts while it lists the directories; the search summary and
// the twin's summary record print them.

#include <cstdint>

namespace salvor {

struct RunCounters {
    int32_t fdiskDamagedFiles = 0;
    int32_t fullPathDirs = 0;
    int32_t lostDirs = 0;
    int32_t damagedAreaFiles = 0;
    int32_t fullPathOkFiles = 0;
    int32_t fullPathLostFiles = 0;
    int32_t lostDirOkFiles = 0;
    int32_t lostDirLostFiles = 0;
    int32_t clusterAdjustedDirs = 0;
    int32_t partlyAdjustedDirs = 0;
    int32_t fullPathEntries = 0;
    int32_t fullPathClusters = 0;

    void reset() { *this = RunCounters(); }
};

}  // namespace salvor

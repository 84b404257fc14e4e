#include "locate/LocateEvidence.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/LocateDisk.h"
#include "support/RawImageBuilder.h"

namespace salvor {
namespace {

using test::LocateDisk;
using test::RawImageBuilder;
using test::shortSlot;

constexpr uint8_t ATTR_FILE = 0x20, ATTR_DIR = 0x10;

/// A FAT16 of 512-byte clusters, as locate would hand it over with the
/// sizes in open still to be chosen.
RawImageBuilder fat16() { return RawImageBuilder({false, 1, 8000, 512}); }

LayoutCandidate candidateOf(const RawImageBuilder& image, uint8_t open, Certainty certainty) {
    LayoutCandidate c;
    c.fatStart = image.fatStart();
    c.fatSectors = image.fatSectors();
    c.sectorsPerCluster = 1;
    c.dataStart = image.firstSectorOf(2);
    c.rootEntries = image.shape().rootEntries;
    c.openShifts = open;
    c.certainty = certainty;
    return c;
}

/// Text where a size puts no directory: slots whose cluster words point far
/// beyond the partition.
void fillWithText(RawImageBuilder& image, int32_t first, int32_t count) {
    std::vector<uint8_t> text(512);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t('A' + i % 23);
    for (int32_t c = first; c < first + count; ++c) image.putBytes(c, 0, text);
}

struct Case {
    const char* name;
    void (*build)(RawImageBuilder&, std::vector<DirectoryHeadRecord>&);
    uint8_t open;
    Certainty certainty;
    uint8_t left;
    bool decided;
};

const Case CASES[] = {
    {"a root file's chain of 6 clusters for 3000 bytes: 512-byte clusters",
     [](RawImageBuilder& image, std::vector<DirectoryHeadRecord>&) {
         image.putSlot(1, 0, shortSlot("ROOT    TXT", ATTR_FILE, 10, 3000));
         image.chainRun(10, 6);
     },
     ALL_CLUSTER_SHIFTS, Certainty::unconfirmed, 0x01, true},
    {"a chain of 3 clusters for 3000 bytes: 1 KB, whatever the FAT was made for",
     [](RawImageBuilder& image, std::vector<DirectoryHeadRecord>&) {
         image.putSlot(1, 0, shortSlot("ROOT    TXT", ATTR_FILE, 10, 3000));
         image.chainRun(10, 3);
     },
     ALL_CLUSTER_SHIFTS, Certainty::unconfirmed, 0x02, true},
    {"chains that loop, on themselves or further on, are no evidence; the file after them decides",
     [](RawImageBuilder& image, std::vector<DirectoryHeadRecord>&) {
         image.putSlot(1, 0, shortSlot("SELF    BIN", ATTR_FILE, 10, 4000000000u));
         image.setFat(10, 10);
         image.putSlot(1, 1, shortSlot("RING    BIN", ATTR_FILE, 20, 4000000000u));
         image.chain({20, 21, 22, 23, 24});
         image.setFat(24, 21);
         image.putSlot(1, 2, shortSlot("ROOT    TXT", ATTR_FILE, 40, 3000));
         image.chainRun(40, 3);
     },
     ALL_CLUSTER_SHIFTS, Certainty::unconfirmed, 0x02, true},
    {"files of one cluster fit every size: nothing decided",
     [](RawImageBuilder& image, std::vector<DirectoryHeadRecord>&) {
         image.putSlot(1, 0, shortSlot("TINY    TXT", ATTR_FILE, 10, 10));
         image.chainRun(10, 1);
     },
     ALL_CLUSTER_SHIFTS, Certainty::unconfirmed, ALL_CLUSTER_SHIFTS, false},
    {"a head at cluster 2 followed by text: the search rejects it at larger sizes",
     [](RawImageBuilder& image, std::vector<DirectoryHeadRecord>& heads) {
         image.putDotEntries(2, 0);
         image.chainRun(2, 1);
         fillWithText(image, 3, 40);
         heads.push_back({image.firstSectorOf(2), 2, 0});
     },
     0x07, Certainty::tied, 0x01, true},
    {"an empty head at cluster 2: each tied size stays open",
     [](RawImageBuilder& image, std::vector<DirectoryHeadRecord>& heads) {
         image.putDotEntries(2, 0);
         image.chainRun(2, 1);
         heads.push_back({image.firstSectorOf(2), 2, 0});
     },
     0x07, Certainty::tied, 0x07, false},
    {"a subdirectory the root names, a directory only where 512-byte clusters put it",
     [](RawImageBuilder& image, std::vector<DirectoryHeadRecord>&) {
         fillWithText(image, 2, 2600);
         image.fillCluster(20, 0);
         image.putSlot(1, 0, shortSlot("SUB        ", ATTR_DIR, 20));
         // No "." and "..": the pass saw no head here.
         image.putSlot(20, 0, shortSlot("FILE    TXT", ATTR_FILE, 30, 10));
         image.chainRun(20, 1);
         image.chainRun(30, 1);
     },
     ALL_CLUSTER_SHIFTS, Certainty::unconfirmed, 0x01, true},
};

TEST(WeighClusterSizes, ChainsAndDirectoriesRuleSizesOut) {
    for (const Case& c : CASES) {
        RawImageBuilder image = fat16();
        std::vector<DirectoryHeadRecord> heads;
        c.build(image, heads);
        LocateDisk disk(image.bytes());
        LayoutCandidate candidate = candidateOf(image, c.open, c.certainty);
        SizeVerdict verdict = weighClusterSizes(disk.reader, disk.disk, candidate, heads, disk.disk.totalSectors);
        EXPECT_EQ(int(verdict.shifts), int(c.left)) << c.name;
        EXPECT_EQ(verdict.decided, c.decided) << c.name;
    }
}

TEST(WeighClusterSizes, ASizeAlreadyKnownIsLeftAsItIs) {
    RawImageBuilder image = fat16();
    LocateDisk disk(image.bytes());
    LayoutCandidate candidate = candidateOf(image, 0, Certainty::confirmed);
    candidate.sectorsPerCluster = 4;
    disk.path.reads = 0;
    SizeVerdict verdict = weighClusterSizes(disk.reader, disk.disk, candidate, {}, disk.disk.totalSectors);
    EXPECT_EQ(int(verdict.shifts), 0x04);
    EXPECT_FALSE(verdict.decided);
    EXPECT_EQ(disk.path.reads, 0);
}

}  // namespace
}  // namespace salvor

// Images no file system would leave behind: the search must neither crash
// nor hang on them. It completes with its summary, or ends with a message.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"

namespace salvor::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Spoils a small FAT16 image in one way per case, runs a search on it and requires an end within
// the time limit, by exit status 0 or 1 and not by a signal. The cases form a table: a function
// that edits the image through Spoiler, and optionally a command line whose numbers do not fit the
// disk. A case gets a fresh image, so the damage does not add up. Random content comes from fixed
// seeds, which makes a failing case repeatable.
Bytes randomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

// Builds a 32-byte directory entry with the directory attribute at byte 11. The cluster number is
// split as FAT does it, high half at 20 and low half at 26: 0x00012345 puts 01 at byte 20, 45 at
// 26 and 23 at 27. The name must be 11 characters, padded with blanks and without a dot.
Bytes dirSlot(const std::string& name11, uint32_t cluster) {
    Bytes slot(32, 0);
    std::copy(name11.begin(), name11.end(), slot.begin());
    slot[11] = 0x10;
    slot[20] = uint8_t(cluster >> 16), slot[21] = uint8_t(cluster >> 24);
    slot[26] = uint8_t(cluster), slot[27] = uint8_t(cluster >> 8);
    return slot;
}

/// A small FAT16 partition with directories A, A/B and C and a file F.BIN
/// of three clusters, and the means to spoil it.
struct Spoiler {
    // Borrowed from the test, which must keep the image alive; the numbers below are the first
    // clusters of A, A/B, C and F.BIN.
    MkfsImage& image;
    uint32_t a = 0, b = 0, c = 0, f = 0;

    int64_t clusterOffset(uint32_t cluster) const { return image.layout().clusterSector(cluster) * IMAGE_SECTOR; }
    // Slots 0 and 1 of a subdirectory are its "." and ".." entries, so in an empty one the first
    // free index is 2.
    bool putSlot(uint32_t cluster, int index, const Bytes& slot) { return image.write(clusterOffset(cluster) + index * 32, slot); }
    bool putBytes(uint32_t cluster, const Bytes& bytes) { return image.write(clusterOffset(cluster), bytes); }
    // Gives false when the root has no such name, and then writes nothing.
    bool unlistFromRoot(const std::string& name11) {
        std::optional<int64_t> at = FatImageTree(image).slotOffset(1, name11);
        const uint8_t deleted[] = {0xE5};
        return at && image.write(*at, deleted);
    }
    // A and B list each other and name each other as parent.
    bool dotDotCycle(const std::string& nameOfA) {
        // B's ".." already names A, so two more entries close the ring: B lists A, and A's ".."
        // names B. The root entry goes first, which leaves no way from the root into the ring.
        return unlistFromRoot("A          ") && putSlot(b, 2, dirSlot(nameOfA, a)) && putSlot(a, 1, dirSlot("..         ", b));
    }
};

struct HostileCase {
    const char* name;
    std::function<bool(Spoiler&)> spoil;
    std::vector<std::string> words;  // empty: the image's true numbers
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        {"random bytes fill the data area",
         [](Spoiler& s) { return s.putBytes(2, randomBytes(4 << 20, 1)); },
         {}},
        {"random clusters begin like directories",
         [](Spoiler& s) {
             bool ok = true;
             for (uint32_t cl = 100; cl < 400 && ok; ++cl) {
                 Bytes bytes = randomBytes(2048, cl);
                 // The "." entry is true, naming the cluster it lies in. The parent is a random
                 // number from 0 to 65535, so it may lie far outside the partition; its two bytes
                 // are read before the ".." entry is copied over them.
                 Bytes dot = dirSlot(".          ", cl), dotDot = dirSlot("..         ", bytes[40] | bytes[41] << 8);
                 std::copy(dot.begin(), dot.end(), bytes.begin());
                 std::copy(dotDot.begin(), dotDot.end(), bytes.begin() + 32);
                 ok = s.putBytes(cl, bytes);
             }
             return ok;
         },
         {}},
        {"a directory chain loops onto itself", [](Spoiler& s) { return s.image.setFatEntry(s.a, s.a); }, {}},
        {"a directory chain loops through a second cluster",
         [](Spoiler& s) { return s.image.setFatEntry(s.c, 500) && s.image.setFatEntry(500, s.c); }, {}},
        {"a file chain loops", [](Spoiler& s) { return s.image.setFatEntry(s.f + 2, s.f); }, {}},
        {"the whole FAT is one ring of links",
         [](Spoiler& s) {
             const uint32_t clusters = s.image.layout().clusterCount();
             Bytes fat(size_t(s.image.layout().fatSectors) * 512, 0);
             // Cluster n links to n + 1 and the last one back to 2, so no chain has an end. The
             // second condition keeps the two-byte entry inside the FAT.
             for (uint32_t cl = 2; cl < clusters + 2 && 2 * cl + 1 < fat.size(); ++cl) {
                 uint32_t next = cl + 1 < clusters + 2 ? cl + 1 : 2;
                 fat[2 * cl] = uint8_t(next), fat[2 * cl + 1] = uint8_t(next >> 8);
             }
             const int64_t fatAt = s.image.layout().fatStart() * IMAGE_SECTOR;
             // Writes both copies of the FAT, which lie one right after the other, so that neither
             // still holds the true chains.
             return s.image.write(fatAt, fat) && s.image.write(fatAt + int64_t(fat.size()), fat);
         },
         {}},
        {"'..' entries form a cycle", [](Spoiler& s) { return s.dotDotCycle("A          "); }, {}},
        {"'..' entries form a cycle through unprintable names",
         [](Spoiler& s) { return s.dotDotCycle("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B"); }, {}},
        {"directory slots full of control bytes",
         [](Spoiler& s) {
             Bytes bytes(2048 - 64);
             // The values stay between 0 and 31. Since 7 and 32 have no common factor, a slot
             // contains each of them once, and i / 32 shifts the pattern by one from slot to slot:
             // byte 1 is 7, byte 33 is 8. The first 64 bytes, C's "." and "..", are left alone.
             for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 7 + i / 32) % 32);
             return s.image.write(s.clusterOffset(s.c) + 64, bytes);
         },
         {}},
        {"numbers put the FAT past the end of the disk", [](Spoiler&) { return true; },
         {"1", "1", "254", "2", "60000", "2", "512"}},
        {"a FAT too large for any disk", [](Spoiler&) { return true; }, {"1", "0", "1", "2", "999999999", "64", "512"}},
        {"a FAT too large for any disk, under a range shift", [](Spoiler&) { return true; },
         {"1", "0", "1", "2", "999999999", "64", "512", "FROM", "0", "TO", "1", "ADJUST", "1"}},
        {"a FAT too large for any disk, under a shift that reads nothing", [](Spoiler&) { return true; },
         {"1", "0", "1", "2", "999999999", "64", "512", "FROM", "-3", "TO", "-900000", "ADJUST", "-20000"}},
        {"a FAT32 root cluster past the end of the partition", [](Spoiler&) { return true; },
         {"1", "0", "1", "2", "300", "2", "999999999"}},
        {"a cylinder past the end of the disk", [](Spoiler&) { return true; }, {"1", "5", "1", "2", "32", "2", "512"}},
    };
    return cases;
}

TEST(HostileImages, SearchEndsInAnOrderlyWay) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        ScratchDirectory temp("salvor-hostile");
        std::string error;
        std::optional<MkfsImage> image = MkfsImage::create(temp / "hostile.img", MkfsRequest{16, 4, {2, 255, 63}, 63}, error);
        ASSERT_TRUE(image) << error;
        HostTree host(temp / "tree");
        // 5000 bytes need three clusters of 2048, which the looping file chain relies on when it
        // links f + 2 back to f.
        ASSERT_TRUE(host.file("F.BIN", std::string(5000, 'f'), "2020-01-01 00:00:00"));
        ASSERT_TRUE(image->mtools({"mmd", "::A", "::A/B", "::C"})) << image->error();
        ASSERT_TRUE(image->copyIn(host.pathOf("F.BIN"), "::")) << image->error();
        FatImageTree reader(*image);
        std::vector<ImageDirectory> tree = reader.walk();
        // The clusters are read from the intact image; after spoiling, the names may no longer be
        // found.
        Spoiler spoiler{*image, reader.find(tree, "A")->cluster(), reader.find(tree, "A/B")->cluster(),
                        reader.find(tree, "C")->cluster(), reader.find(tree, "F.BIN")->cluster()};
        ASSERT_TRUE(c.spoil(spoiler));
        ASSERT_TRUE(image->damage());

        ScratchDirectory work("salvor-run");
        auto started = std::chrono::steady_clock::now();
        ChildOptions options;
        // Turns an endless loop into a failure instead of a test that hangs.
        options.timeout = std::chrono::seconds(60);
        SalvorRun run = c.words.empty() ? runSalvorSearch(*image, work.path(), 437, {}, options)
                                        : runSalvor(*image, work.path(), [&] {
                                              // The table is const and shared, so the words are
                                              // copied before the log's name is added as the last
                                              // argument.
                                              std::vector<std::string> words = c.words;
                                              words.push_back("salv.txt");
                                              return words;
                                          }(), options);
        EXPECT_FALSE(run.child.timedOut);
        // Printed for passing cases too, so that one creeping towards the time limit can be
        // noticed.
        std::printf("  %-55s %6lld ms, status %d\n", c.name, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count(), run.child.exitStatus);
        EXPECT_EQ(run.child.signal, 0);
        // Both endings are orderly, but both must explain themselves: status 0 needs the closing
        // line in the log, status 1 some output. The message is cut to 2000 characters because a
        // hostile image can produce a very long listing.
        ASSERT_TRUE(run.child.exitStatus == 0 || run.child.exitStatus == 1) << run.child.output.substr(0, 2000);
        if (run.child.exitStatus == 0) {
            ASSERT_TRUE(run.searchLog);
            EXPECT_NE(run.searchLog->find("\r\nFinished.\r\n"), std::string::npos);
        } else {
            EXPECT_FALSE(run.child.output.empty());
        }
    }
}

}  // namespace
}  // namespace salvor::test

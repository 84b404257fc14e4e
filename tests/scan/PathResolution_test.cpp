#include "scan/PathResolution.h"

#include <gtest/gtest.h>

#include <functional>

#include "partition/PartitionLayout.h"
#include "platform/DdrescueMap.h"
#include "support/EngineHarness.h"
#include "support/ListingLines.h"

namespace salvor {
namespace {

using namespace test;

Slot directory(std::string_view name11, uint32_t cluster) { return shortSlot(name11, 0x10, cluster); }

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

struct PathCase {
    const char* name;
    std::function<void(RawImageBuilder&)> disk;
    std::function<void(PartitionLayout&)> options;
    int32_t first;    // the directory resolved
    int32_t dotDot;   // its ".." value
    std::string shortPath, longPath;
    bool fullPath;
};

void runCases(const std::vector<PathCase>& cases, const ImageShape& shape = {}) {
    for (const auto& c : cases) {
        RawImageBuilder image(shape);
        c.disk(image);
        EngineHarness h(image);
        if (c.options) c.options(h.ctx.layout);
        PathCache cache;
        EXPECT_EQ(resolvePath(h.ctx.engine, cache, c.first, c.dotDot, false), c.fullPath) << c.name;
        expectLines(h.logLines(), {c.shortPath, c.longPath}, c.name);
    }
}

TEST(ResolvePath, FirstLevelDirectories) {
    runCases({
        {"short and long name",
         [](auto& i) {
             std::vector<Slot> root = longNameSlots("Documents", "DOCS       ");
             root.push_back(directory("DOCS       ", 10));
             i.putSlots(1, 0, root);
         },
         nullptr, 10, 0, "DOCS\\", "Documents\\", true},
        {"no long name: the long path is the short one", [](auto& i) { i.putSlot(1, 0, directory("DOCS       ", 10)); },
         nullptr, 10, 0, "DOCS\\", "DOCS\\", true},
        {"name with extension", [](auto& i) { i.putSlot(1, 0, directory("README  TXT", 10)); }, nullptr, 10, 0,
         "README.TXT\\", "README.TXT\\", true},
        {"unprintable long name leaves the long component empty",
         [](auto& i) {
             std::vector<Slot> root = longNameSlots("Bad\x01name", "BADNAME    ");
             root.push_back(directory("BADNAME    ", 10));
             i.putSlots(1, 0, root);
         },
         nullptr, 10, 0, "BADNAME\\", "", true},
        {"unprintable short name adds nothing", [](auto& i) { i.putSlot(1, 0, directory("\x01" "BAD       ", 10)); },
         nullptr, 10, 0, "", "", true},
        {"a deleted entry is no match", [](auto& i) { i.putSlot(1, 0, deletedSlot(directory("DOCS       ", 10))); },
         nullptr, 10, 0, "?000010\\", "?000010\\", false},
        {"unresolved cluster keeps its last six digits", [](auto&) {}, nullptr, 1234567, 0, "?234567\\",
         "?234567\\", false},
    });
}

TEST(ResolvePath, DeeperLevels) {
    runCases({
        {"two levels",
         [](auto& i) {
             i.putSlot(1, 0, directory("A          ", 20));
             i.putDotEntries(20, 0);
             i.putSlot(20, 2, directory("B          ", 30));
             i.chain({20});
         },
         nullptr, 30, 20, "A\\B\\", "A\\B\\", true},
        {"parent that no longer lists the child",
         [](auto& i) {
             i.putDotEntries(20, 0);
             i.chain({20});
         },
         nullptr, 30, 20, "?000030\\", "?000030\\", false},
        {"grandparent that no longer lists the parent",
         [](auto& i) {
             i.putDotEntries(20, 40);
             i.putSlot(20, 2, directory("B          ", 30));
             i.putDotEntries(40, 0);
             i.chain({20});
             i.chain({40});
         },
         nullptr, 30, 20, "?000020\\B\\", "?000020\\B\\", false},
        {"parent that is no directory",
         [](auto& i) {
             for (int k = 0; k < 128; ++k) i.putSlot(20, k, garbageSlot(uint8_t(k)));
             i.chain({20});
         },
         nullptr, 30, 20, "?000030\\", "?000030\\", false},
        {"parent beyond the last cluster", [](auto&) {}, nullptr, 30, 900, "?000030\\", "?000030\\", false},
    });
}

TEST(ResolvePath, AParentsChainEndsAtTheHeadOfAnotherDirectory) {
    // A's FAT entry leads into B, whose slots name C: C is B's, not A's.
    auto disk = [](int32_t dotOfB) {
        return [dotOfB](RawImageBuilder& i) {
            i.putSlot(1, 0, directory("A          ", 20));
            i.putDotEntries(20, 0);
            i.putSlot(30, 0, directory(".          ", uint32_t(dotOfB)));
            i.putSlot(30, 1, directory("..         ", 0));
            i.putSlot(30, 2, directory("C          ", 40));
            i.chain({20, 30});
        };
    };
    runCases({
        {"the head ends the walk", disk(30), nullptr, 40, 20, "?000040\\", "?000040\\", false},
        {"a \".\" naming another cluster heads nothing: the walk goes on", disk(31), nullptr, 40, 20, "A\\C\\",
         "A\\C\\", true},
        {"an entry found before the head still counts",
         [&](RawImageBuilder& i) {
             disk(30)(i);
             i.putSlot(20, 2, directory("C          ", 40));
         },
         nullptr, 40, 20, "A\\C\\", "A\\C\\", true},
    });
}

TEST(ResolvePath, LongNameStraddlingTwoClustersOfTheParent) {
    runCases({{"straddling long name",
               [](auto& i) {
                   i.putSlot(1, 0, directory("STRADDLE   ", 10));
                   i.putDotEntries(10, 0);
                   std::vector<Slot> pieces = longNameSlots("Straddling subdirectory name", "STRADD~1   ");
                   ASSERT_EQ(pieces.size(), 3u);
                   i.putSlots(10, 126, std::span<const Slot>(pieces).first(2));
                   i.putSlot(11, 0, pieces[2]);
                   i.putSlot(11, 1, directory("STRADD~1   ", 20));
                   i.chain({10, 11});
               },
               nullptr, 20, 10, "STRADDLE\\STRADD~1\\", "STRADDLE\\Straddling subdirectory name\\", true}});
}

TEST(ResolvePath, Fat32DotDotHoldingTheRootCluster) {
    ImageShape shape;
    shape.fat32 = true;
    shape.rootCluster = 2;
    auto disk = [](RawImageBuilder& i) { i.putSlot(2, 0, directory("SUB        ", 5)); };
    runCases({{"\"..\" of 0 leads to the root", disk, nullptr, 5, 0, "SUB\\", "SUB\\", true},
              // The root has no ".." slot, so searched as an ordinary directory it is unresolved.
              {"\"..\" naming the root cluster", disk, nullptr, 5, 2, "?000005\\", "?000005\\", false}},
             shape);
}

TEST(ResolvePath, WithoutFatAParentIsFollowedThroughTwentyClusters) {
    auto parentWithChildIn = [](int32_t cluster) {
        return [cluster](RawImageBuilder& i) {
            i.putSlot(1, 0, directory("PARENT     ", 10));
            i.putDotEntries(10, 0);
            i.putSlot(cluster, 2, directory("CHILD      ", 50));
        };
    };
    auto noFat = [](PartitionLayout& l) {
        l.options.fatCopy = FatCopy::none;
    };
    runCases({{"child in the 20th cluster", parentWithChildIn(29), noFat, 50, 10, "PARENT\\CHILD\\", "PARENT\\CHILD\\",
               true},
              {"child in the 21st cluster", parentWithChildIn(30), noFat, 50, 10, "?000050\\", "?000050\\", false}});
}

TEST(ResolvePath, CyclesAndLoopsAreBounded) {
    // The ".." slot of each directory names the other one; a dot entry names
    // no child, so the climb ends unresolved at once instead of adding "..\".
    auto dotDotCycle = [](RawImageBuilder& i) {
        i.putDotEntries(10, 11);
        i.putDotEntries(11, 10);
        i.chain({10});
        i.chain({11});
    };
    // The search needs only slot 1 to be "..": here slot 0 matches first,
    // with a name that adds nothing to the path.
    auto unprintableCycle = [](RawImageBuilder& i) {
        i.putSlot(10, 0, directory("\x01" "B         ", 11));
        i.putSlot(10, 1, dotDotSlot(11));
        i.putSlot(11, 0, directory("\x01" "A         ", 10));
        i.putSlot(11, 1, dotDotSlot(10));
        i.chain({10});
        i.chain({11});
    };
    runCases({
        {"\"..\" cycle", dotDotCycle, nullptr, 10, 11, "?000010\\", "?000010\\", false},
        {"cycle of unprintable names stops after 128 levels", unprintableCycle, nullptr, 10, 11, "?000010\\",
         "?000010\\", false},
        {"parent chain that loops without the child",
         [](auto& i) {
             i.putDotEntries(10, 0);
             i.setFat(10, 11);
             i.setFat(11, 10);
         },
         nullptr, 20, 10, "?000020\\", "?000020\\", false},
    });
}

TEST(ResolvePath, ALevelPastTheLengthLimitStillReadsItsParent) {
    // Directory k names k - 1 "ABCDEFGH" and has k + 1 as its parent: 15
    // levels make 135 characters, so the 16th level cannot add a name, yet
    // its parent is searched and the sector that fails there is recorded.
    RawImageBuilder image;
    for (int32_t k = 11; k <= 26; ++k) {
        image.putDotEntries(k, k + 1);
        image.putSlot(k, 2, directory("ABCDEFGH   ", uint32_t(k - 1)));
        image.chain({k});
    }
    const int32_t unreadable = image.firstSectorOf(26);
    EngineHarness h(image);
    h.diskPath.failing.insert(unreadable);
    PathCache cache;
    EXPECT_FALSE(resolvePath(h.ctx.engine, cache, 10, 11, false));
    const std::string path = "?000025\\" + repeat("ABCDEFGH\\", 15);
    expectLines(h.logLines(), {path, path});
    EXPECT_TRUE(h.ctx.badSectors.contains(unreadable));
}

TEST(ResolvePath, AdjustedMatchTakesPrecedenceOverADirectOne) {
    // ADJUSTCLUSTERS 0 with a 4-cluster root area: stored cluster 14 is cluster 10.
    runCases({{"adjusted match after a direct one",
               [](auto& i) {
                   i.putSlot(1, 0, directory("OLD        ", 10));
                   i.putSlot(1, 1, directory("NEW        ", 14));
               },
               [](PartitionLayout& l) { l.options.adjustClustersOn = true; }, 10, 0, "NEW\\", "NEW\\", true},
              {"direct match alone", [](auto& i) { i.putSlot(1, 0, directory("OLD        ", 10)); },
               [](PartitionLayout& l) { l.options.adjustClustersOn = true; }, 10, 0, "OLD\\", "OLD\\", true}});
}

// Six parents of three clusters each, their chains in FAT sectors of their
// own, their children spread over all three clusters and searched for in
// turn, so that no cache holds a parent from one search to the next: a long
// name straddles two clusters, a file shares a child's cluster, a deleted
// entry names one, and a child is named twice (14 is 10 under
// ADJUSTCLUSTERS 0, as below).
int32_t parentCluster(int parent) { return 20 + parent * 260; }

RawImageBuilder siblingsImage(std::vector<std::pair<int32_t, int32_t>>& searches) {
    RawImageBuilder image(ImageShape{.clusters = 1700});
    std::vector<Slot> root;
    for (int parent = 0; parent < 6; ++parent) {
        const int32_t first = parentCluster(parent);
        const std::string shortName = "PARENT" + std::to_string(parent) + "    ";
        for (const Slot& slot : longNameSlots("Parent number " + std::to_string(parent), shortName)) root.push_back(slot);
        root.push_back(directory(shortName, uint32_t(first)));
        image.chain({first, first + 1, first + 2});
        image.putDotEntries(first, 0);
        for (int k = 0; k < 15; ++k) {
            const int32_t child = 100 + parent * 20 + k;
            const int32_t cluster = first + k % 3;
            const int index = k % 3 == 0 ? 2 + k : (k % 3 == 1 ? 100 + k * 2 : 30 + k * 3);
            const std::string name11 = "CHILD" + std::to_string(k) + (k < 10 ? "     " : "    ");
            std::vector<Slot> slots = longNameSlots("Child " + std::to_string(k) + " of parent " + std::to_string(parent), name11);
            slots.push_back(directory(name11, uint32_t(child)));
            image.putSlots(cluster, index, slots);
            searches.push_back({child, first});
        }
        // Pieces at the end of the second cluster, their entry at the head of the third.
        std::vector<Slot> straddling = longNameSlots("A name across two clusters of its parent", "ACROSS     ");
        image.putSlots(first + 1, 128 - int(straddling.size()), straddling);
        image.putSlot(first + 2, 0, directory("ACROSS     ", uint32_t(230 + parent)));
        searches.push_back({230 + parent, first});
    }
    image.putSlots(1, 0, root);
    image.putSlot(parentCluster(0), 40, shortSlot("SHARED  TXT", 0x20, 101));
    image.putSlot(parentCluster(1), 41, deletedSlot(directory("GONE       ", 122)));
    image.putSlot(parentCluster(2), 42, directory("OLDNAME    ", 10));
    image.putSlot(parentCluster(2), 43, directory("NEWNAME    ", 14));
    searches.push_back({10, parentCluster(2)});
    searches.push_back({14, parentCluster(2)});
    searches.push_back({250, parentCluster(3)});  // named by no parent
    // Interleaved: the children of one parent are searched for between those of the others.
    std::vector<std::pair<int32_t, int32_t>> interleaved;
    for (size_t k = 0; k < searches.size(); k += 7) interleaved.push_back(searches[k]);
    for (size_t k = 0; k < searches.size(); ++k) {
        if (k % 7 != 0) interleaved.push_back(searches[k]);
    }
    searches = interleaved;
    return image;
}

// Searches that replay the way through a parent give what searches that read
// it give, call by call: the paths, the failed sectors and their count, and
// the FAT sector asked for last (later look-ups depend on it).
TEST(ResolvePath, AParentReadOnceAnswersAsAParentReadForEveryChild) {
    enum class Failure { none, atTheDisk, byTheMapfile };
    struct Variant {
        const char* name;
        std::function<void(PartitionLayout&)> options;
        Failure failure;
    };
    const Variant variants[] = {
        {"plain", nullptr, Failure::none},
        {"ADJUSTCLUSTERS", [](PartitionLayout& l) { l.options.adjustClustersOn = true; }, Failure::none},
        {"a sector of a parent fails at the disk", nullptr, Failure::atTheDisk},
        {"the mapfile marks a sector of a parent", nullptr, Failure::byTheMapfile},
    };
    for (const Variant& v : variants) {
        std::vector<std::pair<int32_t, int32_t>> searches;
        RawImageBuilder image = siblingsImage(searches);
        // In the second cluster of the third parent, before most of its children.
        const int32_t bad = image.firstSectorOf(parentCluster(2) + 1) + 3;
        const DdrescueMap map({{0, int64_t(bad) * 512}, {int64_t(bad + 1) * 512, int64_t(1) << 40}});
        // Walks kept, walks let go again and again (a bound of a few steps), and none.
        EngineHarness kept(image), bounded(image), read(image);
        for (EngineHarness* h : {&kept, &bounded, &read}) {
            if (v.options) v.options(h->ctx.layout);
            if (v.failure == Failure::atTheDisk) h->diskPath.failing.insert(bad);
            if (v.failure == Failure::byTheMapfile) h->ctx.badSectors.useMapfile(h->ctx.disk.id, &map);
        }
        PathCache walks, fewWalks(2048), noWalks(0);
        for (const auto& [child, parent] : searches) {
            ResolvedPath a, b, c;
            const bool full = resolvePath(read.ctx.engine, noWalks, child, parent, false, &c);
            EXPECT_EQ(resolvePath(kept.ctx.engine, walks, child, parent, false, &a), full) << v.name << " " << child;
            EXPECT_EQ(resolvePath(bounded.ctx.engine, fewWalks, child, parent, false, &b), full)
                << v.name << " " << child;
            for (const ResolvedPath* paths : {&a, &b}) {
                EXPECT_EQ(paths->shortLine, c.shortLine) << v.name << " " << child;
                EXPECT_EQ(paths->exactLongPath, c.exactLongPath) << v.name << " " << child;
            }
            EXPECT_EQ(kept.ctx.fatCache.sector, read.ctx.fatCache.sector) << v.name << " " << child;
            EXPECT_EQ(bounded.ctx.fatCache.sector, read.ctx.fatCache.sector) << v.name << " " << child;
        }
        for (EngineHarness* h : {&kept, &bounded}) {
            EXPECT_EQ(h->logLines(), read.logLines()) << v.name;
            EXPECT_TRUE(h->ctx.badSectors == read.ctx.badSectors) << v.name;
        }
        if (v.failure == Failure::byTheMapfile) {
            EXPECT_GT(read.ctx.badSectors.size(), 5u) << "each search that reaches the sector counts it";
        }
        EXPECT_LT(kept.diskPath.reads * 3, read.diskPath.reads) << v.name;
        EXPECT_LT(kept.diskPath.reads, bounded.diskPath.reads) << v.name << ": walks let go are read again";
    }
}

TEST(ResolvePath, CachedComponentSparesTheSearch) {
    EngineHarness h{RawImageBuilder()};  // an empty root: a search would not find cluster 10
    PathCache cache;
    cache.store(1, -1, 10, "CACHED\\", "Cached\\");
    EXPECT_TRUE(resolvePath(h.ctx.engine, cache, 10, 0, false));
    expectLines(h.logLines(), {"CACHED\\", "Cached\\"});
}

TEST(PathCache, FilledFromSlotOneOnAndOldestReplaced) {
    PathCache cache;
    for (int32_t child = 1; child <= PathCache::SLOTS; ++child) {
        std::string component = "C";
        component += std::to_string(child);
        component += "\\";
        cache.store(7, 0, child, component, "");
    }
    for (int32_t child = 1; child <= PathCache::SLOTS; ++child) ASSERT_NE(cache.find(7, child), nullptr) << child;
    cache.store(7, 0, 21, "C21\\", "");
    EXPECT_EQ(cache.find(7, 1), nullptr);  // the oldest gave way
    ASSERT_NE(cache.find(7, 21), nullptr);
    EXPECT_EQ(cache.find(7, 21)->shortComponent, "C21\\");
    EXPECT_EQ(cache.find(8, 2), nullptr);

    // Slots are filled from 1 up and searched from 1 up, so of two entries
    // for one pair the older is found until the counter wraps past it.
    PathCache pair;
    pair.store(3, 0, 4, "OLD\\", "");
    pair.store(3, 0, 4, "NEW\\", "");
    EXPECT_EQ(pair.find(3, 4)->shortComponent, "OLD\\");
    for (int32_t child = 100; child < 100 + PathCache::SLOTS - 2; ++child) pair.store(3, 0, child, "X\\", "");
    pair.store(3, 0, 99, "WRAPPED\\", "");  // the 21st store takes slot 1, where OLD was
    EXPECT_EQ(pair.find(3, 4)->shortComponent, "NEW\\");
}

}  // namespace
}  // namespace salvor

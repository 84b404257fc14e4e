// Chains and cluster reads on file systems made by mkfs.fat and filled by
// mtools, with the boot sector wiped: the layout comes from the user's numbers
// alone, and every file must come back whole along its FAT chain.

#include <gtest/gtest.h>

#include <map>

#include "fat/DirEntry.h"
#include "scan/Chains.h"
#include "support/MkfsImage.h"
#include "support/PartitionFixture.h"

namespace salvor {
namespace {

using test::MkfsImage;

// One time stamp serves every host file, and none of the checks below looks at it.
constexpr const char* WHEN = "2021-03-04 05:06:08";

// Multiplying by 31 alone would repeat every 256 bytes and make all sectors alike. The i / 509
// term shifts the pattern, so neighbouring sectors differ and a cluster read out of order shows
// up: with seed 1, byte 0 is 7 and byte 512 is 8. The seed does the same between files.
std::string contentOf(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 31 + size_t(seed) * 7 + i / 509) & 0xFF);
    return s;
}

// Both values come straight from the directory entry: the first cluster, 0 for an empty file, and
// the size in bytes.
struct FoundFile {
    int32_t cluster;
    int32_t size;
};

/// Walks a directory's chunks: the FAT16 root area (cluster 1) or a chain.
class DirectoryWalker {
public:
    explicit DirectoryWalker(RunContext& ctx) : ctx_(ctx) {}

    /// Files by path ("SUB/B.TXT"), directories entered once.
    std::map<std::string, FoundFile> files(int32_t cluster, const std::string& prefix = "") {
        std::map<std::string, FoundFile> found;
        for (const DirEntry& e : entries(cluster)) {
            // The dot entries lead back to the directory itself and to its parent, so following
            // them would recurse without end. The slot left by the deleted GAP2.BIN must drop out
            // here too, or the count of files would not match.
            if (classifySlot(e) != SlotClass::ordinary || isDotEntry(e) || isDotDotEntry(e)) continue;
            const std::string name = prefix + nameOf(e);
            if (ordinaryKind(e) == OrdinaryKind::file) found[name] = {firstCluster(e), int32_t(e.size)};
            if (ordinaryKind(e) == OrdinaryKind::directory) {
                directories[name] = firstCluster(e);
                // The prefix keeps keys from different directories apart, which matters because
                // merge leaves out a key that is already present.
                found.merge(files(firstCluster(e), name + "/"));
            }
        }
        return found;
    }

    std::map<std::string, int32_t> directories;

private:
    static std::string trimmed(std::string_view text) {
        // For a text of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // result is empty.
        return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    static std::string nameOf(const DirEntry& e) {
        const std::string ext = trimmed(e.extText());
        // A name without an extension gets no dot, so the directory is found as "SUB" and not as
        // "SUB.".
        return trimmed(e.nameText()) + (ext.empty() ? "" : "." + ext);
    }

    std::vector<DirEntry> entries(int32_t cluster) {
        std::vector<DirEntry> all;
        const int32_t chunk = chunkSize(ctx_.layout.computed);
        // Worked out once, from the starting cluster: the FAT16 root area has its own size and is
        // read whole in a single hop, while a chain takes one cluster per hop.
        const int32_t chunksPerCluster =
            cluster == 1 ? ctx_.layout.computed.rootDirSectors * 512 / chunk : ctx_.layout.computed.bytesPerCluster / chunk;
        std::vector<uint8_t> bytes;
        // The limit on hops ends the walk even if the chain loops back on itself.
        for (int32_t hops = 0; hops < 1000 && cluster >= 1 && cluster != END_OF_CHAIN; ++hops) {
            for (int32_t k = 1; k <= chunksPerCluster; ++k) {
                // Chunks are numbered from 1. ASSERT_TRUE cannot be used here, because it needs a
                // function that returns void.
                EXPECT_TRUE(readClusterChunk(ctx_.engine, cluster, chunk, k, bytes));
                for (size_t at = 0; at + SLOT_SIZE <= bytes.size(); at += SLOT_SIZE) {
                    all.push_back(DirEntry::decode(std::span<const uint8_t, SLOT_SIZE>(bytes.data() + at, SLOT_SIZE)));
                }
            }
            cluster = nextCluster(ctx_.engine, cluster);
        }
        return all;
    }

    // Held by reference, so the context must outlive the walker.
    RunContext& ctx_;
};

/// The file's bytes along its chain, chunk by chunk.
std::string readAlongChain(RunContext& ctx, int32_t first, int32_t size, bool& contiguous) {
    std::string data;
    std::vector<uint8_t> chunk;
    const int32_t chunkBytes = chunkSize(ctx.layout.computed);
    contiguous = true;
    int32_t c = first;
    for (int32_t hops = 0; hops < 100000 && int32_t(data.size()) < size; ++hops) {
        for (int32_t k = 1; k <= ctx.layout.computed.bytesPerCluster / chunkBytes; ++k) {
            EXPECT_TRUE(readClusterChunk(ctx.engine, c, chunkBytes, k, chunk));
            data.append(chunk.begin(), chunk.end());
        }
        const int32_t next = nextCluster(ctx.engine, c);
        // The end mark is not a jump. A chain 5, 6, 9 clears the flag at the link from 6 to 9, and
        // nothing sets it again.
        if (next != END_OF_CHAIN && next != c + 1) contiguous = false;
        c = next;
        if (c < 2 || c == END_OF_CHAIN) break;
    }
    // Whole clusters were appended, so the tail past the file's size is cut off. The min keeps a
    // chain that ended early short instead of padding it with zeros, and the caller's comparison
    // then fails.
    data.resize(std::min(data.size(), size_t(size)));
    return data;
}

struct FsCase {
    const char* name;
    int fatBits;
    int32_t sectorsPerCluster;
    test::DiskShape disk;
};

class ChainsOnMkfs : public testing::TestWithParam<FsCase> {};

TEST_P(ChainsOnMkfs, EveryFileComesBackAlongItsChain) {
    const FsCase& fsCase = GetParam();
    test::ScratchDirectory dir("salvor-chains");
    ASSERT_FALSE(dir.path().empty());
    test::MkfsRequest request;
    request.fatBits = fsCase.fatBits;
    request.sectorsPerCluster = fsCase.sectorsPerCluster;
    request.disk = fsCase.disk;
    std::string error;
    std::optional<MkfsImage> image = MkfsImage::create(dir / "disk.img", request, error);
    ASSERT_TRUE(image) << error;

    // Bytes per cluster, not a cluster number.
    const int32_t cluster = image->layout().bytesPerCluster();
    std::map<std::string, std::string> contents;
    // The first sizes sit on both sides of a cluster boundary. The three GAP files are copied in
    // one after another, so that deleting the middle one leaves a hole of two clusters with GAP3
    // behind it.
    const std::pair<const char*, size_t> sizes[] = {
        {"EMPTY.TXT", 0},          {"ONE.BIN", 1},
        {"UNDER.BIN", size_t(cluster - 1)}, {"EXACT.BIN", size_t(cluster)},
        {"OVER.BIN", size_t(cluster + 1)},  {"LARGE.BIN", size_t(40000)},
        {"GAP1.BIN", size_t(3 * cluster)},   {"GAP2.BIN", size_t(2 * cluster)},
        {"GAP3.BIN", size_t(cluster)},
    };
    test::HostTree tree(dir / "host");
    int seed = 0;
    for (auto [name, size] : sizes) {
        contents[name] = contentOf(size, ++seed);
        ASSERT_TRUE(tree.file(name, contents[name], WHEN));
        ASSERT_TRUE(image->copyIn(tree.pathOf(name), std::string("::") + name)) << image->error();
    }
    // Deleting GAP2 leaves a hole that the next larger file only partly fills.
    ASSERT_TRUE(image->mtools({"mdel", "::GAP2.BIN"})) << image->error();
    if (image->layout().fat32) {
        // FAT32 keeps a next-free hint (FSInfo sector, offset 492) that would
        // send the new file past the hole; "unknown" makes the search start over.
        const uint8_t unknown[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_TRUE(image->write((image->layout().partitionStart + 1) * test::IMAGE_SECTOR + 492, unknown));
    }
    contents.erase("GAP2.BIN");
    // Four clusters and 7 bytes need five clusters, more than the hole of two can hold, so the
    // chain has to continue elsewhere.
    contents["FRAG.BIN"] = contentOf(size_t(4 * cluster + 7), ++seed);
    ASSERT_TRUE(tree.file("FRAG.BIN", contents["FRAG.BIN"], WHEN));
    ASSERT_TRUE(image->copyIn(tree.pathOf("FRAG.BIN"), "::FRAG.BIN")) << image->error();
    ASSERT_TRUE(image->mtools({"mmd", "::SUB"})) << image->error();
    contents["SUB/INNER.TXT"] = contentOf(size_t(cluster * 2 + 300), ++seed);
    ASSERT_TRUE(tree.file("INNER.TXT", contents["SUB/INNER.TXT"], WHEN));
    ASSERT_TRUE(image->copyIn(tree.pathOf("INNER.TXT"), "::SUB/INNER.TXT")) << image->error();
    // This must follow the last mtools call, since mtools needs the boot sector to find its way in
    // the image.
    ASSERT_TRUE(image->damage());

    // The fixture's disk is replaced by the image and its shape.
    test::PartitionFixture f(1);
    // The shape has to be in place before the arguments are validated and the layout computed, as
    // both take the geometry from this disk.
    const test::DiskShape& shape = image->disk();
    f.ctx.disk.cylinders = shape.cylinders;
    f.ctx.disk.heads = shape.heads;
    f.ctx.disk.sectorsPerTrack = shape.sectorsPerTrack;
    f.ctx.disk.totalSectors = int32_t(shape.totalSectors());
    f.diskPath.image = image->read(0, shape.totalSectors() * test::IMAGE_SECTOR);

    const test::SearchNumbers numbers = image->numbers();
    PartitionLayout& l = f.ctx.layout;
    l.args.cylinder = numbers.cylinder;
    l.args.head = numbers.head;
    l.args.sector = numbers.sector;
    l.args.fatSizeArg = numbers.fatSize;
    l.args.clusterKB = numbers.clusterKB;
    l.args.root = numbers.root;
    l.options.fatCopy = FatCopy::preferSecond;
    ASSERT_TRUE(validateLayoutArguments(l.args, f.ctx.disk.geometry(), f.ctx.out)) << f.console.text;
    computeLayout(l, f.ctx.disk.geometry());
    const test::FsLayout& fs = image->layout();
    ASSERT_EQ(l.computed.dataStart, fs.dataStart());
    ASSERT_EQ(l.computed.bytesPerCluster, cluster);
    // Cluster numbers start at 2, so 100 clusters end at number 101. A computed layout that
    // reaches further is accepted.
    ASSERT_GE(l.computed.lastCluster, int32_t(fs.clusterCount()) + 1);

    DirectoryWalker walker(f.ctx);
    const int32_t rootCluster = fs.fat32 ? int32_t(fs.rootCluster) : 1;
    const std::map<std::string, FoundFile> found = walker.files(rootCluster);
    // Equal counts, together with the look-up of each found name below, prove that no file is
    // missing and none is extra.
    ASSERT_EQ(found.size(), contents.size());
    // Checked first because operator[] on the next line would quietly insert cluster 0 for a
    // missing name.
    ASSERT_TRUE(walker.directories.count("SUB"));
    EXPECT_TRUE(verifySubdirectory(f.ctx.engine, rootCluster, walker.directories["SUB"], rootCluster));

    bool sawFragment = false;
    for (const auto& [name, file] : found) {
        ASSERT_TRUE(contents.count(name)) << name;
        const std::string& expected = contents[name];
        ASSERT_EQ(file.size, int32_t(expected.size())) << name;
        if (file.size == 0) {
            EXPECT_EQ(file.cluster, 0) << name;
            continue;
        }
        const int32_t clusters = expectedClusters(file.size, cluster);
        EXPECT_EQ(chainLength(f.ctx.engine, file.cluster, clusters).length, clusters) << name;
        // One cluster less must be refused, which pins the length from both sides: with 2048-byte
        // clusters OVER.BIN takes 2, so a limit of 2 gives 2 and a limit of 1 gives -1.
        EXPECT_EQ(chainLength(f.ctx.engine, file.cluster, clusters - 1).length, -1) << name;
        bool contiguous = true;
        EXPECT_EQ(readAlongChain(f.ctx, file.cluster, file.size, contiguous), expected) << name;
        sawFragment = sawFragment || !contiguous;
    }
    // Without a split file the contents could match even if the links were ignored and clusters
    // simply read in sequence.
    EXPECT_TRUE(sawFragment) << "FRAG.BIN was expected to be split";
    EXPECT_TRUE(f.ctx.badSectors.empty());
}

// The FAT type follows from the number of clusters: at least 4085 for FAT16 and 65525 for FAT32.
// Before the system areas are taken off, the disks have room for 10080, 4518 and 70560 clusters,
// so shrinking a disk or enlarging its clusters can cross a limit. The names become part of the
// test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    FileSystems, ChainsOnMkfs,
    testing::Values(FsCase{"Fat16TwoKilobyteClusters", 16, 4, {40, 16, 63}},
                    FsCase{"Fat16SixteenKilobyteClusters", 16, 32, {9, 255, 63}},
                    FsCase{"Fat32HalfKilobyteClusters", 32, 1, {70, 16, 63}}),
    [](const testing::TestParamInfo<FsCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace salvor

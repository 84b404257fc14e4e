// A ddrescue mapfile on a damaged image: the sectors it does not mark as
// rescued are read failures for exactly the files that lie there, and a
// mapfile that is missing or cannot be parsed stops the run before any log
// file is written, and so does one that is not a regular file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/RunContext.h"
#include "disk/DiskSelection.h"
#include "partition/PartitionLayout.h"
#include "platform/BiosEmulation.h"
#include "platform/PosixHostDisks.h"
#include "scan/Chains.h"
#include "support/Fakes.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"

namespace salvor {
namespace {

using test::MkfsImage;

// A fixed timestamp for the host files, so the image contents do not depend on when the test runs.
constexpr const char* WHEN = "2022-05-06 07:08:10";

// The cluster numbers are predictions that the first test relies on, so the order of FILES
// matters: each file starts where the one before it ended.
struct PlacedFile {
    const char* name;
    int32_t firstCluster;  // mtools fills a fresh FAT16 from cluster 2 upward
    int32_t clusters;
};
// 2 KB clusters: one, two and one cluster.
const PlacedFile FILES[] = {{"A.BIN", 2, 1}, {"B.BIN", 3, 2}, {"C.BIN", 5, 1}};

// Builds a fresh image holding the three files and then damages it. Returns nullopt if a step
// fails. The geometry gives 20 * 16 * 63 = 20160 sectors, so at most 5040 clusters of 4 sectors,
// which stays above the 4085 clusters that FAT16 needs.
std::optional<MkfsImage> makeImage(const test::ScratchDirectory& dir, std::string& error) {
    test::MkfsRequest request;
    request.fatBits = 16;
    request.sectorsPerCluster = 4;
    request.disk = {20, 16, 63};
    std::optional<MkfsImage> image = MkfsImage::create(dir / "disk.img", request, error);
    if (!image) return image;
    test::HostTree tree(dir / "host");
    for (const PlacedFile& file : FILES) {
        // 100 bytes short of full clusters, so each file still occupies exactly its listed count:
        // B.BIN has 2 * 2048 - 100 = 3996 bytes and needs two clusters.
        std::string content(size_t(file.clusters) * 2048 - 100, char(file.firstCluster));
        if (!tree.file(file.name, content, WHEN) || !image->copyIn(tree.pathOf(file.name), std::string("::") + file.name)) {
            error = image->error();
            return std::nullopt;
        }
    }
    // Damage comes after the last copy, because copyIn has to work on the file system as it was
    // created.
    if (!image->damage()) return std::nullopt;
    return image;
}

/// A mapfile in which everything is rescued but the one sector.
void writeMapfile(const std::string& path, int64_t diskBytes, int64_t badSector) {
    // The three ranges must join without gap or overlap and end at diskBytes. For bad sector 100
    // they are 0 to 51200 rescued, 512 bytes at 51200 not rescued, and the rest from 51712
    // rescued. The stream closes on return, so the file is complete before a reader opens it.
    std::ofstream map(path);
    map << "# Mapfile. Created by a test\n0x00000000 + 1\n";
    map << "0x0 " << badSector * 512 << " +\n";
    map << badSector * 512 << " 512 -\n";
    map << (badSector + 1) * 512 << " " << diskBytes - (badSector + 1) * 512 << " +\n";
}

// Drives the library directly, without a child process: it prepares the disk, detects the
// geometry, computes the layout and then reads each file cluster by cluster along its chain.
TEST(Mapfile, AnUnrescuedSectorFailsTheReadsOfItsFileAndNothingElse) {
    test::ScratchDirectory dir("salvor-mapfile");
    std::string error;
    std::optional<MkfsImage> image = makeImage(dir, error);
    ASSERT_TRUE(image) << error;
    // The second sector of B's second cluster.
    const int64_t badSector = image->layout().clusterSector(4) + 1;
    writeMapfile(dir / "disk.map", image->disk().totalSectors() * 512, badSector);

    test::FakeHostServices fakes;
    // The variables are filled in before the disk objects are built from the same environment.
    fakes.env.vars["SALVOR_DISK1"] = image->path();
    fakes.env.vars["SALVOR_GEOMETRY1"] = image->disk().geometryText();
    fakes.env.vars["SALVOR_MAP1"] = dir / "disk.map";
    PosixHostDisks disks(fakes.env);
    BiosEmulation bios(disks, fakes.env, fakes.processors);
    test::NoFiles files;
    Host host = fakes.hostWith(files, bios);
    RunContext ctx(host);
    ASSERT_EQ(bios.prepareDisk(1), "");
    detectGeometry(ctx.diskProbe(), DiskId::bios(1), ctx.disk);
    ASSERT_FALSE(checkGeometry(ctx.disk, ctx.out)) << fakes.console.text;

    const test::SearchNumbers numbers = image->numbers();
    PartitionLayout& layout = ctx.layout;
    layout.args.disk = DiskId::bios(1);
    layout.args.cylinder = numbers.cylinder;
    layout.args.head = numbers.head;
    layout.args.sector = numbers.sector;
    layout.args.fatSizeArg = numbers.fatSize;
    layout.args.clusterKB = numbers.clusterKB;
    layout.args.root = numbers.root;
    layout.options.fatCopy = FatCopy::preferSecond;
    // Needs both the arguments set above and the geometry detected earlier, and must run before
    // the reads, which take their chunk size from ctx.layout.computed.
    computeLayout(layout, ctx.disk.geometry());

    std::vector<uint8_t> chunk;
    for (const PlacedFile& file : FILES) {
        const bool damaged = std::string(file.name) == "B.BIN";
        bool allRead = true;
        int32_t cluster = file.firstCluster;
        for (int32_t k = 0; k < file.clusters; ++k, cluster = nextCluster(ctx.engine, cluster)) {
            // The read stands left of && so that it still happens after an earlier failure; the
            // other way round, the remaining clusters of the file would be skipped.
            allRead = readClusterChunk(ctx.engine, cluster, chunkSize(ctx.layout.computed), 1, chunk) && allRead;
        }
        EXPECT_EQ(allRead, !damaged) << file.name;
        // Holds for B.BIN too: the unrescued sector lies in its data, so the chain still counts
        // two clusters.
        EXPECT_EQ(chainLength(ctx.engine, file.firstCluster, file.clusters).length, file.clusters) << file.name;
    }
    // Exact equality: the one sector is recorded once, and reading A.BIN and C.BIN adds no other.
    EXPECT_EQ(ctx.badSectors, BadSectorList{int32_t(badSector)});
}

TEST(Mapfile, MissingOrMalformedStopsTheRunBeforeAnyLogFile) {
    test::ScratchDirectory dir("salvor-mapfile-refused");
    std::string error;
    std::optional<MkfsImage> image = makeImage(dir, error);
    ASSERT_TRUE(image) << error;
    std::ofstream(dir / "bad.map") << "# Mapfile\n0x0 +\n0x0 0x200\n";
    // No process ever writes to it: a plain open would wait for a writer forever.
    ASSERT_EQ(mkfifo((dir / "pipe.map").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string map;
        std::string message;
    };
    const Case cases[] = {
        {"missing", dir / "none.map", "The file " + (dir / "none.map") + " not found.\n"},
        {"malformed", dir / "bad.map", "Mapfile " + (dir / "bad.map") + " line 3 not valid.\n"},
        {"FIFO without a writer", dir / "pipe.map", "The file " + (dir / "pipe.map") + " is not a regular file.\n"},
        {"directory", dir.path(), "The file " + dir.path() + " is not a regular file.\n"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so a log found there can only come from this run.
        test::ScratchDirectory work("salvor-mapfile-work");
        test::ChildOptions options;
        // Turns a run that blocks on the FIFO into a failed expectation instead of a hung test.
        options.timeout = std::chrono::seconds(30);
        options.env["SALVOR_MAP1"] = c.map;
        test::SalvorRun run = test::runSalvorSearch(*image, work.path(), 437, {"+sum.txt"}, options);
        EXPECT_FALSE(run.child.timedOut) << c.name;
        EXPECT_EQ(run.child.exitStatus, 1) << c.name;
        // Compares the whole output, so any extra text before or after the message fails as well.
        EXPECT_EQ(run.child.output, c.message) << c.name;
        EXPECT_FALSE(run.searchLog) << c.name;
    }
}

}  // namespace
}  // namespace salvor

// A search log written by a real search reads back into the layout fields the
// search used, so a later copy works on the very same assumptions.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "app/SearchLogHeader.h"
#include "app/SearchTwinReader.h"
#include "base/JsonReader.h"
#include "platform/PosixFileSystem.h"
#include "support/DiskIdPrinter.h"
#include "support/Fakes.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"

namespace salvor::test {
namespace {

/// The fields a header carries back, as the search was told them.
struct HeaderFields {
    // Whole kilobytes, so a cluster of 512 bytes reads back as 0, while 4 sectors give 2 and 8
    // sectors give 4.
    int32_t clusterKB;
    FatCopy fatCopy;
    bool noFat, fatFile, strict, noStrict, useXms, adjustClustersOn;
    int32_t adjustClusters;
    bool adjustOn;
    int32_t adjustFrom, adjustTo, adjust;
};

// One search and what its header must give back; `options` are the words added to the search
// command, `fields` the values expected in the layout afterwards.
struct RoundTripCase {
    const char* name;
    int fatBits;
    int32_t sectorsPerCluster;
    DiskShape disk;
    std::vector<std::string> options;
    HeaderFields fields;
};

// The rows are filled by position, so a field added to HeaderFields shifts every value after it
// unless each row is changed too. The ADJUSTCLUSTERS row with 0 keeps the switch apart from its
// value: the flag must come back set although the number is zero.
const RoundTripCase CASES[] = {
    {"FAT16 without options", 16, 4, {2, 255, 63}, {}, {2, FatCopy::preferSecond, false, false, false, false, false, false, 0, false, 0, 0, 0}},
    {"FAT32 with FAT1, FATFILE, STRICT, XMS and ADJUSTCLUSTERS", 32, 1, {5, 255, 63},
     {"FAT1", "FATFILE", "STRICT", "XMS", "ADJUSTCLUSTERS", "0"},
     {0, FatCopy::first, false, true, true, false, true, true, 0, false, 0, 0, 0}},
    // The image file holds one copy: the first is read, and the header says so.
    {"FATFILE of one copy without a FAT keyword", 16, 4, {2, 255, 63}, {"FATFILE"},
     {2, FatCopy::first, false, true, false, false, false, false, 0, false, 0, 0, 0}},
    {"512-byte clusters with NOFAT, NOSTRICT and a range shift", 16, 1, {1, 255, 63},
     {"NOFAT", "NOSTRICT", "FROM", "500", "TO", "-7", "ADJUST", "3"},
     {0, FatCopy::none, true, false, false, true, false, false, 0, true, 500, -7, 3}},
    {"DEFAULT1 and a widened plausibility bound", 16, 8, {4, 255, 63}, {"DEFAULT1", "ADJUSTCLUSTERS", "-20483"},
     {4, FatCopy::preferFirst, false, false, false, false, false, true, -20483, false, 0, 0, 0}},
};

// The order of the members matters: they are initialised as declared, `host` from `files` and
// `ctx` from `host`.
struct ReadBack : FakeHostServices {
    PosixFileSystem files;
    Host host = hostWith(files);
    RunContext ctx{host};
};

TEST(SearchLogRoundTrip, HeaderReadsBackIntoTheFieldsTheSearchUsed) {
    for (const RoundTripCase& c : CASES) {
        SCOPED_TRACE(c.name);
        ScratchDirectory temp("salvor-roundtrip");
        std::string error;
        std::optional<MkfsImage> image = MkfsImage::create(temp / "disk.img", MkfsRequest{c.fatBits, c.sectorsPerCluster, c.disk, 63}, error);
        ASSERT_TRUE(image) << error;
        ASSERT_TRUE(image->damage());
        ScratchDirectory work("salvor-run");
        // With FATFILE the search takes its FAT from a file, so `fat` must lie in the work
        // directory before the run. It gets `fatSectors` sectors from the start of the FAT area,
        // which is one copy.
        if (c.fields.fatFile) {
            const FsLayout& l = image->layout();
            std::vector<uint8_t> fat = image->read(l.fatStart() * IMAGE_SECTOR, int64_t(l.fatSectors) * IMAGE_SECTOR);
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the search starts.
            std::ofstream(work / "fat", std::ios::binary).write(reinterpret_cast<const char*>(fat.data()), std::streamsize(fat.size()));
        }
        SalvorRun run = runSalvorSearch(*image, work.path(), 850, c.options);
        // A failed assertion returns from the whole test, so the cases after this one are not run.
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;

        ReadBack back;
        // Set before the header is read, because the row without options expects preferSecond. The
        // rows that expect first, none or preferFirst show that the header replaces it.
        back.ctx.layout.options.fatCopy = FatCopy::preferSecond;
        std::unique_ptr<InputFile> file = back.files.openRead(work / "salv.txt");
        ASSERT_TRUE(file);
        SearchLogHeaderInfo info = readSearchLogHeader(back.ctx, *file);
        const PartitionLayout& l = back.ctx.layout;
        // The expected geometry comes from the image and not from the log, so an error in writing
        // the log cannot cancel out one in reading it.
        const SearchNumbers n = image->numbers();
        EXPECT_EQ(info.codePage, 850);
        EXPECT_EQ(info.version, "5.5.");
        EXPECT_EQ(l.args.disk, DiskId::bios(1));
        EXPECT_EQ(l.args.diskName, "1");
        EXPECT_EQ(l.args.cylinder, n.cylinder);
        EXPECT_EQ(l.args.head, n.head);
        EXPECT_EQ(l.args.sector, n.sector);
        EXPECT_EQ(l.args.fatSizeArg, n.fatSize);
        EXPECT_EQ(l.args.clusterKB, c.fields.clusterKB);
        EXPECT_EQ(l.args.root, n.root);
        EXPECT_EQ(l.options.fatCopy, c.fields.fatCopy);
        EXPECT_EQ(l.options.noFat(), c.fields.noFat);
        // The switches are compared as set or not set; which nonzero number stands for "set" does
        // not matter here.
        EXPECT_EQ(l.options.fatFile != 0, c.fields.fatFile);
        EXPECT_EQ(l.options.strict != 0, c.fields.strict);
        EXPECT_EQ(l.options.noStrict != 0, c.fields.noStrict);
        EXPECT_EQ(l.options.useXms != 0, c.fields.useXms);
        EXPECT_EQ(l.options.qad, 0);
        EXPECT_EQ(l.options.adjustClustersOn != 0, c.fields.adjustClustersOn);
        EXPECT_EQ(l.args.adjustClusters, c.fields.adjustClusters);
        EXPECT_EQ(l.options.adjustOn != 0, c.fields.adjustOn);
        EXPECT_EQ(l.args.adjustFromArg, c.fields.adjustFrom);
        // The end of the range is expected as it was typed: TO -7 reads back as -7, not as a
        // cluster number worked out from it.
        EXPECT_EQ(l.args.adjustToArg, c.fields.adjustTo);
        EXPECT_EQ(l.args.adjustArg, c.fields.adjust);

        // The twin's header record says the same, as a copy run compares them.
        std::ifstream twin(work / "salv.jsonl", std::ios::binary);
        std::string firstRecord;
        // Each record of the twin is one line and the header is the first, so a single getline is
        // enough.
        ASSERT_TRUE(std::getline(twin, firstRecord));
        std::optional<JsonValue> record = parseJson(firstRecord);
        ASSERT_TRUE(record);
        EXPECT_TRUE(twinHeaderFields(*record) == headerLayoutFields(l, info.codePage));
    }
}

}  // namespace
}  // namespace salvor::test

// salvor-needed.map: a copy that meets sectors the mapfile marks as not
// rescued leaves a ddrescue mapfile that marks exactly the sectors the chosen
// files and directories need and do not have, and ddrescue takes it as the
// domain of a rescue.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "platform/DdrescueMap.h"
#include "support/ChildProcess.h"
#include "support/FatImageTree.h"
#include "support/MapfileText.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

/// The position and size of an area line, "0xPOS  0xSIZE  S" with at least
/// eight upper-case hex digits in each number and S one of "+?"; else nothing.
std::optional<std::pair<int64_t, int64_t>> areaOf(const std::string& line) {
    // The cursor that both lambdas move. It advances past characters already matched, so it never
    // exceeds the line's length and compare cannot throw.
    size_t at = 0;
    // Reads one number at the cursor and leaves the cursor behind its last digit. Lower-case
    // digits end the number, so they make the line fail at the next step.
    auto number = [&](int64_t& value) {
        if (line.compare(at, 2, "0x") != 0) return false;
        // Skips the prefix and remembers where the digits begin, in one step.
        const size_t start = at += 2;
        while (at < line.size() && (std::isdigit(uint8_t(line[at])) || (line[at] >= 'A' && line[at] <= 'F'))) ++at;
        if (at - start < 8) return false;
        value = std::stoll(line.substr(start, at - start), nullptr, 16);
        return true;
    };
    // Takes two spaces; the cursor moves only when they are there. A third space is left over and
    // makes the next check fail.
    auto gap = [&] { return line.compare(at, 2, "  ") == 0 && (at += 2, true); };
    int64_t position = 0, size = 0;
    // The steps run left to right and stop at the first failure. For "0x00000A00  0x00000200  +"
    // the cursor goes 10, 12, 22, 24, and the values are 2560 and 512.
    if (!number(position) || !gap() || !number(size) || !gap()) return std::nullopt;
    // Exactly one character must be left. The length is tested first, so line[at] is not read past
    // the end of the line.
    if (at + 1 != line.size() || (line[at] != '+' && line[at] != '?')) return std::nullopt;
    return std::pair{position, size};
}

// DOCS is the directory the copies choose. OTHER gets a hole that must not show up in the needed
// map, and CLEAN stays without holes, so that a copy of it has nothing to ask for. SetUp adds
// DOCS/C.BIN later.
const WrittenTree TREE = {
    {
        {"DOCS", "2021-01-01 10:00:00"},
        {"DOCS/SUB", "2021-01-01 10:00:02"},
        {"OTHER", "2021-01-01 10:00:04"},
        {"CLEAN", "2021-01-01 10:00:06"},
    },
    {
        {"DOCS/A.BIN", 12000, "2021-01-02 10:00:00"},
        {"DOCS/B.TXT", 700, "2021-01-02 10:00:02"},
        {"DOCS/SUB/S.TXT", 100, "2021-01-02 10:00:04"},
        {"OTHER/X.BIN", 3000, "2021-01-02 10:00:06"},
        {"CLEAN/OK.TXT", 50, "2021-01-02 10:00:08"},
    },
};

/// ddrescue, installed when it is missing; false when it cannot be had.
bool haveDdrescue() {
    // The program is probed before and after the installation. The installer's own result is not
    // looked at, since the second probe decides.
    if (runChild({"ddrescue", "--version"}).exitStatus == 0) return true;
    ChildOptions install;
    install.timeout = std::chrono::seconds(600);
    runChild({"apt-get", "install", "-y", "-q", "gddrescue"}, install);
    return runChild({"ddrescue", "--version"}).exitStatus == 0;
}

/// The byte areas marked "+", as our own mapfile reader takes them.
std::vector<ByteRange> finishedAreas(const std::string& text) {
    // A map that does not parse is reported with its line and yields an empty list, so a caller
    // that expects areas fails on the count as well. EXPECT is used because ASSERT cannot stand in
    // a function that returns a value.
    std::istringstream in(text);
    DdrescueMapParse parsed = parseDdrescueMap(in);
    EXPECT_TRUE(parsed.map) << "line " << parsed.badLine << " of\n" << text;
    return parsed.map ? parsed.map->finished() : std::vector<ByteRange>{};
}

// The parameter is the FAT width. SetUp punches holes into the mapfile, some that a copy of DOCS
// needs and some that it does not, and runs the search whose log and twin the copies use.
class NeededMap : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        image_ = imageWithTree(temp_ / "disk.img", GetParam(), TreeDisk::narrow, temp_ / "tree", TREE, error_);
        ASSERT_TRUE(image_) << error_;
        // C.BIN goes where its FAT entry lies in a FAT sector of its own.
        const FsLayout& layout = image_->layout();
        HostTree host(temp_ / "more");
        // 300 clusters are more than the entries of one FAT sector, 256 on FAT16 and 128 on FAT32.
        // C.BIN, copied in while the filler takes up that space, therefore gets a FAT entry in a
        // later sector than the files written before.
        ASSERT_TRUE(host.file("FILLER.BIN", std::string(size_t(300 * layout.bytesPerCluster()), 'F'), "2020-01-01 00:00:00"));
        ASSERT_TRUE(host.file("C.BIN", contentOf(900), "2021-01-02 10:00:10"));
        ASSERT_TRUE(image_->copyIn(host.pathOf("FILLER.BIN"), "::"));
        ASSERT_TRUE(image_->copyIn(host.pathOf("C.BIN"), "::DOCS/C.BIN"));
        // With the filler gone, its chain no longer shares C.BIN's FAT sector. It must go after
        // C.BIN is copied in, or the space would be free again for C.BIN.
        ASSERT_TRUE(image_->mtools({"mdel", "::FILLER.BIN"}));

        FatImageTree tree(*image_);
        const auto dirs = tree.walk();
        // A missing path is reported and gives 0, because the lambda returns a value and cannot
        // use ASSERT.
        auto clusterOf = [&](const char* path) {
            const ImageSlot* slot = tree.find(dirs, path);
            EXPECT_NE(slot, nullptr) << path;
            return slot ? slot->cluster() : 0u;
        };
        docs_ = clusterOf("DOCS");
        const std::vector<uint32_t> a = tree.chain(clusterOf("DOCS/A.BIN"));
        const uint32_t c = clusterOf("DOCS/C.BIN"), sub = clusterOf("DOCS/SUB"), x = clusterOf("OTHER/X.BIN");
        clean_ = clusterOf("CLEAN");
        root_ = tree.rootCluster();
        // a[4] is used below, and with six clusters or more the hole there does not fall in the
        // file's last cluster.
        ASSERT_GE(a.size(), 6u);
        const int64_t perCluster = layout.sectorsPerCluster;
        // A 512-byte sector holds 128 entries of four bytes or 256 of two.
        const int32_t entriesPerSector = layout.fat32 ? 128 : 256;
        // The division picks the sector within the first FAT copy. Cluster 310, for example, has
        // its entry in sector 1 of a FAT16 table (310 / 256) and in sector 2 of a FAT32 table (310
        // / 128).
        const int64_t fatSector = layout.fatStart() + c / entriesPerSector;
        // Were the sector shared, the hole in the FAT would also hit the chain of A.BIN, or below
        // that of SUB, and the expected areas would no longer follow from C.BIN alone.
        ASSERT_NE(c / entriesPerSector, a.back() / entriesPerSector) << "C.BIN's FAT sector holds no other chain";
        ASSERT_NE(c / entriesPerSector, sub / entriesPerSector);
        // Needed: A.BIN's sector 1 and its fifth cluster's first sector, the
        // sector of C.BIN's FAT entry in both copies, SUB's first cluster.
        needed_ = {{layout.clusterSector(a[0]) + 1, 1},
                   {layout.clusterSector(a[4]), 1},
                   {fatSector, 1},
                   {fatSector + layout.fatSectors, 1},
                   {layout.clusterSector(sub), perCluster}};
        // Not needed by a copy of DOCS: X.BIN elsewhere, and free space.
        std::vector<SectorSpan> unrescued = needed_;
        // These two spans go into the mapfile but not into needed_, so a map that listed every
        // hole of the disk would fail the comparison.
        unrescued.push_back({layout.clusterSector(x), 1});
        unrescued.push_back({layout.clusterSector(layout.clusterCount() - 10), 3});
        ASSERT_TRUE(image_->damage());
        std::ofstream(temp_ / "disk.map") << mapfileText(image_->disk().totalSectors() * 512, unrescued);
        search_ = runSalvorSearch(*image_, work_.path(), 437, {}, utcWithMapfile(temp_ / "disk.map"));
        ASSERT_EQ(search_.child.exitStatus, 0) << search_.child.output;
    }

    // Copies the search's log and twin into a directory of its own, where the run also leaves its
    // map. A non-empty present is written first as an existing salvor-needed.map.
    SalvorRun copy(const std::string& name, const std::vector<std::string>& words, const std::string& present = "") {
        const fs::path dir = work_ / name;
        fs::create_directories(dir);
        fs::copy_file(work_ / "salv.txt", dir / "salv.txt");
        fs::copy_file(work_ / "salv.jsonl", dir / "salv.jsonl");
        if (!present.empty()) std::ofstream(dir / "salvor-needed.map") << present;
        return runSalvor(*image_, dir, words, utcWithMapfile(temp_ / "disk.map"));
    }

    // Turns the sector spans into byte ranges with an exclusive end: {5, 1} becomes 2560 to 3072.
    // They are sorted because needed_ names data sectors before FAT sectors, which lie earlier on
    // the disk. Touching spans are not joined.
    std::vector<ByteRange> neededAreas() const {
        std::vector<SectorSpan> sorted = needed_;
        std::sort(sorted.begin(), sorted.end());
        std::vector<ByteRange> areas;
        for (const auto& [first, count] : sorted) areas.push_back({first * 512, (first + count) * 512});
        return areas;
    }

    ScratchDirectory temp_{"salvor-domain"};
    ScratchDirectory work_{"salvor-domain-run"};
    std::optional<MkfsImage> image_;
    uint32_t docs_ = 0, clean_ = 0, root_ = 0;
    // Pairs of first sector and sector count: the holes that a copy of DOCS must ask for.
    std::vector<SectorSpan> needed_;
    SalvorRun search_;
    std::string error_;
};

// The count is asserted first, so the loop cannot index past the end of want.
void expectSameAreas(const std::vector<ByteRange>& got, const std::vector<ByteRange>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].begin, want[i].begin) << i;
        EXPECT_EQ(got[i].end, want[i].end) << i;
    }
}

TEST_P(NeededMap, MarksExactlyWhatTheChosenFilesAndDirectoriesNeed) {
    // PARTIAL changes what is written for a damaged file, not which sectors are missing, so both
    // forms must give the same map.
    for (const char* form : {"plain", "partial"}) {
        SCOPED_TRACE(form);
        std::vector<std::string> words = {std::to_string(docs_), "tree"};
        if (std::string(form) == "partial") words.push_back("partial");
        SalvorRun run = copy(form, words);
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        const std::optional<std::string> map = readWholeFile(work_ / (std::string(form) + "/salvor-needed.map"));
        ASSERT_TRUE(map) << run.child.output;
        expectSameAreas(finishedAreas(*map), neededAreas());
        // Comment lines, the status line, then areas from 0 to the disk's end without a gap.
        std::istringstream lines(*map);
        // The end of the areas read so far. An area must begin exactly here, which rules out gaps
        // and overlaps.
        int64_t at = 0;
        bool status = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("#", 0) == 0) continue;
            // The first line that is not a comment is the status line; it has another form than an
            // area line and is passed over.
            if (!status) {
                status = true;
                continue;
            }
            const std::optional<std::pair<int64_t, int64_t>> area = areaOf(line);
            ASSERT_TRUE(area) << line;
            EXPECT_EQ(area->first, at) << line;
            at += area->second;
        }
        // The sizes add up to the whole disk, so the last area reaches its end.
        EXPECT_EQ(at, image_->disk().totalSectors() * 512);
        const std::string said = "salvor-needed.map: the sectors the copy still needs";
        const size_t once = run.child.output.find(said);
        EXPECT_NE(once, std::string::npos) << run.child.output;
        // Searching again from one byte further on finds a second announcement, if there is one.
        EXPECT_EQ(run.child.output.find(said, once + 1), std::string::npos) << "said once";
    }
}

// The existing file is no mapfile at all and must keep its content; the new map goes to the same
// name with .001 added. The second run chooses CLEAN and must neither write nor mention a map,
// although the disk has holes elsewhere.
TEST_P(NeededMap, NeverOverAnExistingFileAndNoneWhereNothingIsMissing) {
    SalvorRun run = copy("present", {std::to_string(docs_), "tree"}, "mine");
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    EXPECT_EQ(readWholeFile(work_ / "present/salvor-needed.map"), "mine");
    const std::optional<std::string> map = readWholeFile(work_ / "present/salvor-needed.map.001");
    ASSERT_TRUE(map) << run.child.output;
    expectSameAreas(finishedAreas(*map), neededAreas());
    EXPECT_NE(run.child.output.find("salvor-needed.map.001: "), std::string::npos) << run.child.output;

    SalvorRun clean = copy("clean", {std::to_string(clean_), "dir"});
    ASSERT_EQ(clean.child.exitStatus, 0) << clean.child.output;
    EXPECT_FALSE(fs::exists(work_ / "clean/salvor-needed.map")) << "nothing chosen is missing";
    EXPECT_EQ(clean.child.output.find("salvor-needed"), std::string::npos);
}

TEST_P(NeededMap, DdrescueTakesItAsTheDomainOfARescue) {
    if (!haveDdrescue()) GTEST_SKIP() << "ddrescue (package gddrescue) cannot be installed here";
    SalvorRun run = copy("rescue", {std::to_string(docs_), "tree"});
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    const fs::path dir = work_ / "rescue";
    ASSERT_TRUE(fs::exists(dir / "salvor-needed.map"));
    // ddrescue limits itself to the areas marked finished in a domain mapfile, which is why the
    // needed sectors carry "+". The holes exist in our mapfile alone, so the image can be read
    // there and the rescue can succeed.
    ChildResult rescue = runChild({"ddrescue", "--domain-mapfile=" + (dir / "salvor-needed.map").string(),
                                   image_->path(), dir / "retried.img", dir / "retried.map"});
    ASSERT_EQ(rescue.exitStatus, 0) << rescue.output;
    // What ddrescue copied is exactly the needed areas, byte for byte.
    expectSameAreas(finishedAreas(readWholeFile(dir / "retried.map").value_or("")), neededAreas());
    std::ifstream retried(dir / "retried.img", std::ios::binary);
    for (const ByteRange& area : neededAreas()) {
        std::string bytes(size_t(area.end - area.begin), '\0');
        // ddrescue writes data at the offset it was read from, so one position serves for both
        // files.
        retried.seekg(area.begin);
        retried.read(bytes.data(), std::streamsize(bytes.size()));
        // The second argument is a length, not an end position.
        const std::vector<uint8_t> original = image_->read(area.begin, area.end - area.begin);
        EXPECT_EQ(bytes, std::string(original.begin(), original.end())) << area.begin;
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NeededMap, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) { return "Fat" + std::to_string(param.param); });

}  // namespace
}  // namespace salvor::test

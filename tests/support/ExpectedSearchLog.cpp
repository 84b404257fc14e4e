/*
 * Computes the search log to expect from an image and its directory tree. The constructor derives
 * the partition's limits, which nextCluster, chainLength and describeEntry apply to the directory
 * entries. addTree and addLostDirectory go through addSection, which stores a section and adds to
 * the counts, so call them before sectionLines, summaryLines or text. Sections are sorted by
 * cluster on output, so the order of adding matters only between sections with the same cluster.
 */
#include "support/ExpectedSearchLog.h"

#include <iconv.h>

#include <algorithm>
#include <map>

namespace salvor::test {

namespace {

constexpr int64_t END_MARK = 0x0FFFFFFF;
constexpr int32_t DIRECTORY_CHAIN_LIMIT = 100;
constexpr int32_t ROOT_CHAIN_LIMIT = 10000;
constexpr int32_t PROGRESS_STEP = 10000;

// Keeps a place for the sign: 5 becomes " 5" and -5 stays "-5". The disk number line in
// headerLines pads one column more because its "1" does not pass through here.
std::string number(int64_t n) {
    std::string digits = std::to_string(n);
    if (n >= 0) digits.insert(digits.begin(), ' ');
    return digits;
}

// The label must not be longer than width, as the subtraction is unsigned and would wrap to a huge
// count. The longest header labels fill their 28 columns exactly.
std::string padded(const std::string& label, size_t width) { return label + std::string(width - label.size(), ' '); }

// A number too wide for its column becomes dashes at the right edge: 123456789 in width 8 gives
// five spaces and "---". Width must be at least 3.
std::string right(int64_t n, size_t width) {
    std::string digits = std::to_string(n);
    if (digits.size() > width) return std::string(width - 3, ' ') + "---";
    return std::string(width - digits.size(), ' ') + digits;
}

// Adding 100 keeps the leading zero: 7 becomes "107" and then "07". Meant for 0 to 99.
std::string twoDigits(int value) { return std::to_string(value + 100).substr(1); }

std::string blankControls(std::string text) {
    for (char& c : text) {
        if (uint8_t(c) < 32) c = ' ';
    }
    return text;
}

bool hasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 32; });
}

/// One converter from UTF-16 per code page, opened when first asked for and
/// closed when the test program ends.
class Converters {
public:
    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters() {
        for (const auto& [codePage, converter] : open_) {
            if (converter != iconv_t(-1)) ::iconv_close(converter);
        }
    }
    /// iconv_t(-1) when the system has no such conversion.
    iconv_t forCodePage(int codePage) {
        auto it = open_.find(codePage);
        if (it == open_.end()) {
            std::string name = "IBM" + std::to_string(codePage);
            it = open_.emplace(codePage, ::iconv_open(name.c_str(), "UTF-16LE")).first;
        }
        return it->second;
    }

private:
    std::map<int, iconv_t> open_;
};

uint8_t unitToCodePage(char16_t unit, int codePage) {
    if (unit == 0) return 0;
    static Converters converters;
    iconv_t converter = converters.forCodePage(codePage);
    if (converter == iconv_t(-1)) return 0;
    char in[2] = {char(unit & 0xFF), char(unit >> 8)};
    char out[4] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 2, outLeft = sizeof out;
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // Only a unit that converts to exactly one byte counts. Half of a surrogate pair fails here,
    // as each unit is converted alone, and gives 0 like other failures.
    if (::iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || outLeft != sizeof out - 1) return 0;
    return uint8_t(out[0]);
}

}  // namespace

ExpectedSearchLog::ExpectedSearchLog(const MkfsImage& image, const FatImageTree& tree, int codePage)
    : image_(image), tree_(tree), codePage_(codePage) {
    const SearchNumbers n = image.numbers();
    const DiskShape& disk = image.disk();
    // FAT16 entries take two bytes, 256 to a sector, so its 65536 possible entries fill 256
    // sectors. A larger FAT must be FAT32, with 128 entries to a sector.
    const bool fat32 = n.fatSize > 256;
    const int64_t sectorsPerCluster = n.clusterKB == 0 ? 1 : n.clusterKB * 2;
    // Sectors count from 1 within a track, hence the -1. With 255 heads and 63 sectors, 260/0/33
    // gives 260 * 255 * 63 + 32 = 4176932.
    const int64_t fatStart = (int64_t(n.cylinder) * disk.heads + n.head) * disk.sectorsPerTrack + n.sector - 1;
    const int64_t toEnd = (disk.totalSectors() - fatStart - 2 * int64_t(n.fatSize)) / sectorsPerCluster;
    // Entries 0 and 1 stand for no cluster, hence the -2. 1204 FAT32 sectors give 1204 * 128 - 2 =
    // 154110 clusters, numbered 2 to 154111 unless the disk ends earlier.
    const int64_t capacity = int64_t(n.fatSize) * (fat32 ? 128 : 256) - 2;
    const int64_t clusterCount = std::min(capacity, toEnd);
    reduction_ = int32_t(capacity > toEnd ? capacity - toEnd : 0);
    partitionSizeMB_ = int32_t(clusterCount * sectorsPerCluster / 2 / 1024);
    lastCluster_ = int32_t(clusterCount + 1);
    capacityIndex_ = n.fatSize * (fat32 ? 128 : 256) - 1;
    // The count of clusters to the end of the disk leaves the FAT16 root area
    // in, so the last clusters of such a partition lie past the disk's end.
    const int64_t rootSectors = fat32 ? 0 : n.root / 16;
    const int64_t lastClusterSector = fatStart + 2 * int64_t(n.fatSize) + rootSectors + (clusterCount - 1) * sectorsPerCluster;
    unreadableSectors_ = clusterCount > 0 && lastClusterSector >= disk.totalSectors();
    if (fat32) {
        // A FAT32 root has no "." entry through which addSection could count it, so its clusters
        // enter the totals here.
        counts_.fullPathClusters = chainLength(n.root, ROOT_CHAIN_LIMIT);
        counts_.fullPathEntries = counts_.fullPathClusters > 0 ? 1 : 0;
    }
}

int64_t ExpectedSearchLog::nextCluster(int64_t cluster) const {
    // Cluster 1 ends at once, so a directory given as cluster 1 is read as one piece. 0 and
    // negative numbers have no successor.
    if (cluster < 2) return cluster == 1 ? END_MARK : -1;
    const bool fat32 = image_.layout().fat32;
    uint32_t raw = image_.fatEntry(uint32_t(cluster));
    // Read as signed, so FAT32 values with the top bit set turn negative and come out as -1 below,
    // except the end mark that is matched on the raw value first.
    int64_t entry = fat32 ? int64_t(int32_t(raw)) : int64_t(raw);
    if (fat32 ? (raw == 0x0FFFFFFF || raw == 0x0FFFFFF8 || raw == 0xFFFFFFF8) : (raw == 0xFFFF || raw == 0xFFF8)) {
        return END_MARK;
    }
    if (entry < -1 || entry > capacityIndex_) return -1;
    return entry;
}

// Every chain longer than the limit is broken, also one exactly one cluster longer.
int32_t ExpectedSearchLog::chainLength(int64_t start, int32_t limit) const {
    if (start < 0 || start > lastCluster_) return -1;
    int32_t links = 0;
    for (int64_t c = start;;) {
        c = nextCluster(c);
        if (c == END_MARK) return links + 1;
        // A 0 in the first entry gives length 0; a 0 met later, or an invalid entry anywhere,
        // gives -1.
        if (c <= 0) return links == 0 && c == 0 ? 0 : -1;
        // The limit also ends chains that loop. With limit 3, a chain of three clusters returns 3
        // after two links, while the third link of a longer one gives -1.
        if (++links + 1 > limit) return -1;
    }
}

std::string ExpectedSearchLog::longComponent(const std::u16string& name) const {
    const std::string converter = "IBM" + std::to_string(codePage_);
    iconv_t probe = ::iconv_open(converter.c_str(), "UTF-16LE");
    if (probe == iconv_t(-1)) return "<no conversion to " + converter + " on this system>";
    ::iconv_close(probe);
    std::string bytes;
    for (char16_t unit : name) {
        uint8_t b = unitToCodePage(unit, codePage_);
        // An unconvertible character leaves a space, and spaces at the end are trimmed below.
        bytes.push_back(b == 0 || b == 0xFF ? ' ' : char(b));
    }
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    return bytes;
}

// Builds the log line of an entry along with the flags addSection works by: counted means the
// chain was followed, ok that its length fits, and error that the directory may be obsolete.
ExpectedSearchLog::Entry ExpectedSearchLog::describeEntry(const ImageSlot& slot) const {
    Entry entry;
    const int32_t cluster = int32_t(slot.cluster());
    const int32_t size = slot.size();
    const bool directory = (slot.attr() & 0x10) != 0;
    const bool volume = !directory && (slot.attr() & 0x08) != 0;
    entry.file = !directory && !volume;
    // A file's size counts unsigned, up to 4 GB − 1; a directory's or a
    // label's of 2 GB and more counts as none.
    const int64_t counted = entry.file ? int64_t(uint32_t(size)) : std::max<int64_t>(size, 0);
    const bool invalid =
        cluster > lastCluster_ || cluster < 0 || (cluster == 0 && size != 0) || hasControl(slot.name8() + slot.ext3());

    std::string& line = entry.line;
    line = blankControls(slot.name8()) + " " + blankControls(slot.ext3());
    if (directory) {
        line += "      <DIR>  ";
    } else if (volume) {
        line += "      <VOL>  ";
    } else {
        line += size >= 0 ? right(size, 11) + "  " : "     > 2 GB  ";
    }
    const uint16_t date = slot.date(), time = slot.time();
    // Date 0x2C21 holds year 22, month 1 and day 1, written 01-01-2002. Seconds are stored halved,
    // hence the doubling.
    line += twoDigits((date & 0x1E0) / 32) + "-" + twoDigits(date & 0x1F) + "-" + std::to_string((date >> 9) + 1980);
    line += "  " + twoDigits(time >> 11) + "." + twoDigits((time & 0x7E0) / 32) + "." + twoDigits((time & 0x1F) * 2);
    line += cluster >= 0 ? right(cluster, 8) : std::string(8, ' ');
    if (invalid) {
        entry.error = true;
        // Ten spaces fill the column of the cluster count, so "Err Inv" lines up with "Err Num".
        line += std::string(10, ' ') + "Err Inv";
        return entry;
    }
    if (cluster == 0) return entry;
    const int32_t bytesPerCluster = image_.layout().bytesPerCluster();
    // Rounds up: with 4096 bytes per cluster, 4096 bytes need 1 cluster and 5000 need 2. Size 0
    // also gives 1, since -1 / 4096 truncates to 0, so an empty file that has a cluster is ok with
    // a chain of one.
    const int32_t needed = int32_t((counted - 1) / bytesPerCluster + 1);
    entry.counted = true;
    // A file's own need is its limit, so a chain that is too long comes back as -1 and prints as
    // "-".
    entry.count = chainLength(cluster, counted > 0 ? needed : DIRECTORY_CHAIN_LIMIT);
    entry.ok = !entry.file || entry.count == needed;
    line += " ";
    line += entry.count >= 0 ? right(entry.count, 7) : "      -";
    if (counted <= 0) return entry;
    if (entry.count != needed) {
        entry.error = true;
        line += "  Err Num";
    }
    return entry;
}

std::string ExpectedSearchLog::entryLine(const ImageSlot& slot) const { return describeEntry(slot).line; }

void ExpectedSearchLog::addSection(uint32_t cluster, const std::string& shortPath, const std::string& longPath, bool fullPath) {
    ExpectedSection section;
    section.cluster = cluster;
    section.root = cluster == tree_.rootCluster();
    section.shortPath = section.root ? "\\" : blankControls(shortPath);
    section.longPath = section.root ? "\\" : blankControls(longPath);
    if (fullPath) {
        ++counts_.fullPathDirs;
    } else {
        ++counts_.lostDirs;
    }
    bool obsolete = false;
    int64_t current = cluster;
    // The bound ends a looped chain, which would never reach an end mark.
    for (int guard = 0; guard < 65536; ++guard) {
        for (const ImageSlot& slot : tree_.clusterSlots(uint32_t(current))) {
            bool filler = std::all_of(slot.bytes.begin(), slot.bytes.begin() + 8, [](uint8_t b) { return b == 0xF6; });
            // A never-used slot is skipped but does not end the listing, so slots that
            // clusterSlots returns after it are still shown.
            if (slot.isNeverUsed() || filler || slot.isDeleted()) continue;
            const Entry entry = describeEntry(slot);
            section.lines.push_back(entry.line);
            obsolete = obsolete || entry.error;
            if (!entry.counted) continue;
            // A directory is counted at the entry that points to the cluster being read, its own
            // ".", and not at its parent's entry for it, so that it does not enter the totals
            // twice.
            if (fullPath && (int64_t(slot.cluster()) == current || entry.file)) {
                counts_.fullPathClusters += entry.count;
                ++counts_.fullPathEntries;
            }
            if (entry.file && fullPath) ++(entry.ok ? counts_.fullPathOkFiles : counts_.fullPathLostFiles);
            if (entry.file && !fullPath) ++(entry.ok ? counts_.lostDirOkFiles : counts_.lostDirLostFiles);
        }
        int64_t next = nextCluster(current);
        if (next == END_MARK) break;
        if (next <= 0) {
            section.lines.push_back("Invalid next directory cluster.");
            obsolete = true;
            break;
        }
        current = next;
    }
    if (obsolete) section.lines.push_back("May be obsolete directory.");
    sections_.push_back(section);
}

std::string ExpectedSearchLog::longPathComponent(const ImageSlot& slot) const {
    if (slot.longName.empty()) return slot.shortName() + "\\";
    std::string name = longComponent(slot.longName);
    // A name that comes out empty or with control characters drops its whole component, backslash
    // included.
    return name.empty() || hasControl(name) ? std::string() : name + "\\";
}

void ExpectedSearchLog::addTree() {
    for (const ImageDirectory& dir : tree_.walk()) {
        std::string shortPath, longPath;
        for (const ImageSlot& component : dir.shortNames) {
            shortPath += component.shortName() + "\\";
            longPath += longPathComponent(component);
        }
        addSection(dir.firstCluster, shortPath, longPath, true);
    }
}

void ExpectedSearchLog::addLostDirectory(uint32_t cluster, const std::string& prefix) {
    addLostBranch(cluster, prefix, prefix, 0);
}

void ExpectedSearchLog::addLostBranch(uint32_t cluster, const std::string& shortPath, const std::string& longPath,
                                      int depth) {
    addSection(cluster, shortPath, longPath, false);
    // Stops the descent in damaged trees whose subdirectories lead back to an ancestor. Skipping
    // "." and ".." below keeps sound trees from looping.
    if (depth > 64) return;
    for (const ImageSlot& slot : tree_.directorySlots(cluster)) {
        if (slot.isDeleted() || slot.isNeverUsed() || !slot.isDirectory() || slot.isDot() || slot.isDotDot()) continue;
        addLostBranch(slot.cluster(), shortPath + slot.shortName() + "\\", longPath + longPathComponent(slot), depth + 1);
    }
}

ExpectedCounts ExpectedSearchLog::counts() const {
    ExpectedCounts c = counts_;
    FatImageTree::FatCounts fat = tree_.countFat();
    c.fatChainEnds = fat.chainEnds;
    c.fatLinks = fat.links;
    return c;
}

std::vector<std::string> ExpectedSearchLog::headerLines() const {
    const SearchNumbers n = image_.numbers();
    std::vector<std::string> lines = {
        "",
        "Salvor, version 5.5. ",
        "",
        padded("Disk number:", 29) + "1",
        padded("Cylinder number:", 28) + number(n.cylinder),
        padded("Head:", 28) + number(n.head),
        padded("Sector:", 28) + number(n.sector),
        padded("Assumed FAT size (sectors):", 28) + number(n.fatSize),
        padded("Assumed cluster size (KB):", 28) + number(n.clusterKB),
        n.fatSize > 256 ? padded("Assumed root cluster:", 28) + number(n.root)
                        : padded("Assumed root size (entries):", 28) + number(n.root),
        padded("Assumed partition size (MB):", 28) + number(partitionSizeMB_),
        padded("Codepage used during search:", 28) + number(codePage_),
        "",
    };
    if (reduced()) lines.insert(lines.end(), {"Assumed partition size reduced due to end of disk.", ""});
    lines.push_back("Name               Size  MM-DD-YYYY  Time     First    No of");
    lines.push_back("                                              cluster  clusters");
    return lines;
}

std::vector<std::string> ExpectedSearchLog::sectionLines() const {
    std::vector<ExpectedSection> ordered = sections_;
    std::stable_sort(ordered.begin(), ordered.end(), [](const ExpectedSection& a, const ExpectedSection& b) {
        return a.cluster < b.cluster;
    });
    std::vector<std::string> lines;
    auto emit = [&lines](const ExpectedSection& s) {
        lines.push_back("");
        if (s.root) lines.push_back("Assumed root directory:");
        lines.push_back("Directory cluster: " + number(s.cluster));
        lines.push_back(s.shortPath);
        lines.push_back(s.longPath);
        lines.insert(lines.end(), s.lines.begin(), s.lines.end());
    };
    size_t next = 0;
    int state = 0;
    // Sections come out in steps of 10000 clusters. state is 0 before the first section, 1 when
    // this step wrote one, 2 while waiting for a step without one, and 3 once that step has added
    // its empty line. With one section at 9000 and lastCluster_ 35000, the step to 20000 adds an
    // empty line and the step to 30000 adds nothing.
    for (int64_t point = PROGRESS_STEP; point <= lastCluster_; point += PROGRESS_STEP) {
        for (; next < ordered.size() && ordered[next].cluster <= point; ++next) {
            emit(ordered[next]);
            state = 1;
        }
        if (state == 1) {
            state = 2;
        } else if (state == 2) {
            lines.push_back("");
            state = 3;
        }
    }
    for (; next < ordered.size(); ++next) emit(ordered[next]);
    return lines;
}

std::vector<std::string> ExpectedSearchLog::summaryLines() const {
    // In the FAT a used cluster either ends a chain or links to the next, so the used total below
    // is the sum of both counts.
    const ExpectedCounts c = counts();
    auto count = [](const char* label, int32_t value) { return std::string(label) + right(value, 8); };
    std::vector<std::string> lines = {
        "",
        count("No of directories with full path                ", c.fullPathDirs),
        count("No of maybe OK files in these directories       ", c.fullPathOkFiles),
        count("No of lost files in these directories           ", c.fullPathLostFiles),
        "",
        count("No of obsolete or lost directories:             ", c.lostDirs),
        count("No of maybe OK files in these directories:      ", c.lostDirOkFiles),
        count("No of lost files in these directories:          ", c.lostDirLostFiles),
        "",
        count("No of files/directories according to FAT:       ", c.fatChainEnds),
        count("No of entries in directories with full path:    ", c.fullPathEntries),
        "",
        count("Used clusters according to FAT:                 ", c.fatChainEnds + c.fatLinks),
        count("Used clusters in entries with full path:        ", c.fullPathClusters),
    };
    // The unreadable-sectors line is left open; the empty line before
    // "Finished." ends it instead.
    if (unreadableSectors_) lines.insert(lines.end(), {"", "There were sectors, which could not be read."});
    if (!unreadableSectors_) lines.push_back("");
    lines.push_back("Finished.");
    return lines;
}

std::string ExpectedSearchLog::text() const {
    std::string all;
    for (const std::vector<std::string>& lines : {headerLines(), sectionLines(), summaryLines()}) {
        for (const std::string& line : lines) all += line + "\r\n";
    }
    return all;
}

std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Undoes text(): the CR LF after the last line adds no empty line, and a text without a final
    // CR LF keeps its last piece.
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace salvor::test

#pragma once
// The search log a search over an MkfsImage must write, put together from
// the tree the test wrote (as FatImageTree reads it back from the intact
// image) and the fixed line formats of the log. Whole-file comparisons use
// it, so a missing or an extra line fails.

#include <cstdint>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"

namespace salvor::test {

struct ExpectedCounts {
    int32_t fullPathDirs = 0, fullPathOkFiles = 0, fullPathLostFiles = 0;
    int32_t lostDirs = 0, lostDirOkFiles = 0, lostDirLostFiles = 0;
    int32_t fullPathEntries = 0, fullPathClusters = 0;
    int32_t fatChainEnds = 0, fatLinks = 0;
};

/// One directory section: its cluster, its two path lines and its lines.
struct ExpectedSection {
    uint32_t cluster = 0;
    bool root = false;
    std::string shortPath;
    std::string longPath;
    std::vector<std::string> lines;  // entry lines and end messages
};

class ExpectedSearchLog {
public:
    ExpectedSearchLog(const MkfsImage& image, const FatImageTree& tree, int codePage);

    /// The root and every directory below it, all with full path.
    void addTree();
    /// A directory the scan finds but whose path breaks off, and the
    /// directories below it; prefix is the unresolved part ("?000123\").
    void addLostDirectory(uint32_t cluster, const std::string& prefix);

    /// The fields a search shows for these numbers on this disk.
    int32_t lastCluster() const { return lastCluster_; }
    int32_t partitionSizeMB() const { return partitionSizeMB_; }
    bool reduced() const { return reduction_ > 256; }
    /// Scanned clusters lie past the end of the disk.
    bool unreadableSectors() const { return unreadableSectors_; }

    const std::vector<ExpectedSection>& sections() const { return sections_; }
    ExpectedCounts counts() const;

    /// Everything up to the column heads.
    std::vector<std::string> headerLines() const;
    /// The sections in scan order, with the empty lines of the progress points.
    std::vector<std::string> sectionLines() const;
    std::vector<std::string> summaryLines() const;
    /// The whole file, CR LF after every line.
    std::string text() const;

    /// The entry line of a slot.
    std::string entryLine(const ImageSlot& slot) const;
    /// Code-page bytes of a long name as path lines show it.
    std::string longComponent(const std::u16string& name) const;

private:
    struct Entry {
        std::string line;
        bool file = false;
        bool error = false;    // "Err Inv" or "Err Num": the directory may be obsolete
        bool counted = false;  // the chain was measured
        int32_t count = 0;
        bool ok = false;
    };
    Entry describeEntry(const ImageSlot& slot) const;
    std::string longPathComponent(const ImageSlot& slot) const;
    void addLostBranch(uint32_t cluster, const std::string& shortPath, const std::string& longPath, int depth);
    void addSection(uint32_t cluster, const std::string& shortPath, const std::string& longPath, bool fullPath);
    int32_t chainLength(int64_t start, int32_t limit) const;
    int64_t nextCluster(int64_t cluster) const;

    const MkfsImage& image_;
    const FatImageTree& tree_;
    int codePage_;
    int32_t lastCluster_ = 0;
    int32_t partitionSizeMB_ = 0;
    int32_t reduction_ = 0;
    int32_t capacityIndex_ = 0;
    bool unreadableSectors_ = false;
    std::vector<ExpectedSection> sections_;
    ExpectedCounts counts_;
};

/// The lines of a file (CR LF ends), for comparisons that name the first difference.
std::vector<std::string> splitCrLf(const std::string& text);

}  // namespace salvor::test

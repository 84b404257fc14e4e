#pragma once
// The search log's machine-readable twin: JSON Lines beside the search log,
// one record per line (a header, each directory section followed by its
// entries, the summary), with names as exact UTF-8. docs/search-twin.md
// describes the records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/SearchSummary.h"
#include "fat/CodePages.h"
#include "partition/FatStatistics.h"
#include "partition/PartitionLayout.h"
#include "platform/ItemPipe.h"
#include "scan/ClusterScan.h"
#include "scan/ListingOptions.h"
#include "scan/RunCounters.h"
#include "scan/SearchRecords.h"

namespace salvor {

class Output;

/// The twin's record format; a reader meeting a higher one may not understand it.
constexpr int SEARCH_TWIN_FORMAT = 1;

/// Takes the engine's records and writes them to the twin through Output: a
/// section's record follows its last line, so it holds the end message and
/// the obsolete mark, and its entries follow it. The records are made on a
/// thread of their own while the scan goes on, and reach Output at fixed
/// points: before the twin is flushed (each progress report) or closed, after
/// every RECORDS_PER_WRITE records at a section's end, and at finish().
class SearchTwin : public SearchRecords {
public:
    // Bounds the text held back, about 300 bytes a record.
    static constexpr int64_t RECORDS_PER_WRITE = 4096;

    SearchTwin(Output& out, const CodePages& codePages);
    ~SearchTwin() override;
    SearchTwin(const SearchTwin&) = delete;
    SearchTwin& operator=(const SearchTwin&) = delete;

    void onSection(const SectionRecord& section) override;
    void onEntry(const EntryRecord& entry) override;
    void onSectionEnd(const SectionEnd& end) override;
    /// Writes every record made so far; the records of a section still open
    /// wait for its end.
    void finish();

private:
    enum class HeldKind { sectionStart, entry, sectionEnd };
    /// What the engine reported, held until its record is made.
    struct HeldRecord {
        HeldKind kind = HeldKind::entry;
        // A section start's: the record, its paths in the two strings
        SectionRecord section;
        std::string shortPath, exactLongPath;
        // An entry's
        DirEntry entry;
        std::u16string longNameUnits;
        int32_t firstCluster = 0;
        bool counted = false;
        int32_t clusterCount = 0;
        bool unadjustedChain = false;
        std::string status;
        // A section end's
        std::string endMessage;
        bool mayBeObsolete = false;
        int64_t entries = 0;
    };
    // Enough for a few directories: the scan seldom waits for room.
    static constexpr size_t HELD_RECORDS = 1024;
    /// On the pipe's thread: an entry's text into sectionEntries_, a section's into ready_.
    void makeRecord(const HeldRecord& held);

    Output& out_;
    const CodePages& codePages_;
    int64_t entryCount_ = 0;   // of the open section
    int64_t recordsHeld_ = 0;  // put since the last write
    // The pipe's thread keeps these; they are read only once it is drained.
    HeldRecord openSection_;      // its section and paths: the record of the section being listed
    std::string sectionEntries_;  // the open section's entry records, waiting for its record
    std::string ready_;           // whole sections, waiting for a write
    ItemPipe<HeldRecord> pipe_;   // last: its thread writes the two above
};

/// What the header record tells of a search beside its layout.
struct TwinHeaderFacts {
    FatCopy fatCopy = FatCopy::preferSecond;  // the copy the FAT reads take, as the search log's header shows it
    ListingOptions listing;
    std::optional<int32_t> copyFilesDirectory;
    int16_t codePage = 0;
    std::string_view version;
};
/// The header record: the search's numbers, layout, options and code page.
std::string twinHeaderRecord(const PartitionLayout& layout, const TwinHeaderFacts& facts);

/// What the summary reports beside the counters.
struct TwinSummaryFacts {
    SummaryForm form = SummaryForm::full;
    FatStatistics statistics;
    bool unreadableSectors = false;
};
/// The summary record: every count of the summary, null where its form has none.
std::string twinSummaryRecord(const PartitionLayout& layout, const RunCounters& counters, const TwinSummaryFacts& facts);

/// One section's record, after its last line.
std::string twinSectionRecord(const SectionRecord& section, const SectionEnd& end, int64_t entries,
                              const CodePages& codePages);
/// The record of a directory an entry names whose first cluster cannot be read.
std::string twinUnreadableRecord(const UnreadableDirectory& directory, const CodePages& codePages);
/// One entry's record, in the section at directoryCluster.
std::string twinEntryRecord(int32_t directoryCluster, const EntryRecord& entry, const CodePages& codePages);

/// "YYYY-MM-DDTHH:MM:SS" of the DOS date and time words, or nothing when they
/// name no real moment.
std::optional<std::string> isoDateTime(uint16_t date, uint16_t time);
/// The status words of an entry line's tail: runs of two and more blanks part them.
std::vector<std::string_view> statusWords(std::string_view tail);

}  // namespace salvor

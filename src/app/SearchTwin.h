#pragma once
// The search log's machine-readable twin: JSON Lines beside the search log,
// one record per line (a header, each directory section followed by its
// entries, the summary), with names as exact UTF-8. docs/search-twin.md
// describes the records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/SearchSummary.h"
#include "fat/CodePages.h"
#include "partition/FatStatistics.h"
#include "partition/PartitionLayout.h"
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
/// the obsolete mark, and its entries follow it. The records are made as the
/// engine reports them, on its thread: handing them to a thread of their own
/// cost the scan more than making them. They reach Output at fixed points:
/// before the twin is flushed (each progress report) or closed, after every
/// RECORDS_PER_WRITE records at a section's end, and at finish().
class SearchTwin : public SearchRecords {
public:
    // Bounds the text held back, about 300 bytes a record: small enough to
    // stay in the core's cache between writes.
    static constexpr int64_t RECORDS_PER_WRITE = 1024;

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
    Output& out_;
    const CodePages& codePages_;
    int64_t entryCount_ = 0;   // of the open section
    int64_t recordsHeld_ = 0;  // made since the last write
    // The section being listed, its paths held here: the engine's change.
    SectionRecord openSection_;
    std::string shortPath_, exactLongPath_;
    std::string sectionEntries_;  // the open section's entry records, waiting for its record
    std::string ready_;           // whole sections, waiting for a write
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
/// twinSectionRecord, appended to out.
void appendTwinSectionRecord(std::string& out, const SectionRecord& section, const SectionEnd& end, int64_t entries,
                             const CodePages& codePages);
/// The record of a directory an entry names whose first cluster cannot be read.
std::string twinUnreadableRecord(const UnreadableDirectory& directory, const CodePages& codePages);
/// One entry's record, in the section at directoryCluster.
std::string twinEntryRecord(int32_t directoryCluster, const EntryRecord& entry, const CodePages& codePages);
/// twinEntryRecord, appended to out.
void appendTwinEntryRecord(std::string& out, int32_t directoryCluster, const EntryRecord& entry,
                           const CodePages& codePages);

using IsoDateTimeText = std::array<char, 19>;
/// "YYYY-MM-DDTHH:MM:SS" of the DOS date and time words, or nothing when they
/// name no real moment.
std::optional<std::string> isoDateTime(uint16_t date, uint16_t time);
/// isoDateTime into text; false when there is none.
bool isoDateTimeInto(uint16_t date, uint16_t time, IsoDateTimeText& text);

/// Calls word(w) for each status word of an entry line's tail, in order: runs
/// of two and more blanks part them.
template <typename WordFunction>
void forEachStatusWord(std::string_view tail, WordFunction word) {
    size_t at = tail.find_first_not_of(' ');
    while (at != std::string_view::npos) {
        size_t end = tail.find("  ", at);
        if (end == std::string_view::npos) end = tail.size();
        const std::string_view found = tail.substr(at, end - at);
        word(found.substr(0, found.find_last_not_of(' ') + 1));
        at = tail.find_first_not_of(' ', end);
    }
}
/// The status words of forEachStatusWord.
std::vector<std::string_view> statusWords(std::string_view tail);

}  // namespace salvor

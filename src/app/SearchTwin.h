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
#include "engine/CodePages.h"
#include "engine/SearchRecords.h"
#include "partition/FatStatistics.h"
#include "partition/PartitionLayout.h"

namespace salvor {

class Output;

/// The twin's record format; a reader meeting a higher one may not understand it.
constexpr int SEARCH_TWIN_FORMAT = 1;

/// Takes the engine's records and writes them to the twin through Output: a
/// section's record follows its last line, so it holds the end message and
/// the obsolete mark, and its entries follow it.
class SearchTwin : public SearchRecords {
public:
    SearchTwin(Output& out, const CodePages& codePages) : out_(out), codePages_(codePages) {}

    void onSection(const SectionRecord& section) override;
    void onEntry(const EntryRecord& entry) override;
    void onSectionEnd(const SectionEnd& end) override;

private:
    Output& out_;
    const CodePages& codePages_;
    SectionRecord section_;
    std::string shortPath_, exactLongPath_;  // section_ points into these
    std::string entries_;                    // the section's entry records, waiting for its record
    int64_t entryCount_ = 0;
};

/// The header record: the search's numbers, layout, options and code page.
std::string twinHeaderRecord(const PartitionLayout& layout, int16_t codePage, std::string_view version);

/// What the summary reports beside the counters.
struct TwinSummaryFacts {
    SummaryForm form = SummaryForm::full;
    FatStatistics statistics;
    bool unreadableSectors = false;
};
/// The summary record: every count of the summary, null where its form has none.
std::string twinSummaryRecord(const PartitionLayout& layout, const TwinSummaryFacts& facts);

/// One section's record, after its last line.
std::string twinSectionRecord(const SectionRecord& section, const SectionEnd& end, int64_t entries,
                              const CodePages& codePages);
/// One entry's record, in the section at directoryCluster.
std::string twinEntryRecord(int32_t directoryCluster, const EntryRecord& entry, const CodePages& codePages);

/// "YYYY-MM-DDTHH:MM:SS" of the DOS date and time words, or nothing when they
/// name no real moment.
std::optional<std::string> isoDateTime(uint16_t date, uint16_t time);
/// The status words of an entry line's tail: runs of two and more blanks part them.
std::vector<std::string_view> statusWords(std::string_view tail);

}  // namespace salvor

#pragma once
// The copy run's account of what came back: the copier tells it each file's
// outcome, the scan's entry records the entries that never reach a copy (an
// invalid entry, a wrong cluster count), the run each directory it restores
// or skips. It keeps the totals of the closing block and one report line per
// file or directory not restored whole, by its exact path.

#include <cstdint>
#include <string>
#include <vector>

#include "copy/CopyOutcomes.h"
#include "scan/EngineContext.h"
#include "scan/SearchRecords.h"

namespace salvor {

struct RunContext;

/// What a copy run counts.
struct CopyTotals {
    int64_t saved = 0;         // files written, F6 damaged and partial ones among them
    int64_t f6Damaged = 0;
    int64_t partial = 0;
    int64_t readError = 0;
    int64_t wrongCount = 0;
    int64_t invalidEntry = 0;
    int64_t aboveMax = 0;
    int64_t belowMin = 0;
    int64_t pastEnd = 0;
    int64_t openOrWriteError = 0;
    int64_t stopped = 0;       // a stop signal came before the copy was whole
    int64_t exists = 0;        // counted apart: already there
    int64_t directoriesRestored = 0;
    int64_t notEmpty = 0;
    int64_t cannotBeEntered = 0;
    int64_t notADirectory = 0;  // no "." and ".." and no twin to say otherwise
    int64_t namedNotFound = 0;
    int64_t bytesWritten = 0;
    bool operator==(const CopyTotals&) const = default;

    int64_t notRestored() const {
        return readError + wrongCount + invalidEntry + aboveMax + belowMin + pastEnd + openOrWriteError + stopped;
    }
    int64_t directoriesNotCopied() const { return notEmpty + cannotBeEntered + notADirectory; }
};

/// Why a directory of the run was not copied.
enum class DirectorySkip { notEmpty, cannotBeEntered, notADirectory };

class CopyTally : public CopyOutcomes, public SearchRecords {
public:
    explicit CopyTally(RunContext& ctx);

    /// The directory whose files come next: its path as the report names it
    /// (UTF-8, "\" after each name; empty: the path the scan gives its
    /// section) and its host path, for the messages.
    void intoDirectory(std::string path, std::string hostPath);
    void directoryRestored() { ++totals_.directoriesRestored; }
    void directorySkipped(const std::string& path, DirectorySkip why);
    /// A directory an entry names whose first cluster could not be read.
    void namedNotFound(const std::string& path, bool notRescued);

    void onFile(const FileOutcome& outcome) override;

    /// The scan's records reach next as well (a COPYFILES search's twin).
    void forwardRecordsTo(SearchRecords* next) { next_ = next; }
    void onSection(const SectionRecord& section) override;
    void onEntry(const EntryRecord& entry) override;
    void onSectionEnd(const SectionEnd& end) override;

    const CopyTotals& totals() const { return totals_; }
    /// The report's lines so far, UTF-8, each with its LF.
    const std::string& reportLines() const { return report_; }

private:
    void addLine(const std::string& path, const std::string& size, const std::string& reason,
                 const std::string& detail = {});
    std::string filePath(const std::string& name) const;

    RunContext& ctx_;
    CopyTotals totals_;
    std::string report_;
    std::string directoryPath_;
    bool pathGiven_ = false;
    std::string hostDirectory_;
    SearchRecords* next_ = nullptr;
};

/// While it lives, the scan's records reach the tally first, then whatever
/// took them before.
class TallyHearsRecords {
public:
    TallyHearsRecords(EngineContext& engine, CopyTally& tally) : engine_(engine), previous_(engine.records) {
        tally.forwardRecordsTo(previous_);
        engine.records = &tally;
    }
    ~TallyHearsRecords() { engine_.records = previous_; }
    TallyHearsRecords(const TallyHearsRecords&) = delete;
    TallyHearsRecords& operator=(const TallyHearsRecords&) = delete;

private:
    EngineContext& engine_;
    SearchRecords* previous_;
};

/// The report's form of a directory path: from the root with a leading "\",
/// a lost one from its "?" on. The root is "\".
std::string reportPath(const std::string& exactPath);

/// "offset+length" of each range, comma-separated, as the failure log names them.
std::string byteRangesText(const std::vector<ByteRun>& ranges);

}  // namespace salvor

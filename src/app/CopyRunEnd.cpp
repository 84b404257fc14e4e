/*
 * Ends a copy run by turning the tally's totals into the closing block and, given a start
 * directory, into a report file that carries the same block. A small guard object hangs this work
 * on the run context as a callback, so it stays available to the run's end for as long as that
 * object lives. The report is written first and the block printed after it, since the last line
 * shown must say where the report went or that writing it failed.
 */
#include "app/CopyRunEnd.h"

#include <optional>
#include <span>

#include "app/RunContext.h"
#include "base/NumberText.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr const char* REPORT_BASE = "salvor-report";
// reportName pads to three digits with 3 - digits.size(), an unsigned subtraction that would wrap
// round for a number above 999.
constexpr int LAST_REPORT_NUMBER = 999;
constexpr size_t LABEL_WIDTH = 36;
constexpr int COUNT_WIDTH = 12;

// Blanks fill the label up to 36 columns so that the counts line up: "Files saved:" has 12
// characters and gets 24 blanks. A longer label is kept whole and pushes its count to the right.
std::string countLine(std::string label, int64_t count) {
    label.resize(std::max(label.size(), LABEL_WIDTH), ' ');
    return label + formatNumberRight(count, COUNT_WIDTH);
}

/// salvor-report.txt, then salvor-report.001.txt and on, as the failure log and the needed map count.
std::string reportName(int n) {
    if (n == 0) return std::string(REPORT_BASE) + ".txt";
    const std::string digits = std::to_string(n);
    return std::string(REPORT_BASE) + "." + std::string(3 - digits.size(), '0') + digits + ".txt";
}

/// The report made under the first name not taken; its name in name.
std::unique_ptr<OutputFile> createReport(DirectoryHandle& start, std::string& name) {
    for (int n = 0; n <= LAST_REPORT_NUMBER; ++n) {
        name = reportName(n);
        // Only a taken name leads on to the next number. Any other failure ends the search with no
        // file, and name keeps the name that failed for the error message.
        NewFile made = start.createNew(name);
        if (made.file || !made.nameTaken) return std::move(made.file);
    }
    return nullptr;
}

bool writeReport(DirectoryHandle& start, const std::string& text, std::string& name) {
    std::unique_ptr<OutputFile> file = createReport(start, name);
    if (!file) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const bool written = file->write(std::span<const uint8_t>(bytes, text.size())) && file->sync();
    // close() stands first in the condition so that it runs even after a failed write or sync;
    // success needs all three.
    return file->close() && written;
}

/// Where the report lies, as the host names it (the start directory's name
/// has a code-page form, or the run would not have started); the program's
/// own path of the drive when the host gives none.
std::string reportLocation(const RunContext& ctx, const std::string& name) {
    std::optional<std::string> here = ctx.host.files.currentDirectory();
    std::optional<std::string> text = here ? ctx.codePages.fromUtf8(*here + "/" + name) : std::nullopt;
    if (text) return *text;
    const std::string& start = ctx.options.startDirectory;
    // A start directory "OUT" gives "\OUT\salvor-report.txt", an empty one "\salvor-report.txt".
    return "\\" + start + (start.empty() ? "" : "\\") + name;
}

}  // namespace

// The "of them" rows are parts of the files saved, not additions to them. The rows for stopped
// files and for clusters without "." and ".." appear only when their counts are not zero.
std::vector<std::string> closingBlockLines(const CopyTotals& t, bool partialGiven) {
    std::vector<std::string> lines = {
        "Copy summary:",
        countLine("Files saved:", t.saved),
        countLine("  of them F6 damaged:", t.f6Damaged),
    };
    if (partialGiven) lines.push_back(countLine("  of them partial:", t.partial));
    const std::vector<std::string> more = {
        countLine("Files not restored:", t.notRestored()),
        countLine("  read error:", t.readError),
        countLine("  wrong cluster count:", t.wrongCount),
        countLine("  invalid entry:", t.invalidEntry),
        countLine("  above MAX / below MIN:", t.aboveMax + t.belowMin),
        countLine("  past the partition's end:", t.pastEnd),
        countLine("  open or write error:", t.openOrWriteError),
    };
    lines.insert(lines.end(), more.begin(), more.end());
    if (t.stopped != 0) lines.push_back(countLine("  stopped:", t.stopped));
    const std::vector<std::string> directories = {
        countLine("Files already there (Exists):", t.exists),
        countLine("Directories restored:", t.directoriesRestored),
        countLine("Directories not copied:", t.directoriesNotCopied()),
        countLine("  target holds files:", t.notEmpty),
        countLine("  target could not be entered:", t.cannotBeEntered),
    };
    lines.insert(lines.end(), directories.begin(), directories.end());
    if (t.notADirectory != 0) lines.push_back(countLine("  no \".\" and \"..\":", t.notADirectory));
    lines.push_back(countLine("Directories named but unreadable:", t.namedNotFound));
    lines.push_back(countLine("Bytes written:", t.bytesWritten));
    return lines;
}

std::string reportText(const CopyTally& tally, bool partialGiven) {
    std::string text =
        "Salvor copy report: each file or directory not restored whole, and each file already there.\n"
        "Path, size in bytes, reason and what more is known, separated by tabs.\n\n";
    text += tally.reportLines();
    // The head already ends in an empty line, so another is added only when the tally's lines
    // stand between it and the block.
    if (!tally.reportLines().empty()) text += '\n';
    for (const std::string& line : closingBlockLines(tally.totals(), partialGiven)) text += line + '\n';
    return text;
}

void closeCopyRun(RunContext& ctx, const CopyTally& tally, DirectoryHandle* start) {
    const bool partial = ctx.options.listing.partial;
    std::string name;
    const bool reported = start && writeReport(*start, reportText(tally, partial), name);
    auto print = [&](const std::string& line) {
        if (start) {
            ctx.out.printAndLog(line + CRLF);
        } else {
            ctx.out.printScreen(line + CRLF);
        }
    };
    print("");
    for (const std::string& line : closingBlockLines(tally.totals(), partial)) print(line);
    if (!start) return;
    print(reported ? "Report written to " + reportLocation(ctx, name) + "."
                   : "Error writing " + (name.empty() ? reportName(0) : name));
}

// The callback holds ctx and tally by reference and start as a bare pointer, so all three must
// outlive this object.
CopyRunEnd::CopyRunEnd(RunContext& ctx, const CopyTally& tally, DirectoryHandle* start) : ctx_(ctx) {
    ctx.atRunEnd = [&ctx, &tally, start] { closeCopyRun(ctx, tally, start); };
}

// Clears the callback before what it refers to can go away. An earlier callback is not put back,
// so only one such object may live per context at a time.
CopyRunEnd::~CopyRunEnd() { ctx_.atRunEnd = nullptr; }

}  // namespace salvor

/*
 * Counts what became of the files and directories of a copy run and gathers a tab-separated report
 * line for each that was not saved whole or was already there. Section and entry events from the
 * scan are noted here and passed on to the next receiver when one is set, while the copy's own
 * results arrive through separate calls. Entries that never reach the copy are judged by their
 * status text, the others by the fate the copy reports. Both kinds of line are built on the
 * current directory path, so that must be set before a file is reported.
 */
#include "app/CopyTally.h"

#include "app/Hints.h"
#include "app/RunContext.h"
#include "fat/ShortNames.h"

namespace salvor {

namespace {

/// The name a reader of the intact disk shows: the long one, else the 8.3
/// name with its lower-case bits, in UTF-8.
std::string exactName(RunContext& ctx, const DirEntry& entry, std::string_view longName) {
    if (!longName.empty()) return std::string(longName);
    return ctx.codePages.toUtf8(shortFileNameAsShown(entry));
}

std::string writeFailureText(WriteFailure failure) {
    switch (failure) {
        case WriteFailure::noSpace:
            return "no space left";
        case WriteFailure::tooLarge:
            return "file too large";
        case WriteFailure::permissionDenied:
            return "permission denied";
        // Without a known cause the text stays general, so a report line still carries a reason.
        case WriteFailure::none:
        case WriteFailure::other:
            break;
    }
    return "refused by the host";
}

}  // namespace

std::string reportPath(const std::string& exactPath) {
    // The root comes in as "" or "\" and both give "\". "DOCS\" becomes "\DOCS\", while a path
    // starting with "?" gets no leading "\", since its way up to the root is unknown.
    if (exactPath.empty() || exactPath == "\\") return "\\";
    if (exactPath.front() == '?' || exactPath.front() == '\\') return exactPath;
    return "\\" + exactPath;
}

// Each range is written as offset+length: 512 bytes at 0 and 1024 bytes at 4096 give
// "0+512,4096+1024". No ranges give an empty text.
std::string byteRangesText(const std::vector<ByteRun>& ranges) {
    std::string text;
    for (const ByteRun& range : ranges) {
        if (!text.empty()) text += ',';
        text += std::to_string(range.offset) + "+" + std::to_string(range.length);
    }
    return text;
}

// Keeps only a reference, so the context must outlive the tally.
CopyTally::CopyTally(RunContext& ctx) : ctx_(ctx) {}

void CopyTally::intoDirectory(std::string path, std::string hostPath) {
    // Remembers whether the caller named the directory. If not, the path stands at "\" until
    // onSection replaces it with the one the scan found; a path that was given is never replaced
    // there.
    pathGiven_ = !path.empty();
    directoryPath_ = reportPath(path);
    hostDirectory_ = std::move(hostPath);
}

void CopyTally::addLine(const std::string& path, const std::string& size, const std::string& reason,
                        const std::string& detail) {
    report_ += path + '\t' + size + '\t' + reason;
    // Without detail the line ends after its third field, with no trailing tab.
    if (!detail.empty()) report_ += '\t' + detail;
    report_ += '\n';
}

std::string CopyTally::filePath(const std::string& name) const {
    const std::string& directory = directoryPath_;
    // The separator is added only where it is missing: both "\DOCS" and "\DOCS\" give
    // "\DOCS\A.TXT".
    return directory + (directory.empty() || directory.back() == '\\' ? "" : "\\") + name;
}

void CopyTally::directorySkipped(const std::string& path, DirectorySkip why) {
    // Each reason has its own counter, so the closing block can break the total down. The size
    // field is "-", as in other directory lines.
    switch (why) {
        case DirectorySkip::notEmpty:
            ++totals_.notEmpty;
            addLine(reportPath(path), "-", "directory not copied: its target is not empty");
            break;
        case DirectorySkip::cannotBeEntered:
            ++totals_.cannotBeEntered;
            addLine(reportPath(path), "-", "directory not copied: its target cannot be entered");
            break;
        case DirectorySkip::notADirectory:
            ++totals_.notADirectory;
            addLine(reportPath(path), "-", "directory not copied: its cluster does not begin with \".\" and \"..\"");
            break;
    }
}

void CopyTally::namedNotFound(const std::string& path, bool notRescued) {
    // Both causes share one counter; only the report line tells them apart.
    ++totals_.namedNotFound;
    addLine(reportPath(path), "-",
            std::string("directory named by an entry but unreadable: its first cluster ") +
                (notRescued ? "is not rescued in the mapfile" : "could not be read"));
}

void CopyTally::onFile(const FileOutcome& outcome) {
    const CopyStepEntry& step = outcome.step;
    const std::string path = filePath(exactName(ctx_, step.entry, step.longName.utf8));
    const std::string size = std::to_string(step.entry.size);
    switch (outcome.fate) {
        case FileFate::saved:
        case FileFate::partial:
            ++totals_.saved;
            // Bytes are added for saved and partial files alone; what a failed or stopped copy
            // wrote is not in the total.
            totals_.bytesWritten += outcome.bytesWritten;
            // Partial goes before filler: a partial file that also holds filler bytes counts as
            // partial, not as F6 damaged. A file saved whole without filler gets no report line.
            if (outcome.fate == FileFate::partial) {
                ++totals_.partial;
                addLine(path, size, "partial: saved with zero bytes where it could not be read",
                        "unreadable " + byteRangesText(outcome.unreadable));
            } else if (outcome.fillerFound) {
                ++totals_.f6Damaged;
                addLine(path, size, "F6 damaged: saved, but it holds fdisk's filler bytes");
            }
            break;
        case FileFate::exists:
            ++totals_.exists;
            addLine(path, size, "already there: a file of its name exists");
            break;
        case FileFate::aboveMax:
            ++totals_.aboveMax;
            addLine(path, size, "above MAX");
            break;
        case FileFate::belowMin:
            ++totals_.belowMin;
            addLine(path, size, "below MIN");
            break;
        case FileFate::pastEnd:
            ++totals_.pastEnd;
            addLine(path, size, "past end: taken as contiguous, it runs past the partition's end");
            break;
        case FileFate::openError:
            ++totals_.openOrWriteError;
            // The detail is the path on the host, as the name used there may differ from the exact
            // name in the first field.
            addLine(path, size, "open error: it could not be created", hostDirectory_ + "/" + outcome.hostName);
            break;
        case FileFate::writeError:
            ++totals_.openOrWriteError;
            addLine(path, size, "write error: " + writeFailureText(outcome.writeFailure),
                    hostDirectory_ + "/" + outcome.hostName);
            hintWriteFailure(ctx_, hostDirectory_ + "/" + outcome.hostName, outcome.writeFailure);
            break;
        case FileFate::stopped:
            ++totals_.stopped;
            addLine(path, size, "stopped: the run was stopped before its copy was whole");
            break;
        case FileFate::readError:
            ++totals_.readError;
            // With no ranges known the detail stays empty and addLine leaves the field out.
            addLine(path, size, "read error", outcome.unreadable.empty() ? std::string()
                                                  : "unreadable " + byteRangesText(outcome.unreadable));
            break;
    }
}

// Sets the path before passing the section on, so the entries that follow are reported under it. A
// section without written paths falls back to "\".
void CopyTally::onSection(const SectionRecord& section) {
    // A COPYFILES search names its one directory as the scan resolved it.
    if (!pathGiven_) directoryPath_ = reportPath(section.pathsWritten ? std::string(section.exactLongPath) : "");
    if (next_) next_->onSection(section);
}

// Entries that never reach the copy: an invalid one, and one whose count is
// wrong where ERRNUM does not take it as contiguous.
void CopyTally::onEntry(const EntryRecord& record) {
    // Passed on before any test below, so the next receiver also gets directories and the entries
    // rejected here.
    if (next_) next_->onEntry(record);
    if (ordinaryKind(record.entry) != OrdinaryKind::file) return;
    // "Err Inv" goes before "Err Num": an entry whose status holds both is counted once, as
    // invalid.
    const bool invalid = record.status.find("Err Inv") != std::string_view::npos;
    // With ERRNUM given, an entry with "Err Num" is not counted here, because the copy takes it
    // and onFile reports its fate; counting it here too would enter it twice.
    const bool wrongCount = !invalid && !ctx_.options.listing.errNum &&
                            record.status.find("Err Num") != std::string_view::npos;
    if (!invalid && !wrongCount) return;
    const std::string path = filePath(exactName(ctx_, record.entry, longNameUtf8(record.longNameUnits)));
    const std::string size = std::to_string(record.entry.size);
    if (invalid) {
        ++totals_.invalidEntry;
        addLine(path, size, "invalid entry: its first cluster or its name cannot be right (Err Inv)");
    } else {
        ++totals_.wrongCount;
        addLine(path, size, "wrong cluster count: its chain does not fit its size (Err Num)");
    }
}

void CopyTally::onSectionEnd(const SectionEnd& end) {
    if (next_) next_->onSectionEnd(end);
}

}  // namespace salvor

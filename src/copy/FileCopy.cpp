#include "copy/FileCopy.h"

#include <optional>
#include <span>
#include <string>

#include "base/Text.h"
#include "copy/FileService.h"
#include "copy/HostNames.h"
#include "copy/TemporaryCopies.h"
#include "fat/FillerBytes.h"
#include "fat/ShortNames.h"
#include "scan/ClusterChunks.h"
#include "scan/EngineContext.h"
#include "scan/NeededSectors.h"

namespace salvor {

namespace {

/// "(n)" in front of a name, the mark of a copy whose name was taken. Built
/// by appending: GCC 12's inlining of literal + string warns in Release.
std::string withNumberInFront(int n, const std::string& name) {
    std::string out;
    out.reserve(name.size() + 8);
    out.push_back('(');
    out.append(std::to_string(n));
    out.push_back(')');
    out.append(name);
    return out;
}

constexpr const char* FAILURE_LOG = "SALVOR.LOG";
constexpr const char* RENAME_SCRIPT = "LONGNAME.BAT";
constexpr int LAST_FAILURE_LOG_NUMBER = 999;
constexpr int MAX_SUFFIX = 999;
constexpr size_t MAX_COPY_NAME_CHARACTERS = 128;

/// "SALVOR." and three digits with leading zeros.
std::string numberedFailureLog(int n) {
    std::string digits = std::to_string(n);
    return "SALVOR." + std::string(3 - digits.size(), '0') + digits;
}

/// The failure log's name after name in the order SALVOR.LOG, SALVOR.001 ...
/// SALVOR.999; nothing after the last.
std::optional<std::string> nextFailureLog(const std::string& name) {
    if (name == FAILURE_LOG) return numberedFailureLog(1);
    const int n = std::stoi(name.substr(name.size() - 3));
    if (n >= LAST_FAILURE_LOG_NUMBER) return std::nullopt;
    return numberedFailureLog(n + 1);
}

/// A name between double quotes, so "&", "^" or a blank cannot split the
/// line; "%" is doubled, as a batch file expands "%...%" even inside quotes.
/// A control character becomes a blank, as in the logs: a line feed or
/// carriage return would end the line and run the rest as a command.
std::string batchQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        if (c == '%') out += '%';
    }
    return out + "\"";
}

/// "offset+length" of each unreadable range in decimal, comma-separated.
std::string rangesText(const UnreadableBytes& unreadable) {
    std::string text;
    for (const ByteRun& range : unreadable.ranges) {
        if (!text.empty()) text += ',';
        text += std::to_string(range.offset) + "+" + std::to_string(range.length);
    }
    return text;
}

/// The run ends after this entry's line, with message on a line of its own.
EntryAnswer endRun(const char* message) { return {true, message}; }

/// A line into the failure log or the rename script. A file that cannot be
/// made is reported right after the status on the entry's line; one that
/// cannot be written, on a line of its own.
EntryAnswer writeOrEndRun(DirectoryTextFile& file, const std::string& text, std::string& line, const char* notCreated,
                          const char* notWritten) {
    switch (file.writeLine(text)) {
    case DirectoryTextFile::Outcome::written:
        return {};
    case DirectoryTextFile::Outcome::notCreated:
        line += notCreated;
        return {true, ""};
    case DirectoryTextFile::Outcome::notWritten:
        break;
    }
    return endRun(notWritten);
}

/// A file that MAX, MIN or the partition's end leaves out: what became of it
/// and the status words that say so.
struct LeftOut {
    FileFate fate;
    const char* statusWords;
};

std::optional<LeftOut> outsideLimits(const EngineContext& engine, const CopyStepEntry& step) {
    const ListingOptions& listing = engine.listing;
    const int64_t size = int64_t(step.entry.size);
    if (listing.maxValue != 0 && size > listing.maxValue) return LeftOut{FileFate::aboveMax, "  > Max"};
    if (listing.minValue != 0 && size < listing.minValue) return LeftOut{FileFate::belowMin, "  < Min"};
    // Contiguous from its first cluster, the file must end inside the partition.
    if (listing.errNum && int64_t(step.count) + step.cluster > int64_t(engine.layout.computed.lastCluster) - 1) {
        return LeftOut{FileFate::pastEnd, "  Past end"};
    }
    return std::nullopt;
}

}  // namespace

bool DirectoryCopy::beginDirectory() {
    if (!longNames_ && files_.findFirst(dir_, RENAME_SCRIPT).found) {
        engine_.out.printAndLog(std::string("LONGNAME.BAT already exists.") + CRLF);
        return false;
    }
    // The first free of SALVOR.LOG, SALVOR.001 ... SALVOR.999; the last when
    // none is. A name taken by the time the log is made gives way to the next.
    std::string failureLogName = FAILURE_LOG;
    for (int n = 1; n <= LAST_FAILURE_LOG_NUMBER && files_.findFirst(dir_, failureLogName).found; ++n) {
        failureLogName = numberedFailureLog(n);
    }
    failureLog_.expect(failureLogName, nextFailureLog);
    renameScript_.expect(RENAME_SCRIPT, nullptr);
    return true;
}

DirectoryCopy::NameTest DirectoryCopy::testName(const std::string& shortName, std::string& longName) {
    for (;;) {
        const std::string wanted = !longName.empty() && longNames_ ? longName : shortName;
        // A copy never stands under a temporary's name, where a later run
        // would take it for one left behind.
        if (beginsAsTemporary(wanted)) {
            if (suffixCounter_ >= MAX_SUFFIX) return NameTest::exists;
            longName = withNumberInFront(++suffixCounter_, longName);
            continue;
        }
        FoundFile found = files_.findFirst(dir_, wanted);
        if (!found.found) return NameTest::free;
        // Another file whose name differs only in case: this one gets "(n)" in front.
        if (upperAsciiLetters(longName) != found.shortName || longName == found.longName || suffixCounter_ >= MAX_SUFFIX) {
            return NameTest::exists;
        }
        longName = withNumberInFront(++suffixCounter_, longName);
    }
}

EntryAnswer DirectoryCopy::logFailure(const std::string& text, std::string& line) {
    return writeOrEndRun(failureLog_, text + CRLF, line, "Error creating SALVOR.LOG.", "Error writing SALVOR.LOG.");
}

EntryAnswer DirectoryCopy::addRenameLine(const std::string& shortName, const std::string& longName,
                                         std::string& line) {
    const std::string text = "ren " + batchQuoted(shortName) + " " + batchQuoted(longName) + CRLF;
    return writeOrEndRun(renameScript_, text, line, "Error creating LONGNAME.BAT.", "Error writing LONGNAME.BAT");
}

void DirectoryCopy::tell(const FileOutcome& outcome) {
    if (outcomes_) outcomes_->onFile(outcome);
}

NextClusterRule DirectoryCopy::copyRule() const {
    return engine_.listing.errNum ? NextClusterRule::succession : NextClusterRule::followFat;
}

ClusterCopy DirectoryCopy::copyClusters(OutputFile& file, const DirEntry& entry, int32_t cluster, int32_t count) {
    ClusterCopy result;
    const NextClusterRule rule = copyRule();
    const ChunkWalk walk = walkFileChunks(
        engine_, cluster, count, entry.size, rule, chunk_,
        [&](std::span<const uint8_t> bytes, bool last) {
            if (stopRequested(engine_)) {
                result.stopped = true;
                return false;
            }
            if (!file.write(bytes)) return false;
            result.filler = result.filler || (last ? allFiller(bytes) : hasFillerRun(bytes));
            return true;
        },
        engine_.listing.partial ? &result.unreadable : nullptr);
    result.written = walk != ChunkWalk::stopped;
    result.readError = walk == ChunkWalk::readError;
    return result;
}

// Only for the run's report: the copy stopped at the first failure, this
// walk goes on past every sector that fails. A chain that breaks leaves the
// rest of the file unread.
std::vector<ByteRun> DirectoryCopy::unreadableBytes(const DirEntry& entry, int32_t cluster, int32_t count) {
    if (!outcomes_) return {};
    UnreadableBytes unreadable;
    const NextClusterRule rule = copyRule();
    int64_t handed = 0;
    const ChunkWalk walk = walkFileChunks(
        engine_, cluster, count, entry.size, rule, chunk_,
        [&](std::span<const uint8_t> bytes, bool) {
            handed += int64_t(bytes.size());
            return true;
        },
        &unreadable);
    if (walk == ChunkWalk::readError) unreadable.add(handed, int64_t(entry.size) - handed);
    return unreadable.ranges;
}

// On this host a copy under its long name takes the name's own units; the
// 8.3 form keeps the code page, as its rename script does.
std::string DirectoryCopy::longHostName(const EntryLongName& longName) const {
    return longNames_ ? hostName(longName.utf8) : longName.codePage.substr(0, MAX_COPY_NAME_CHARACTERS);
}

std::string DirectoryCopy::shortHostName(const DirEntry& entry, const std::string& shortName) const {
    return hostName(engine_.codePages.toUtf8(longNames_ ? shortFileNameAsShown(entry) : shortName));
}

EntryAnswer DirectoryCopy::onEntry(const CopyStepEntry& step, std::string& line) {
    const std::string shortName = shortFileName(step.entry);
    const std::string shortHost = shortHostName(step.entry, shortName);
    std::string longName = longHostName(step.longName);
    const NameTest nameTest = testName(shortHost, longName);
    const CopyNames names{shortName, longName, !longName.empty() && longNames_ ? longName : shortHost};
    if (nameTest == NameTest::exists) return exists(step, names, line);
    if (const std::optional<LeftOut> leftOut = outsideLimits(engine_, step)) {
        line += leftOut->statusWords;
        tell({leftOut->fate, step, names.target});
        return {};
    }
    if (stopRequested(engine_)) return stopped(step, names, line);
    return copyFile(step, names, line);
}

EntryAnswer DirectoryCopy::copyFile(const CopyStepEntry& step, const CopyNames& names, std::string& line) {
    if (!hostNameAllowed(names.target)) return openError(step, names, line);
    PendingCopy copy = files_.temporaries().begin(dir_, names.target);
    if (!copy.file) return nameTaken(step, names, line);
    const ClusterCopy copied = copyClusters(*copy.file, step.entry, step.cluster, step.count);
    if (std::optional<EntryAnswer> noCopy = discardFailedCopy(step, names, copy, copied, line)) return *noCopy;
    return placeCopy(step, names, copy, copied, line);
}

std::optional<EntryAnswer> DirectoryCopy::discardFailedCopy(const CopyStepEntry& step, const CopyNames& names,
                                                            PendingCopy& copy, const ClusterCopy& copied,
                                                            std::string& line) {
    const DirEntry& entry = step.entry;
    TemporaryCopies& temporaries = files_.temporaries();
    if (copied.stopped) {
        temporaries.discard(dir_, copy);
        return stopped(step, names, line);
    }
    // What the file still needs, along its whole chain, not only to the first failure.
    if (copied.readError || !copied.unreadable.ranges.empty()) {
        noteChainNeeds(engine_, step.cluster, step.count, entry.size, copyRule());
    }
    // A copy that cannot be written in full is no copy: it goes before the run ends.
    if (!copied.written || !copy.file->close()) {
        FileOutcome failed(FileFate::writeError, step, names.target);
        failed.writeFailure = copy.file->failure();
        temporaries.discard(dir_, copy);
        tell(failed);
        return endRun("Error writing file.");
    }
    if (!copied.readError) return std::nullopt;
    if (!temporaries.discard(dir_, copy)) {
        tell({FileFate::writeError, step, names.target});
        return endRun("Error writing file.");
    }
    line += "  Error";
    FileOutcome unread(FileFate::readError, step, names.target);
    unread.unreadable = unreadableBytes(entry, step.cluster, step.count);
    tell(unread);
    return logFailure(names.shortName + " Read error", line);
}

EntryAnswer DirectoryCopy::placeCopy(const CopyStepEntry& step, const CopyNames& names, const PendingCopy& copy,
                                     const ClusterCopy& copied, std::string& line) {
    files_.setTimeStamp(dir_, copy.name, step.entry.date, step.entry.time);
    switch (files_.temporaries().place(dir_, copy, names.target)) {
    case Placement::placed:
        break;
    case Placement::exists:
        return nameTaken(step, names, line);
    case Placement::failed:
        return openError(step, names, line);
    case Placement::refused:
        engine_.out.printScreen(std::string("This drive cannot rename a file without replacing another: copies "
                                            "are written under their own names from here on.") +
                                CRLF);
        return copyFile(step, names, line);
    }
    return tellCopied(step, names, copied, line);
}

EntryAnswer DirectoryCopy::tellCopied(const CopyStepEntry& step, const CopyNames& names, const ClusterCopy& copied,
                                      std::string& line) {
    const DirEntry& entry = step.entry;
    const bool partial = !copied.unreadable.ranges.empty();
    FileOutcome saved(partial ? FileFate::partial : FileFate::saved, step, names.target);
    saved.bytesWritten = int64_t(entry.size);
    saved.fillerFound = copied.filler;
    saved.unreadable = copied.unreadable.ranges;
    tell(saved);
    // An empty file's line stays as the listing wrote it.
    if (partial) {
        line += "  Partial";
    } else if (entry.size != 0) {
        line += "  Saved";
    }
    if (!names.longName.empty() && !longNames_) {
        EntryAnswer renamed = addRenameLine(names.shortName, names.longName, line);
        if (renamed.endRun) return renamed;
    }
    if (partial) return logFailure(names.shortName + " Partial " + rangesText(copied.unreadable), line);
    if (copied.filler) {
        line += " F6";
        return logFailure(names.shortName + " F6 Damaged", line);
    }
    return {};
}

EntryAnswer DirectoryCopy::exists(const CopyStepEntry& step, const CopyNames& names, std::string& line) {
    line += "  Exists";
    tell({FileFate::exists, step, names.target});
    return {};
}

// Taken since the name test: by a file (another run writing into the same
// folder), one that exists; by a directory or a device, one that cannot be made.
EntryAnswer DirectoryCopy::nameTaken(const CopyStepEntry& step, const CopyNames& names, std::string& line) {
    const EntryKind there = dir_.kind(names.target);
    if (there == EntryKind::file || there == EntryKind::link) return exists(step, names, line);
    return openError(step, names, line);
}

EntryAnswer DirectoryCopy::openError(const CopyStepEntry& step, const CopyNames& names, std::string& line) {
    line += "  Open error";
    tell({FileFate::openError, step, names.target});
    return logFailure(names.shortName + " Open error", line);
}

// What this directory's logs hold stays: they are written out and synced
// before the run ends, as the output log is at its end.
EntryAnswer DirectoryCopy::stopped(const CopyStepEntry& step, const CopyNames& names, std::string& line) {
    line += "  Stopped";
    tell({FileFate::stopped, step, names.target});
    EntryAnswer answer = logFailure(names.shortName + " Stopped", line);
    answer.endRun = true;
    if (!answer.message.empty()) return answer;
    if (!renameScript_.sync()) return endRun("Error writing LONGNAME.BAT.");
    if (!failureLog_.sync()) return endRun("Error writing SALVOR.LOG.");
    return answer;
}

bool DirectoryCopy::endDirectory() {
    if (!renameScript_.close()) {
        engine_.out.printAndLog(std::string("Error writing LONGNAME.BAT.") + CRLF);
        return false;
    }
    if (!failureLog_.close()) {
        engine_.out.printAndLog(std::string("Error writing SALVOR.LOG.") + CRLF);
        return false;
    }
    return true;
}

}  // namespace salvor

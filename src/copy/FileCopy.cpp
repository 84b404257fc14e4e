#include "copy/FileCopy.h"

#include <span>

#include "base/Text.h"
#include "copy/FileService.h"
#include "fat/FillerBytes.h"
#include "fat/ShortNames.h"
#include "scan/ClusterChunks.h"
#include "scan/EngineContext.h"

namespace salvor {

namespace {

constexpr const char* FAILURE_LOG = "SALVOR.LOG";
constexpr const char* RENAME_SCRIPT = "LONGNAME.BAT";
constexpr int LAST_FAILURE_LOG_NUMBER = 999;
constexpr int MAX_SUFFIX = 999;
constexpr size_t MAX_COPY_NAME_CHARACTERS = 128;

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool writeText(OutputFile& file, std::string_view text) { return file.write(bytesOf(text)); }

/// "SALVOR." and three digits with leading zeros.
std::string numberedFailureLog(int n) {
    std::string digits = std::to_string(n);
    return "SALVOR." + std::string(3 - digits.size(), '0') + digits;
}

/// A name between double quotes, so "&", "^" or a blank cannot split the
/// line; "%" is doubled, as a batch file expands "%...%" even inside quotes.
std::string batchQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out + "\"";
}

/// The run ends after this entry's line, with message on a line of its own.
EntryAnswer endRun(const char* message) { return {true, message}; }

}  // namespace

bool DirectoryCopy::beginDirectory() {
    if (!longNames_ && files_.findFirst(dir_, RENAME_SCRIPT).found) {
        engine_.out.printAndLog(std::string("LONGNAME.BAT already exists.") + CRLF);
        return false;
    }
    renameScript_.reset();
    failureLog_.reset();
    failureLogName_ = FAILURE_LOG;
    // The first free of SALVOR.LOG, SALVOR.001 ... SALVOR.999; the last when none is.
    for (int n = 1; n <= LAST_FAILURE_LOG_NUMBER && files_.findFirst(dir_, failureLogName_).found; ++n) {
        failureLogName_ = numberedFailureLog(n);
    }
    return true;
}

DirectoryCopy::NameTest DirectoryCopy::testName(const std::string& shortName, std::string& longName) {
    for (;;) {
        const std::string wanted = !longName.empty() && longNames_ ? longName : shortName;
        FoundFile found = files_.findFirst(dir_, wanted);
        if (!found.found) return NameTest::free;
        // Another file whose name differs only in case: this one gets "(n)" in front.
        if (upperAsciiLetters(longName) != found.shortName || longName == found.longName || suffixCounter_ >= MAX_SUFFIX) {
            return NameTest::exists;
        }
        ++suffixCounter_;
        longName = "(" + std::to_string(suffixCounter_) + ")" + longName;
    }
}

// A log that cannot be made is reported right after the status on its line;
// one that cannot be written, on a line of its own.
EntryAnswer DirectoryCopy::logFailure(const std::string& text, std::string& line) {
    if (!failureLog_) {
        failureLog_ = files_.createNewFile(dir_, failureLogName_).file;
        if (!failureLog_) {
            line += "Error creating SALVOR.LOG.";
            return {true, ""};
        }
    }
    if (!writeText(*failureLog_, text + CRLF)) return endRun("Error writing SALVOR.LOG.");
    return {};
}

EntryAnswer DirectoryCopy::addRenameLine(const std::string& shortName, const std::string& longName,
                                         std::string& line) {
    if (!renameScript_) {
        renameScript_ = files_.createNewFile(dir_, RENAME_SCRIPT).file;
        if (!renameScript_) {
            line += "Error creating LONGNAME.BAT.";
            return {true, ""};
        }
    }
    const std::string text = "ren " + batchQuoted(shortName) + " " + batchQuoted(longName) + CRLF;
    if (!writeText(*renameScript_, text)) return endRun("Error writing LONGNAME.BAT");
    return {};
}

ClusterCopy DirectoryCopy::copyClusters(OutputFile& file, const DirEntry& entry, int32_t cluster, int32_t count) {
    ClusterCopy result;
    const NextClusterRule rule = engine_.listing.errNum ? NextClusterRule::succession : NextClusterRule::followFat;
    const ChunkWalk walk = walkFileChunks(engine_, cluster, count, entry.size, rule, chunk_,
                                          [&](std::span<const uint8_t> bytes, bool last) {
                                              if (!file.write(bytes)) return false;
                                              result.filler = result.filler || (last ? allFiller(bytes) : hasFillerRun(bytes));
                                              return true;
                                          });
    result.written = walk != ChunkWalk::stopped;
    result.readError = walk == ChunkWalk::readError;
    return result;
}

EntryAnswer DirectoryCopy::onEntry(const CopyStepEntry& step, std::string& line) {
    const DirEntry& entry = step.entry;
    const ListingOptions& listing = engine_.listing;
    const std::string shortName = shortFileName(entry);
    // On this host a copy under its long name takes the name's own units; the
    // 8.3 form keeps the code page, as its rename script does.
    std::string longName =
        longNames_ ? hostName(step.longName.utf8) : step.longName.codePage.substr(0, MAX_COPY_NAME_CHARACTERS);
    const std::string shortHost =
        hostName(engine_.codePages.toUtf8(longNames_ ? shortFileNameAsShown(entry) : shortName));

    if (testName(shortHost, longName) == NameTest::exists) {
        line += "  Exists";
        return {};
    }
    if (listing.maxValue != 0 && int64_t(entry.size) > listing.maxValue) {
        line += "  > Max";
        return {};
    }
    if (listing.minValue != 0 && int64_t(entry.size) < listing.minValue) {
        line += "  < Min";
        return {};
    }
    // Contiguous from its first cluster, the file must end inside the partition.
    if (listing.errNum && int64_t(step.count) + step.cluster > int64_t(engine_.layout.computed.lastCluster) - 1) {
        line += "  Past end";
        return {};
    }

    const std::string target = !longName.empty() && longNames_ ? longName : shortHost;
    std::unique_ptr<OutputFile> file = files_.createNewFile(dir_, target).file;
    if (!file) {
        line += "  Open error";
        return logFailure(shortName + " Open error", line);
    }
    const ClusterCopy copied = copyClusters(*file, entry, step.cluster, step.count);
    // A copy that cannot be written in full is no copy: it goes before the run ends.
    if (!copied.written) {
        file->close();
        files_.deleteFile(dir_, target);
        return endRun("Error writing file.");
    }
    if (!file->close()) {
        files_.deleteFile(dir_, target);
        return endRun("Error writing file.");
    }
    if (copied.readError) {
        if (!files_.deleteFile(dir_, target)) return endRun("Error writing file.");
        line += "  Error";
        return logFailure(shortName + " Read error", line);
    }
    files_.setTimeStamp(dir_, target, entry.date, entry.time);
    line += "  Saved";
    if (!longName.empty() && !longNames_) {
        EntryAnswer renamed = addRenameLine(shortName, longName, line);
        if (renamed.endRun) return renamed;
    }
    if (copied.filler) {
        line += " F6";
        return logFailure(shortName + " F6 Damaged", line);
    }
    return {};
}

bool DirectoryCopy::endDirectory() {
    bool ok = true;
    if (renameScript_ && !renameScript_->close()) {
        engine_.out.printAndLog(std::string("Error writing LONGNAME.BAT.") + CRLF);
        ok = false;
    }
    renameScript_.reset();
    if (ok && failureLog_ && !failureLog_->close()) {
        engine_.out.printAndLog(std::string("Error writing SALVOR.LOG.") + CRLF);
        ok = false;
    }
    failureLog_.reset();
    return ok;
}

}  // namespace salvor

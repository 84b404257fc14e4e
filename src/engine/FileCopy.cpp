/*
 * Copies a directory's files to the working drive and keeps two side files: a failure log and, for
 * 8.3 names, a script that restores the long names. prepare comes first, then copyEntry for each
 * entry, then finish; a side file is created only when its first line is due. False from these
 * three means that the run must end and the message is already written, while a file skipped by a
 * name or size test gives true.
 */
#include "engine/FileCopy.h"

#include <span>
#include <vector>

#include "base/Text.h"
#include "engine/Chains.h"
#include "engine/CopyNames.h"
#include "engine/EngineContext.h"
#include "engine/FileService.h"
#include "engine/FillerBytes.h"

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
    // n may have at most three digits: with a fourth, the unsigned count of zeros would wrap
    // round.
    std::string digits = std::to_string(n);
    return "SALVOR." + std::string(3 - digits.size(), '0') + digits;
}

/// A batch file expands "%...%" even between double quotes.
std::string batchQuoted(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace

bool DirectoryCopy::prepare() {
    FileService& files = ctx_.files;
    if (!ctx_.longNames && files.findFirst(RENAME_SCRIPT).found) {
        ctx_.out.printAndLog(std::string("LONGNAME.BAT already exists.") + CRLF);
        return false;
    }
    renameScript_.reset();
    failureLog_.reset();
    failureLogName_ = FAILURE_LOG;
    // The first free of SALVOR.LOG, SALVOR.001 ... SALVOR.999; the last when none is.
    for (int n = 1; n <= LAST_FAILURE_LOG_NUMBER && files.findFirst(failureLogName_).found; ++n) {
        // With SALVOR.LOG and SALVOR.001 taken, the name ends as SALVOR.002. SALVOR.999 is not
        // looked up itself; if it exists too, the creation in logFailure fails.
        failureLogName_ = numberedFailureLog(n);
    }
    return true;
}

// Looks up the name the copy would get and, on a clash, either reports it or changes longName in
// place and tries again. In long-name mode an existing "README.TXT" turns "Readme.txt" into
// "(1)Readme.txt", while an identical name counts as existing. The counter is not reset here, so
// the next such clash gets "(2)".
DirectoryCopy::NameTest DirectoryCopy::testName(const std::string& shortName, std::string& longName) {
    for (;;) {
        const std::string spec = !longName.empty() && ctx_.longNames ? longName : shortName;
        FoundFile found = ctx_.files.findFirst(spec);
        if (!found.found) return NameTest::free;
        // Another file whose name differs only in case: this one gets "(n)" in front.
        if (upperAsciiLetters(longName) != found.shortName || longName == found.longName || suffixCounter_ >= MAX_SUFFIX) {
            return NameTest::exists;
        }
        ++suffixCounter_;
        longName = "(" + std::to_string(suffixCounter_) + ")" + longName;
    }
}

bool DirectoryCopy::fatalAfterLine(std::string& line, const char* message) {
    line += CRLF;
    ctx_.out.printAndLog(line);
    ctx_.out.printAndLog(std::string(message) + CRLF);
    return false;
}

// A log that cannot be made is reported right after the status on its line;
// one that cannot be written, on a line of its own.
bool DirectoryCopy::logFailure(const std::string& text, std::string& line) {
    if (!failureLog_) {
        failureLog_ = ctx_.files.createNewFile(failureLogName_);
        if (!failureLog_) {
            line += "Error creating SALVOR.LOG.";
            line += CRLF;
            ctx_.out.printAndLog(line);
            return false;
        }
    }
    if (!writeText(*failureLog_, text + CRLF)) return fatalAfterLine(line, "Error writing SALVOR.LOG.");
    return true;
}

bool DirectoryCopy::addRenameLine(const std::string& shortName, const std::string& longName, std::string& line) {
    if (!renameScript_) {
        renameScript_ = ctx_.files.createNewFile(RENAME_SCRIPT);
        if (!renameScript_) {
            line += "Error creating LONGNAME.BAT.";
            line += CRLF;
            ctx_.out.printAndLog(line);
            return false;
        }
    }
    const std::string text = "ren " + shortName + " \"" + batchQuoted(longName) + "\"" + CRLF;
    if (!writeText(*renameScript_, text)) return fatalAfterLine(line, "Error writing LONGNAME.BAT");
    return true;
}

// Only a failed write gives false. A failed read or a broken chain gives true with readError set,
// because copyEntry ends the run for the first but merely drops the file for the second.
bool DirectoryCopy::copyClusters(OutputFile& file, const DirEntry& entry, int32_t cluster, int32_t count,
                                 bool& readError, bool& filler) {
    const int32_t chunkBytes = chunkSize(ctx_.layout.computed);
    const int32_t chunksPerCluster = ctx_.layout.computed.bytesPerCluster / std::max(1, chunkBytes);
    int64_t done = 0;
    int32_t c = cluster;
    for (int32_t k = 1; k <= count; ++k) {
        for (int32_t j = 1; j <= chunksPerCluster; ++j) {
            if (!readClusterChunk(ctx_, c, chunkBytes, j, chunk_)) {
                readError = true;
                return true;
            }
            std::span<const uint8_t> bytes(chunk_.data(), size_t(chunkBytes));
            // A chunk goes out whole only while more bytes follow it. With 4096-byte chunks and a
            // size of 5000, the first pass writes 4096 and the second falls through to a last
            // piece of 904; a size of 8192 ends with a full last piece, not an empty one.
            if (done + chunkBytes < entry.size) {
                if (!file.write(bytes)) return false;
                done += chunkBytes;
                filler = filler || hasFillerRun(bytes);
                continue;
            }
            bytes = bytes.first(size_t(entry.size - done));
            if (!file.write(bytes)) return false;
            filler = filler || allFiller(bytes);
            return true;
        }
        // The last cluster needs no successor. With errNum set the clusters are taken as
        // consecutive and the FAT is not asked; otherwise a next cluster of zero or less means
        // that the chain stopped too early.
        if (k < count) {
            c = ctx_.layout.options.errNum ? c + 1 : nextCluster(ctx_, c);
            if (c <= 0) {
                readError = true;
                return true;
            }
        }
    }
    return true;
}

bool DirectoryCopy::copyEntry(const DirEntry& entry, int32_t cluster, int32_t count, const CopyLongName& longName,
                              std::string& line) {
    const SearchOptions& options = ctx_.layout.options;
    FileService& files = ctx_.files;
    const std::string fn = shortFileName(entry);
    // On this host a copy under its long name takes the name's own units; the
    // 8.3 form keeps the code page, as its rename script does.
    std::string ln = ctx_.longNames ? longName.utf8 : longName.codePage.substr(0, MAX_COPY_NAME_CHARACTERS);
    const std::string shortHost =
        withoutFinalDot(ctx_.codePages.toUtf8(ctx_.longNames ? shortFileNameAsShown(entry) : fn));

    // The first test that matches decides the status, so an existing file that is also over the
    // maximum shows "Exists". A size limit of zero is switched off.
    if (testName(shortHost, ln) == NameTest::exists) {
        line += "  Exists";
        return true;
    }
    if (options.maxValue != 0 && int64_t(entry.size) > options.maxValue) {
        line += "  > Max";
        return true;
    }
    if (options.minValue != 0 && int64_t(entry.size) < options.minValue) {
        line += "  < Min";
        return true;
    }
    // Contiguous from its first cluster, the file must end inside the partition.
    if (options.errNum && int64_t(count) + cluster > int64_t(ctx_.layout.computed.lastCluster) - 1) {
        // With lastCluster 1000 and a start at 990, 9 clusters (sum 999) still pass and 10 (sum
        // 1000) end here.
        line += "  Past end";
        return true;
    }

    // Built only now because testName may have put "(n)" in front of ln. In the 8.3 form the file
    // is created under its short name and ln is kept for the rename script.
    const std::string target = !ln.empty() && ctx_.longNames ? ln : shortHost;
    std::unique_ptr<OutputFile> file = files.createNewFile(target);
    if (!file) {
        line += "  Open error";
        return logFailure(fn + " Open error", line);
    }
    bool readError = false, filler = false;
    // A copy that cannot be written in full is no copy: it goes before the run ends.
    if (!copyClusters(*file, entry, cluster, count, readError, filler)) {
        file->close();
        files.deleteFile(target);
        return fatalAfterLine(line, "Error writing file.");
    }
    if (!file->close()) {
        files.deleteFile(target);
        return fatalAfterLine(line, "Error writing file.");
    }
    // The partial copy is deleted, but the run goes on with the next entry as long as the deletion
    // and the log line succeed.
    if (readError) {
        if (!files.deleteFile(target)) return fatalAfterLine(line, "Error writing file.");
        line += "  Error";
        return logFailure(fn + " Read error", line);
    }
    // Set after the close, since a later write would move the modification time again.
    files.setTimeStamp(target, entry.date, entry.time);
    line += "  Saved";
    if (!ln.empty() && !ctx_.longNames && !addRenameLine(fn, ln, line)) return false;
    if (filler) {
        line += " F6";
        return logFailure(fn + " F6 Damaged", line);
    }
    return true;
}

bool DirectoryCopy::finish() {
    // At most one message is written: when the script fails to close, the log is dropped without a
    // check of its own.
    bool ok = true;
    if (renameScript_ && !renameScript_->close()) {
        ctx_.out.printAndLog(std::string("Error writing LONGNAME.BAT.") + CRLF);
        ok = false;
    }
    renameScript_.reset();
    if (ok && failureLog_ && !failureLog_->close()) {
        ctx_.out.printAndLog(std::string("Error writing SALVOR.LOG.") + CRLF);
        ok = false;
    }
    failureLog_.reset();
    return ok;
}

}  // namespace salvor

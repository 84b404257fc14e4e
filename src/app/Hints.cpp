/*
 * Words the hints and writes them to the console in UTF-8. Most are queued in ctx.hints and come
 * out, in the order added, when printHints runs; a hint queued after that waits for another call.
 * hintDiskSetting prints at once instead, because its text points to the disk line just above it.
 * The functions that test a condition return silently when it does not hold, while hintEscape and
 * hintWriteFailure rely on the caller to know that the event happened.
 */
#include "app/Hints.h"

#include <memory>
#include <string_view>

#include "app/HostPaths.h"
#include "app/LineReader.h"
#include "app/RunContext.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr std::string_view HINT = "Hint: ";

/// Hints are UTF-8: a host path may hold what the code page lacks.
void printHint(RunContext& ctx, const std::string& utf8) { ctx.host.console.write(std::string(HINT) + utf8 + "\n"); }

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

std::string reasonOf(WriteFailure failure) {
    // With no default case, a value without a case of its own ends at the general reason after the
    // switch.
    switch (failure) {
        case WriteFailure::noSpace:
            return "no space left on the target's disk";
        case WriteFailure::tooLarge:
            return "the file is larger than the target's file system or the file size limit allows";
        case WriteFailure::permissionDenied:
            return "permission denied";
        case WriteFailure::none:
        case WriteFailure::other:
            break;
    }
    return "the host refused the write";
}

}  // namespace

void addHint(RunContext& ctx, const std::string& utf8) { ctx.hints.push_back(utf8); }

void printHints(RunContext& ctx) {
    for (const std::string& text : ctx.hints) printHint(ctx, text);
    // Emptied so that a second call does not show the same hints again.
    ctx.hints.clear();
}

void hintDiskSetting(RunContext& ctx, DiskId disk) {
    if (!disk.isBios()) return;
    const std::string n = std::to_string(disk.biosIndex());
    if (ctx.host.env.get("SALVOR_DISK" + n)) return;
    printHint(ctx, "SALVOR_DISK" + n + " is not set, so disk " + n +
                       " is the whole disk of this machine named above; SALVOR_DISK" + n +
                       "=<path> selects an image or device.");
}

void hintPathAsDisk(RunContext& ctx, const std::string& typedWord) {
    if (typedWord.empty()) return;
    // A slash is enough, even if nothing exists at that path; a bare word such as disk.img must
    // name an existing entry that is not a directory.
    bool path = typedWord.find('/') != std::string::npos;
    if (!path) {
        const EntryKind kind = ctx.host.files.kind(toHostPath(ctx.host.files, ctx.codePages, typedWord));
        path = kind == EntryKind::file || kind == EntryKind::other;
    }
    if (!path) return;
    const std::string word = ctx.codePages.toUtf8(typedWord);
    addHint(ctx, "to examine the image or device " + word + ", set SALVOR_DISK1=" + word +
                     " and give disk number 1 in its place.");
}

void hintSearchLogWithoutSearch(RunContext& ctx, const std::string& logName, bool twinExists) {
    // Such a file holds the banner, the header and a message or two; a real
    // search log reaches its first directory within a few dozen lines.
    constexpr int LINES_LOOKED_AT = 200;
    std::unique_ptr<InputFile> file = ctx.host.files.openRead(toHostPath(ctx.host.files, ctx.codePages, logName));
    if (!file) return;
    LineReader reader(*file);
    std::string line;
    bool banner = false;
    int lines = 0;
    while (reader.next(line)) {
        if (++lines > LINES_LOOKED_AT || startsWith(line, "Directory cluster:")) return;
        banner = banner || startsWith(line, "Salvor, version");
    }
    // next() returns false both at the end of the file and on a read error, so failed() must tell
    // them apart before the file is called empty of results.
    if (reader.failed() || !banner) return;
    const std::string name = ctx.codePages.toUtf8(logName);
    const std::string deleted = twinExists ? "delete it and its twin" : "delete it";
    addHint(ctx, name + " holds no search, only the start of a run that ended before its scan: " + deleted +
                     ", or give +" + name + " to append to it, and the search runs.");
}

void hintNothingFound(RunContext& ctx) {
    const RunCounters& c = ctx.counters;
    // The cast on the first term makes the whole sum 64-bit.
    const int64_t files = int64_t(c.fullPathOkFiles) + c.fullPathLostFiles + c.lostDirOkFiles + c.lostDirLostFiles;
    // The root itself counts as one directory, hence > 1: a count of 1 with no files still gives
    // the hint.
    if (c.fullPathDirs > 1 || files > 0) return;
    addHint(ctx, "no directory but the root and no file was found: the numbers are probably wrong; salvor locate " +
                     std::string(trimBlanks(ctx.layout.args.diskName)) + " finds them.");
}

void hintEscape(RunContext& ctx) {
    addHint(ctx,
            "the copy was stopped by Esc; run the same command again in the same place to go on "
            "(directories already filled show \" not empty.\").");
}

// hostPath goes in unconverted because host paths are UTF-8 already, unlike the typed names above.
void hintWriteFailure(RunContext& ctx, const std::string& hostPath, WriteFailure failure) {
    addHint(ctx, "writing " + hostPath + " failed: " + reasonOf(failure) + ".");
}

}  // namespace salvor

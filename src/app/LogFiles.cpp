/*
 * Opens the log files of a run and closes them at its end. prepareLogFiles checks each name before
 * it opens anything, so a refused run leaves no new file behind. openSummaryFile comes separately
 * and its failure does not stop the run. The files are handed to ctx.out, which owns them from
 * then on, and finishRun ends the run by letting pending work finish, closing the files and
 * choosing the exit status.
 */
#include "app/LogFiles.h"

#include "app/Hints.h"
#include "app/HostPaths.h"
#include "app/RunContext.h"
#include "app/SearchTwinName.h"
#include "base/Text.h"

namespace salvor {

namespace {


/// The existence rule of one named file; prints and returns false when broken.
bool logNameUsable(RunContext& ctx, const std::string& name, bool append) {
    // A file that was not named has no rule to break.
    if (name.empty()) return true;
    // Whatever is found under the name counts as existing, so a directory blocks a new log as
    // well.
    bool exists = ctx.host.files.kind(toHostPath(ctx.host.files, ctx.codePages, name)) != EntryKind::missing;
    if (exists && !append) {
        ctx.out.printScreen("The file " + name + " already exists." + CRLF);
        return false;
    }
    if (!exists && append) {
        ctx.out.printScreen("The file " + name + " not found." + CRLF);
        return false;
    }
    return true;
}

std::unique_ptr<OutputFile> openLogFile(RunContext& ctx, const std::string& name, bool append) {
    std::string path = toHostPath(ctx.host.files, ctx.codePages, name);
    return append ? ctx.host.files.openAppend(path) : ctx.host.files.createNew(path);
}

/// A search's log has a twin; the copy run's output log has none.
std::string twinNameOf(const RunOptions& options, LogTwin twin) {
    // An empty name stands for "no twin", and the functions below accept it as success.
    if (twin == LogTwin::none || options.copyFamily || options.outputLogName.empty()) return {};
    return searchTwinName(options.outputLogName);
}

/// Without "+" the twin must be new; with "+" it is appended to, or made when missing.
bool twinUsable(RunContext& ctx, const std::string& twinName) {
    if (twinName.empty() || ctx.options.outputLogAppend) return true;
    return logNameUsable(ctx, twinName, false);
}

bool openTwin(RunContext& ctx, const std::string& twinName) {
    if (twinName.empty()) return true;
    const std::string path = toHostPath(ctx.host.files, ctx.codePages, twinName);
    const bool exists = ctx.host.files.kind(path) != EntryKind::missing;
    // createNew also serves a "+" run whose log has no twin yet; in a run without "+" twinUsable
    // has already refused an existing one.
    std::unique_ptr<OutputFile> file = exists && ctx.options.outputLogAppend ? ctx.host.files.openAppend(path)
                                                                             : ctx.host.files.createNew(path);
    if (!file) {
        ctx.out.printScreen("Error opening " + twinName + CRLF);
        return false;
    }
    ctx.out.attachTwin(std::move(file), twinName);
    return true;
}

}  // namespace

bool prepareLogFiles(RunContext& ctx, LogTwin twin) {
    const RunOptions& options = ctx.options;
    // The results are kept rather than returned at once, so that the user sees the messages for
    // all bad names in one go.
    bool outputLogUsable = logNameUsable(ctx, options.outputLogName, options.outputLogAppend);
    bool summaryUsable = logNameUsable(ctx, options.summaryName, options.summaryAppend);
    const std::string twinName = twinNameOf(options, twin);
    bool twinNameUsable = twinUsable(ctx, twinName);
    if (!outputLogUsable && !options.outputLogAppend && !twinName.empty()) {
        // Only a search's log has a twin.
        const bool twinExists =
            ctx.host.files.kind(toHostPath(ctx.host.files, ctx.codePages, twinName)) != EntryKind::missing;
        hintSearchLogWithoutSearch(ctx, options.outputLogName, twinExists);
    }
    if (!outputLogUsable || !summaryUsable || !twinNameUsable) return false;

    if (!options.outputLogName.empty()) {
        std::unique_ptr<OutputFile> file = openLogFile(ctx, options.outputLogName, options.outputLogAppend);
        if (!file) {
            ctx.out.printScreen("Error opening " + options.outputLogName + CRLF);
            return false;
        }
        ctx.out.attachOutputLog(std::move(file), options.outputLogName);
        // The twin depends on the output log's name, so it is opened only inside this block, after
        // the log itself.
        if (!openTwin(ctx, twinName)) return false;
    }
    // The banner waits until the log is attached, so that it stands in the file as well as on the
    // screen.
    ctx.out.printBannerBlock(options.banner);
    return true;
}

void openSummaryFile(RunContext& ctx) {
    const RunOptions& options = ctx.options;
    if (options.summaryName.empty()) return;
    std::unique_ptr<OutputFile> file = openLogFile(ctx, options.summaryName, options.summaryAppend);
    if (!file) {
        ctx.out.printAndLog("Error opening " + options.summaryName + CRLF);
        return;
    }
    ctx.out.attachSummary(std::move(file), options.summaryName);
    // prepareLogFiles has already shown the banner on the screen and in the output log, so here it
    // goes to the summary alone.
    ctx.out.writeSummaryOnly(options.banner + CRLF);
    ctx.out.writeSummaryOnly(CRLF);
}

// The files are closed before the report lines, so a failure to write them
// is shown before the lines that name them.
void closeAtRunEnd(RunContext& ctx) {
    if (!ctx.atRunEnd) return;
    // Once only, whichever end reaches it first.
    const std::function<void()> close = std::move(ctx.atRunEnd);
    // Cleared before the call, so that a close() which itself comes back to this function finds
    // nothing left to run. Moving from a std::function does not promise to leave it empty, hence
    // the explicit reset.
    ctx.atRunEnd = nullptr;
    close();
}

int finishRun(RunContext& ctx, int status) {
    // This comes before closeFiles, so that what the pending work prints can still reach the logs.
    closeAtRunEnd(ctx);
    if (ctx.fat.xms.allocated()) releaseXms(ctx.fat);
    const RunOptions& options = ctx.options;
    // Asked before closeFiles, which lets go of the logs; afterwards both answers would be false.
    bool hadOutputLog = ctx.out.hasOutputLog();
    bool hadSummary = ctx.out.hasSummary();
    ctx.out.closeFiles();
    if (hadOutputLog) {
        ctx.out.printScreen((options.outputLogAppend ? "Output appended to " : "Output logged to ") +
                            options.outputLogName + CRLF);
    }
    if (hadSummary) {
        ctx.out.printScreen((options.summaryAppend ? "Summary appended to " : "Summary logged to ") +
                            options.summaryName + CRLF);
    }
    ctx.out.flushAll();
    // Read last, so that a failure which shows only at the final write, sync or close still turns
    // a good status into an error.
    return ctx.out.writeFailed() ? EXIT_ERROR : status;
}

}  // namespace salvor

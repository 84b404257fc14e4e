#include "app/CopyMode.h"

#include <memory>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/ExaminedDiskRun.h"
#include "app/HelpTexts.h"
#include "app/HostPaths.h"
#include "app/RunContext.h"
#include "app/SearchLogHeader.h"
#include "app/SearchLogLocation.h"
#include "base/Text.h"

namespace salvor {

namespace {

void printLine(RunContext& ctx, const std::string& text) { ctx.out.printScreen(text + CRLF); }

/// The current directory relative to the root of the current drive becomes
/// startDirectory. Nothing when it was read; else the exit status, after the
/// message.
std::optional<int> readStartDirectory(RunContext& ctx) {
    std::optional<std::string> current = ctx.host.files.currentDirectory();
    std::optional<std::string> root = ctx.host.files.currentMountPoint();
    if (current && root) {
        std::optional<std::string> relative = toProgramDirectory(*current, *root, ctx.codePages);
        if (relative) {
            ctx.options.startDirectory = *relative;
            return std::nullopt;
        }
        if (!ctx.codePages.fromUtf8(*current)) {
            // The name has no code-page form, so it goes to the screen as it came.
            ctx.host.console.write(unrepresentableMessage(*current, ctx.codePages.current()));
            return EXIT_ERROR;
        }
    }
    printLine(ctx, "Error reading current directory.");
    return EXIT_ERROR;
}

/// The header rebuilds the layout of the search. Nothing when the copy may go
/// on; else the exit status.
std::optional<int> readHeader(RunContext& ctx) {
    const std::string& name = ctx.options.searchLogPath;
    std::unique_ptr<InputFile> file = ctx.host.files.openRead(toHostPath(ctx.host.files, ctx.codePages, name));
    if (!file) {
        printLine(ctx, "Error opening " + name);
        return EXIT_ERROR;
    }
    ctx.layout.options.fatCopy = FatCopy::preferSecond;
    SearchLogHeaderInfo info = readSearchLogHeader(ctx, *file);
    if (info.readFailed) {
        // No log file is open yet: the screen alone hears of it.
        printLine(ctx, "Error reading " + name);
        return EXIT_ERROR;
    }
    return checkSearchLogHeader(ctx, info);
}

}  // namespace

int runCopyMode(RunContext& ctx) {
    if (std::optional<int> status = readStartDirectory(ctx)) return *status;
    switch (parseCopyCommand(ctx.options)) {
        case CopyCommandCheck::valid:
            break;
        case CopyCommandCheck::alternateUsage:
            printAlternateUsage(ctx.out, ctx.host.env);
            return EXIT_HELP;
        case CopyCommandCheck::tooManyClusters:
            printLine(ctx, "More than 10 directory clusters.");
            return EXIT_ERROR;
    }
    if (!locateSearchLog(ctx)) return EXIT_ERROR;
    if (std::optional<int> status = readHeader(ctx)) return *status;
    return runOnExaminedDisk(ctx);
}

}  // namespace salvor

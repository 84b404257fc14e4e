#include "app/Startup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/CommandKeywords.h"
#include "app/CommandLine.h"
#include "app/CopyMode.h"
#include "app/ExaminedDiskRun.h"
#include "app/HelpTexts.h"
#include "app/Hints.h"
#include "app/HostPaths.h"
#include "app/ListingMode.h"
#include "app/LocateMode.h"
#include "app/RunContext.h"
#include "app/SearchLogLocation.h"
#include "base/NumberText.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr int64_t CODE_PAGE_OF_HOST = 437;  // the host's answer when CODEPAGE names none
constexpr double CODE_PAGE_VALUE_LIMIT = 1e15;
// The protected-port indication the disk check reads for IDE device codes.
constexpr const char* HOST_WINDOWS_TEXT = "LINUX";

/// The number at the start of CODEPAGE, rounded to the nearest whole number
/// (halves away from zero); 0 when the value holds no number there.
int64_t codePageNumber(std::string_view value) {
    double number = std::clamp(leadingReal(value), -CODE_PAGE_VALUE_LIMIT, CODE_PAGE_VALUE_LIMIT);
    return std::llround(number);
}

/// Makes the code page of CODEPAGE (or the host's) current. False, after the
/// message, when it is not one of the sixteen.
bool selectCodePage(RunContext& ctx) {
    int64_t number = codePageNumber(ctx.host.env.get("CODEPAGE").value_or(""));
    if (number == 0) number = CODE_PAGE_OF_HOST;
    bool supported = number >= INT16_MIN && number <= INT16_MAX && ctx.codePages.codePageSupported(int(number));
    if (!supported) {
        ctx.out.printScreen("Codepage" + formatNumberMessage(number) + " not supported." + CRLF);
        return false;
    }
    ctx.options.codePage = int16_t(number);
    return true;
}

/// The arguments joined by one blank each, in code-page bytes, up to the first
/// CR or NUL as a DOS command tail ends. Nothing, after the message, when a
/// word has no form in the code page.
std::optional<std::string> commandTextOf(RunContext& ctx, const std::vector<std::string>& args) {
    std::string joined;
    for (const std::string& arg : args) joined += (joined.empty() ? "" : " ") + arg;
    joined = joined.substr(0, joined.find_first_of(std::string_view("\r\0", 2)));

    std::optional<std::string> text = ctx.codePages.fromUtf8(joined);
    if (text) return text;
    size_t at = 0;
    while (at <= joined.size()) {
        size_t end = std::min(joined.find(' ', at), joined.size());
        std::string word = joined.substr(at, end - at);
        if (!ctx.codePages.fromUtf8(word)) {
            // The word has no code-page form, so it goes to the screen as it came.
            ctx.host.console.write(unrepresentableMessage(word, ctx.codePages.current()));
            break;
        }
        at = end + 1;
    }
    return std::nullopt;
}

/// The host has long names and keeps its ports, which the disk check treats
/// like a Windows DOS box.
void detectWindows(RunOptions& options) {
    options.windowsText = HOST_WINDOWS_TEXT;
    options.longNames = true;
}

int runSearchMode(RunContext& ctx) {
    if (!parseSearchCommand(ctx.options, ctx.layout)) {
        ctx.out.printBannerBlock(ctx.options.banner);
        printUsage(ctx.out, ctx.host.env);
        hintPathAsDisk(ctx, ctx.options.words.typed(1));
        return EXIT_HELP;
    }
    return runOnExaminedDisk(ctx);
}

int dispatch(RunContext& ctx) {
    if (isLocateCommand(ctx.options.words)) return runLocateMode(ctx);
    if (!ctx.options.copyFamily) return runSearchMode(ctx);
    if (isWholeCommandLine(ctx.options.commandText, KEYWORD_LIST)) return writeListing(ctx);
    return runCopyMode(ctx);
}

int startProgram(RunContext& ctx, const std::vector<std::string>& args) {
    if (!selectCodePage(ctx)) return EXIT_ERROR;
    std::optional<std::string> typed = commandTextOf(ctx, args);
    if (!typed) return EXIT_ERROR;
    ctx.options.commandText = upperAscii(*typed);
    if (isWholeCommandLine(ctx.options.commandText, KEYWORD_EXAMPLE)) {
        printExample(ctx.out);
        return EXIT_HELP;
    }
    detectWindows(ctx.options);
    ctx.options.banner = BANNER;
    ctx.options.words = splitCommandLine(*typed);
    takeSharedKeywords(ctx.options);
    const std::string& searchLog = ctx.options.searchLogPath;
    if (!searchLog.empty() && !searchLogExists(ctx, searchLog)) {
        ctx.out.printScreen("The file " + searchLog + " not found." + CRLF);
        return EXIT_ERROR;
    }
    return dispatch(ctx);
}

}  // namespace

int runProgram(Host& host, const std::vector<std::string>& args) {
    RunContext ctx(host);
    return runProgram(ctx, args);
}

int runProgram(RunContext& ctx, const std::vector<std::string>& args) {
    ctx.badSectors.clear();
    const int status = startProgram(ctx, args);
    printHints(ctx);
    ctx.out.flushAll();
    return status;
}

}  // namespace salvor

/*
 * Turns the typed words into one pass over a disk and prints a table of search commands for what
 * the pass found. runLocateMode drives the steps, and their order matters: the log file must be
 * open before geometry messages and results can reach it, and ctx.disk must hold the geometry
 * before sectors can be shown as cylinder, head and sector. Wrong words end at the usage screen
 * before the host disk and the log file are prepared. Once the log file is open, each exit goes
 * through finishRun, which closes and reports it.
 */
#include "app/LocateMode.h"

#include <optional>
#include <string>

#include "app/CommandKeywords.h"
#include "app/CommandLine.h"
#include "app/ExaminedDiskRun.h"
#include "app/Hints.h"
#include "app/LocateProgressLine.h"
#include "app/LocateTable.h"
#include "app/LogFiles.h"
#include "app/RunContext.h"
#include "base/Text.h"
#include "disk/DiskSelection.h"
#include "locate/Locate.h"

namespace salvor {

namespace {

int printLocateUsage(RunContext& ctx) {
    ctx.out.printBannerBlock(ctx.options.banner);
    ctx.out.printScreen(std::string("Usage: Salvor locate <disk number> [<log file>]") + CRLF);
    hintPathAsDisk(ctx, ctx.options.words.typed(1));
    return EXIT_HELP;
}

// Fills ctx.disk, which the pass, the table and the geometry prefix read later, so it must succeed
// before any of them. A true result of checkGeometry means the geometry cannot be used, hence the
// negation.
bool measureDisk(RunContext& ctx, DiskId disk) {
    int16_t highestDisk = 0;
    if (!checkDisk(ctx.diskProbe(), disk, highestDisk)) return false;
    hintDiskSetting(ctx, disk);
    detectGeometry(ctx.diskProbe(), disk, ctx.disk);
    return !checkGeometry(ctx.disk, ctx.out);
}

/// "SALVOR_GEOMETRYn=H,S " when the user set the disk's geometry, so that the
/// pasted search reads the disk in the same geometry; else empty.
std::string geometrySettingOf(RunContext& ctx, DiskId disk) {
    // The setting's name is built from a BIOS index, so a disk named in another way gets no
    // prefix.
    if (!disk.isBios()) return {};
    std::string name = "SALVOR_GEOMETRY" + std::to_string(disk.biosIndex());
    std::optional<std::string> value = ctx.host.env.get(name);
    if (!value || value->empty()) return {};
    // The numbers are those in ctx.disk, not the user's text, so this must run after measureDisk.
    // The closing blank parts the setting from the "salvor" that searchCommand puts after it.
    return name + "=" + std::to_string(ctx.disk.heads) + "," + std::to_string(ctx.disk.sectorsPerTrack) + " ";
}

void printCaps(Output& out, const LocateResult& result) {
    if (result.fatStartsCapped) {
        out.printAndLog("More than " + std::to_string(MAX_FAT_STARTS) + " FAT starts; the rest are not listed." + CRLF);
    }
    if (result.headsCapped) {
        out.printAndLog("More than " + std::to_string(MAX_DIRECTORY_HEADS) +
                        " directory heads; the rest are not listed." + CRLF);
    }
}

void printTable(RunContext& ctx, const LocateResult& result, const std::string& diskWord,
                const std::string& geometrySetting) {
    Output& out = ctx.out;
    out.printAndLog(std::string(LOCATE_COLUMN_HEADS) + CRLF);
    for (const LayoutCandidate& layout : result.layouts) {
        out.printAndLog(layoutLine(layout, ctx.disk) + CRLF);
        out.printAndLog(searchCommand(layout, ctx.disk, diskWord, geometrySetting) + CRLF);
        if (layout.smallFat32) out.printAndLog(std::string(SMALL_FAT32_NOTE) + CRLF);
    }
    if (result.unconfirmedNotListed > 0) {
        out.printAndLog(std::to_string(result.unconfirmedNotListed) + " more unconfirmed lines are not listed." + CRLF);
    }
    out.printAndLog(CRLF);
    for (const char* note : LOCATE_COLUMN_NOTES) out.printAndLog(std::string(note) + CRLF);
}

}  // namespace

bool isLocateCommand(const WordList& words) {
    // Words count from 1, and the keyword may stand at any place, before or after the disk.
    for (int i = 1; i <= words.count; ++i) {
        if (words.upper(i) == KEYWORD_LOCATE) return true;
    }
    return false;
}

int runLocateMode(RunContext& ctx) {
    WordList& words = ctx.options.words;
    // The keyword has to go first: the count below expects the disk word alone, and words.upper(1)
    // must be the disk.
    takeKeyword(words, KEYWORD_LOCATE);
    // One log file word at most, and it names the output log file.
    if (words.count != 1 || !ctx.options.summaryName.empty()) return printLocateUsage(ctx);
    const std::string diskWord = words.upper(1);
    const DiskId disk = parseDiskName(diskWord);
    if (disk.isNone()) return printLocateUsage(ctx);

    if (!prepareHostDisk(ctx, disk)) return EXIT_ERROR;
    if (!prepareLogFiles(ctx, LogTwin::none)) return EXIT_ERROR;
    // From here on the log file may be open, so a plain return would skip its closing and its
    // report line.
    if (!measureDisk(ctx, disk)) return finishRun(ctx, EXIT_ERROR);

    LocateProgressLine progress(ctx.out, ctx.host.console, ctx.host.clock);
    LocateResult result = locateFileSystems(ctx.reader, ctx.disk, progress);
    // The progress line has no line end; without this the next message would begin in the middle
    // of it.
    progress.finish();
    printCaps(ctx.out, result);
    if (result.layouts.empty()) {
        ctx.out.printAndLog("No FAT found on disk " + diskWord + " (" + std::to_string(result.sectorsPassed) +
                            " sectors read, " + std::to_string(result.sectorsUnreadable) + " unreadable)." + CRLF);
        return finishRun(ctx, EXIT_ERROR);
    }
    printTable(ctx, result, diskWord, geometrySettingOf(ctx, disk));
    return finishRun(ctx, EXIT_NORMAL);
}

}  // namespace salvor

#include "app/CopyRun.h"

#include <memory>
#include <unordered_set>

#include "app/CaughtStops.h"
#include "app/CopySections.h"
#include "app/CopyRunEnd.h"
#include "app/CopyTally.h"
#include "app/DirectoryTimes.h"
#include "app/Hints.h"
#include "app/HostPaths.h"
#include "app/LineReader.h"
#include "app/LogFiles.h"
#include "app/NeededMap.h"
#include "app/RunContext.h"
#include "app/SearchTwinReader.h"
#include "base/NumberText.h"
#include "base/Text.h"
#include "copy/FileCopy.h"
#include "copy/HostNames.h"
#include "scan/ClusterScan.h"
#include "scan/NeededSectors.h"

namespace salvor {

namespace {

constexpr int ESC = 27;
constexpr size_t PRINT_ZONE = 14;
constexpr size_t MAX_DOS_PATH = 62;
constexpr int MAX_NUMBERED_TARGET = 99999;

/// The search log, opened afresh for each pass.
std::unique_ptr<InputFile> openSearchLog(RunContext& ctx) {
    return ctx.host.files.openRead(toHostPath(ctx.host.files, ctx.codePages, ctx.options.searchLogPath));
}

/// The end of a copy run that failed to read its search log.
int searchLogUnreadable(RunContext& ctx) {
    ctx.out.printAndLog("Error reading " + ctx.options.searchLogPath + CRLF);
    return finishRun(ctx, EXIT_ERROR);
}

/// Esc ends the run, and so does a stop signal; any other key is dropped
/// with whatever waits behind it.
bool noEscape(RunContext& ctx) {
    for (int key = ctx.host.keyboard.poll(); key != 0; key = ctx.host.keyboard.poll()) {
        if (key == ESC) {
            hintEscape(ctx);
            return false;
        }
    }
    return !ctx.host.stops.stopRequested();
}

/// The number with its blanks, then the message from the next print zone on.
void reportNotFound(RunContext& ctx, int32_t cluster) {
    std::string line = formatNumberMessage(cluster) + " ";
    line.resize((line.size() + PRINT_ZONE - 1) / PRINT_ZONE * PRINT_ZONE, ' ');
    ctx.out.printScreen(line + "Directory cluster not found." + CRLF);
}

/// In the 8.3 form a target that would make the path too long for DOS becomes
/// dir00001\, dir00002\ and so on, the first that does not exist yet.
std::string shortenedTarget(RunContext& ctx, const DirectoryHandle& start, const std::string& target) {
    if (ctx.options.longNames || ctx.options.startDirectory.size() + target.size() <= MAX_DOS_PATH) return target;
    std::string name;
    for (int n = 1; n <= MAX_NUMBERED_TARGET; ++n) {
        name = "dir" + formatNumberZero(n, 5);
        if (start.kind(name) == EntryKind::missing) break;
    }
    return name + "\\";
}

/// The twin's exact long paths and lost marks, when the twin is used.
using ExactPaths = std::optional<TwinPaths>;

/// A target directory to make: code-page text from a path line, or UTF-8
/// from the twin's exact long path.
struct TargetPath {
    std::string text;
    bool utf8 = false;
};

/// The twin names the target when it knows the section, also where the code
/// page blanked a whole name away and left the path line empty; its root is
/// the start directory itself. A leading "?" goes from either form.
TargetPath targetPath(const ExactPaths& exact, int32_t cluster, const std::string& target) {
    if (exact) {
        auto found = exact->longPaths.find(cluster);
        if (found != exact->longPaths.end()) return {found->second == "\\" ? std::string() : found->second, true};
    }
    return {target, false};
}

/// A lost directory's target is made, entered and named without the "?" in
/// front of its path, which no host directory has.
std::string withoutLostMark(std::string target) {
    if (!target.empty() && target.front() == '?') target.erase(0, 1);
    return target;
}

/// Makes and enters each directory of the target in turn, from the start
/// directory down. Null when one is not a name the host can hold inside the
/// start directory (empty, ".", "..", holding "/", too long) or cannot be
/// entered (a symbolic link never is): nothing is then copied there, so that
/// no section lands in another's directory or outside the start directory.
/// names, when given, receives the host name of each directory entered.
std::unique_ptr<DirectoryHandle> enterTarget(RunContext& ctx, DirectoryHandle& start, const TargetPath& path,
                                             std::vector<std::string>* names = nullptr) {
    std::string target = withoutLostMark(path.text);
    if (!target.empty() && target.back() == '\\') target.pop_back();
    std::unique_ptr<DirectoryHandle> entered;
    size_t from = 0;
    for (;;) {
        const size_t end = target.find('\\', from);
        const std::string component = target.substr(from, end - from);
        const std::string name = hostName(path.utf8 ? component : ctx.codePages.toUtf8(component));
        if (names) names->push_back(name);
        entered = ctx.fileService.enterDirectory(entered ? *entered : start, name);
        if (!entered || end == std::string::npos) return entered;
        from = end + 1;
    }
}

/// The section whose entry names the directory, when the twin says the search
/// listed it through that entry: the copy then takes it without the dot test.
std::optional<int32_t> namedIn(const ExactPaths& exact, int32_t cluster) {
    if (!exact) return std::nullopt;
    auto found = exact->namedDirectories.find(cluster);
    if (found == exact->namedDirectories.end()) return std::nullopt;
    return found->second;
}

/// The host path of a target below the start directory, for messages.
std::string hostPathOf(RunContext& ctx, const std::vector<std::string>& names) {
    std::string path = ctx.host.files.currentDirectory().value_or(".");
    for (const std::string& name : names) path += "/" + name;
    return path;
}

/// The section's path as the report names it: the twin's exact long path,
/// else the search log's path line.
std::string reportedPath(RunContext& ctx, const ExactPaths& exact, const SearchLogSection& section) {
    if (exact) {
        auto found = exact->longPaths.find(section.cluster);
        if (found != exact->longPaths.end()) return found->second;
    }
    return ctx.codePages.toUtf8(section.path);
}

/// Lists and copies one included section; nothing when the run goes on, else
/// the exit status.
std::optional<int> copySection(RunContext& ctx, const SearchLogSection& section, const std::string& target,
                               DirectoryHandle& start, const ExactPaths& exact, DirectoryTimes& times,
                               CopyTally& tally) {
    const std::string named = withoutLostMark(target);
    const std::string where = ctx.options.startDirectory + "\\" + named;
    const TargetPath path = targetPath(exact, section.cluster, target);
    std::unique_ptr<DirectoryHandle> entered;
    std::vector<std::string> names;
    if (!path.text.empty()) {
        entered = enterTarget(ctx, start, path, &names);
        if (!entered) {
            ctx.out.printAndLog(std::string(CRLF) + where + " cannot be entered." + CRLF);
            tally.directorySkipped(reportedPath(ctx, exact, section), DirectorySkip::cannotBeEntered);
            return std::nullopt;
        }
    }
    DirectoryHandle& here = entered ? *entered : start;
    removeUnfinishedCopies(ctx, here, where);
    std::optional<bool> empty = ctx.fileService.holdsNoFiles(here);
    if (!empty) {
        ctx.out.printScreen(std::string("Error reading directory.") + CRLF);
        return finishRun(ctx, EXIT_ERROR);
    }
    if (path.text.empty() || *empty || ctx.options.noEmptyCheck) {
        tally.intoDirectory(reportedPath(ctx, exact, section), hostPathOf(ctx, names));
        DirectoryCopy copier(ctx.engine, ctx.fileService, here, ctx.options.longNames, &tally);
        const SectionListing listing = listSection(ctx.engine, section.cluster, copier, namedIn(exact, section.cluster));
        // A stop ends the run as Esc does, without naming the directory.
        if (listing == SectionListing::runEnds && ctx.host.stops.stopRequested()) return finishRun(ctx, EXIT_ERROR);
        if (listing == SectionListing::runEnds) {
            ctx.out.printAndLog("Directory: " + named + CRLF);
            return finishRun(ctx, EXIT_ERROR);
        }
        if (listing == SectionListing::noDirectory) {
            noteDirectoryNeeds(ctx.engine, section.cluster);
            ctx.out.printAndLog(std::string(CRLF) + where + " not copied: its cluster does not begin with \".\" and " +
                                "\"..\", and no twin of the search log says that it is a directory." + CRLF);
            tally.directorySkipped(reportedPath(ctx, exact, section), DirectorySkip::notADirectory);
        } else {
            times.restored(names, section.cluster);
            tally.directoryRestored();
        }
    } else {
        ctx.out.printAndLog(std::string(CRLF) + where + " not empty." + CRLF);
        tally.directorySkipped(reportedPath(ctx, exact, section), DirectorySkip::notEmpty);
    }
    return std::nullopt;
}

/// A taken section without file lines: its directory is made all the same,
/// with no listing and no word on the screen.
void restoreWithoutFiles(RunContext& ctx, const SearchLogSection& section, const std::string& target,
                         DirectoryHandle& start, const ExactPaths& exact, DirectoryTimes& times, CopyTally& tally) {
    const TargetPath path = targetPath(exact, section.cluster, target);
    if (path.text.empty()) return;
    std::vector<std::string> names;
    std::unique_ptr<DirectoryHandle> entered = enterTarget(ctx, start, path, &names);
    if (!entered) {
        tally.directorySkipped(reportedPath(ctx, exact, section), DirectorySkip::cannotBeEntered);
        return;
    }
    removeUnfinishedCopies(ctx, *entered, ctx.options.startDirectory + "\\" + withoutLostMark(target));
    tally.directoryRestored();
    // A directory of someone else's files keeps its time.
    if (ctx.fileService.holdsNoFiles(*entered).value_or(false)) times.restored(names, section.cluster);
}

/// With the twin, the section is taken on its exact long path; one the twin
/// does not know on its path line. The target is the path line's as
/// messages show it: empty for the root.
std::optional<std::string> exactSectionTarget(CopyForm form, const std::string& foundPath,
                                              const SearchLogSection& section, const TwinPaths& twin) {
    auto known = twin.longPaths.find(section.cluster);
    const ExactSectionPath path = known != twin.longPaths.end()
                                      ? ExactSectionPath{known->second, twin.lostClusters.count(section.cluster) > 0}
                                      : ExactSectionPath{section.path, isLost(section.path)};
    if (!takesExactSection(form, foundPath, path)) return std::nullopt;
    return path.path == "\\" ? std::string() : section.path;
}

/// One pass over every section of the search log for one requested directory.
std::optional<int> copyRequest(RunContext& ctx, const std::string& foundPath, DirectoryHandle& start,
                               const ExactPaths& exact, DirectoryTimes& times, CopyTally& tally) {
    std::unique_ptr<InputFile> file = openSearchLog(ctx);
    if (!file) return searchLogUnreadable(ctx);
    LineReader reader(*file);
    const CopyForm form = ctx.options.copyForm;
    // The directories the search could name but not read are needed all the same.
    if (exact) {
        for (const TwinUnreadable& directory : exact->unreadable) {
            if (takesExactSection(form, foundPath, {directory.longPath, !directory.fullPath})) {
                noteDirectoryNeeds(ctx.engine, directory.cluster);
            }
        }
    }
    auto afterLine = [&ctx] { return noEscape(ctx); };
    std::string line;
    while (reader.next(line)) {
        if (!afterLine()) return finishRun(ctx, EXIT_ERROR);
        if (!startsSection(line)) continue;
        SearchLogSection section;
        if (!readSection(reader, line, ctx.options.longNames, section, afterLine)) return finishRun(ctx, EXIT_ERROR);
        times.noteSection(section);
        std::optional<std::string> target = exact ? exactSectionTarget(form, foundPath, section, *exact)
                                                  : sectionTarget(form, foundPath, section.path);
        const bool errNum = ctx.options.listing.errNum;
        const bool wanted = errNum ? section.hasErrNum : section.hasFiles;
        if (target && wanted) {
            if (std::optional<int> status =
                    copySection(ctx, section, shortenedTarget(ctx, start, *target), start, exact, times, tally)) {
                return status;
            }
            // What the run has said so far survives a run that is killed.
            ctx.out.flushOutputLog();
        } else if (target && !errNum) {
            // ERRNUM takes only the sections with wrong counts; the other forms every folder.
            restoreWithoutFiles(ctx, section, shortenedTarget(ctx, start, *target), start, exact, times, tally);
        }
        if (!afterLine()) return finishRun(ctx, EXIT_ERROR);
    }
    if (reader.failed()) return searchLogUnreadable(ctx);
    return std::nullopt;
}

/// The directories that entries name and whose first cluster the search
/// could not read, within a request: each is named once in the run's account.
void noteUnreadableDirectories(RunContext& ctx, const ExactPaths& exact, const std::string& foundPath,
                               std::unordered_set<int32_t>& named, CopyTally& tally) {
    if (!exact) return;
    for (const TwinUnreadable& d : exact->unreadable) {
        if (named.count(d.cluster) || !takesExactSection(ctx.options.copyForm, foundPath, {d.longPath, !d.fullPath})) {
            continue;
        }
        named.insert(d.cluster);
        tally.namedNotFound(d.longPath, d.notRescued);
    }
}

}  // namespace

void removeUnfinishedCopies(RunContext& ctx, DirectoryHandle& dir, const std::string& where, LeftoverReport report) {
    for (const std::string& name : ctx.fileService.temporaries().removeLeftovers(dir)) {
        const std::string text = where + name + " removed: a copy that a stopped run left unfinished." + CRLF;
        if (report == LeftoverReport::screenOnly) {
            ctx.out.printScreen(text);
        } else {
            ctx.out.printAndLog(text);
        }
    }
}

std::optional<std::string> findDirectoryPath(RunContext& ctx, int32_t cluster, const TwinPaths* twin) {
    if (twin) {
        auto known = twin->longPaths.find(cluster);
        if (known != twin->longPaths.end() && !known->second.empty()) return known->second;
    }
    std::unique_ptr<InputFile> file = openSearchLog(ctx);
    if (!file) return std::nullopt;
    LineReader reader(*file);
    std::string line, found;
    while (reader.next(line)) {
        if (!startsSection(line) || sectionCluster(line) != cluster) continue;
        if (reader.next(line)) found = line;
        if (ctx.options.longNames && reader.next(line)) found = line;
        break;
    }
    if (reader.failed()) return std::nullopt;
    return found;
}

int runCopy(RunContext& ctx) {
    const CaughtStops caught(ctx.host.stops);
    // The start directory is held open and every target is reached from it:
    // the program's own current directory never moves.
    std::unique_ptr<DirectoryHandle> start = ctx.fileService.openCurrentDirectory();
    if (!start) {
        ctx.out.printAndLog(std::string("Error reading current directory.") + CRLF);
        return finishRun(ctx, EXIT_ERROR);
    }
    const ExactPaths exact = loadTwinPaths(ctx);
    DirectoryTimes times;
    CopyTally tally(ctx);
    NeededDuringCopy needed(ctx.engine, ctx.badSectors.usesMapfile());
    TallyHearsRecords hears(ctx.engine, tally);
    CopyRunEnd end(ctx, tally, start.get());
    std::unordered_set<int32_t> namedUnreadable;
    const WordList& words = ctx.options.words;
    for (int i = 1; i <= words.count; ++i) {
        const int32_t requested = numberValue(words.upper(i));
        std::optional<std::string> foundPath = findDirectoryPath(ctx, requested, exact ? &*exact : nullptr);
        if (!foundPath) return searchLogUnreadable(ctx);
        if (foundPath->empty()) {
            reportNotFound(ctx, requested);
            continue;
        }
        if (std::optional<int> status = copyRequest(ctx, *foundPath, *start, exact, times, tally)) return *status;
        noteUnreadableDirectories(ctx, exact, *foundPath, namedUnreadable, tally);
    }
    if (needed.sectors && !finishNeededMap(ctx, *start, *needed.sectors)) return finishRun(ctx, EXIT_ERROR);
    times.apply(ctx.fileService, *start);
    // A recovery whose files are still in the page cache when the machine goes off is none.
    if (!ctx.fileService.syncCopies(*start)) {
        ctx.out.printAndLog(std::string("Error writing file.") + CRLF);
        return finishRun(ctx, EXIT_ERROR);
    }
    return finishRun(ctx, EXIT_NORMAL);
}

}  // namespace salvor

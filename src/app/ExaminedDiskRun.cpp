#include "app/ExaminedDiskRun.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CopyRun.h"
#include "app/Hints.h"
#include "app/HostPaths.h"
#include "app/LogFiles.h"
#include "app/RunContext.h"
#include "app/SearchRun.h"
#include "app/SearchTwinName.h"
#include "base/Text.h"
#include "disk/DiskSelection.h"
#include "partition/FatAccess.h"
#include "partition/PartitionLayout.h"
#include "partition/SafetyCheck.h"

namespace salvor {

bool prepareHostDisk(RunContext& ctx, DiskId disk) {
    if (!disk.isBios()) return true;
    const int n = disk.biosIndex();
    std::string message = ctx.host.bios.prepareDisk(n);
    if (message.empty()) {
        // Its unrescued sectors fail without a read and without a place in the list.
        ctx.badSectors.useMapfile(disk, ctx.host.bios.mapfile(n));
        return true;
    }
    // The message names a host path, which is UTF-8 already.
    ctx.host.console.write(message + "\n");
    return false;
}

namespace {

/// The serial and safety checks measure and read the examined disk as the run
/// does, on a description of their own: the run's is measured later.
std::string guardExaminedPartition(RunContext& ctx) {
    const LayoutArguments& args = ctx.layout.args;
    SerialCheckInputs inputs{args.disk,
                             PartitionNumbers{args.cylinder, args.head, args.sector, args.fatSizeArg, args.clusterKB,
                                              args.root},
                             ctx.options.checkSerial};
    SerialCheckServices services{ctx.diskProbe(), ctx.partition, ctx.host.drive};
    return checkExaminedPartition(inputs, services);
}

/// The run's own output log file, its twin and the summary file, which are
/// open before the directory is looked at, as the names they have in the directory.
std::vector<std::string> ownLogFiles(RunContext& ctx, const std::string& directory) {
    std::vector<std::string> own;
    const std::string twin = ctx.out.hasTwin() ? searchTwinName(ctx.options.outputLogName) : std::string();
    for (const std::string& name : {ctx.options.outputLogName, ctx.options.summaryName, twin}) {
        if (name.empty()) continue;
        std::string path = toHostPath(ctx.host.files, ctx.codePages, name);
        if (path.empty() || path[0] != '/') path = directory + "/" + path;
        own.push_back(ctx.host.files.resolve(path));
    }
    return own;
}

/// The COPYFILES form writes into the current directory: it must be the root
/// or empty, unless "NER" was given.
bool currentDirectoryUsable(RunContext& ctx) {
    FileSystem& files = ctx.host.files;
    std::optional<std::string> current = files.currentDirectory();
    std::optional<std::string> root = files.currentMountPoint();
    if (!current || !root) {
        ctx.out.printAndLog(std::string("Error reading current directory.") + CRLF);
        return false;
    }
    // What a killed copy left unfinished is no file of the directory's.
    if (std::unique_ptr<DirectoryHandle> here = ctx.fileService.openCurrentDirectory()) {
        removeUnfinishedCopies(ctx, *here, "", LeftoverReport::screenOnly);
    }
    if (*current == *root) return true;
    std::optional<bool> empty = ctx.fileService.holdsNoFiles(*current, ownLogFiles(ctx, *current));
    if (!empty) {
        ctx.out.printAndLog(std::string("Error reading current directory.") + CRLF);
        return false;
    }
    if (*empty || ctx.options.noEmptyCheck) return true;
    ctx.out.printAndLog(std::string("Current directory must be empty if not root.") + CRLF);
    return false;
}

bool measureDisk(RunContext& ctx) {
    DiskProbe probe = ctx.diskProbe();
    detectGeometry(probe, ctx.layout.args.disk, ctx.disk);
    return !checkGeometry(ctx.disk, ctx.out);
}

}  // namespace

int runOnExaminedDisk(RunContext& ctx) {
    if (!prepareHostDisk(ctx, ctx.layout.args.disk)) return EXIT_ERROR;
    std::string refusal = guardExaminedPartition(ctx);
    if (!refusal.empty()) {
        ctx.out.printScreen(refusal + CRLF);
        return EXIT_ERROR;
    }
    std::string fatFileMessage = openFatFile(ctx.host.files, ctx.layout.args, ctx.layout.options, ctx.fat);
    if (!fatFileMessage.empty()) {
        ctx.out.printScreen(fatFileMessage + CRLF);
        return EXIT_ERROR;
    }
    if (!prepareLogFiles(ctx)) return EXIT_ERROR;

    int16_t highestDisk = 0;
    DiskProbe probe = ctx.diskProbe();
    if (!checkDisk(probe, ctx.layout.args.disk, highestDisk)) return finishRun(ctx, EXIT_ERROR);
    hintDiskSetting(ctx, ctx.layout.args.disk);
    if (ctx.options.copyFilesDirectory && !currentDirectoryUsable(ctx)) {
        return finishRun(ctx, EXIT_ERROR);
    }
    if (!measureDisk(ctx)) return finishRun(ctx, EXIT_ERROR);
    if (!validateLayoutArguments(ctx.layout.args, ctx.disk.geometry(), ctx.out)) return finishRun(ctx, EXIT_ERROR);
    return layOutAndRun(ctx);
}

}  // namespace salvor

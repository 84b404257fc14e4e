#include "app/SharedContinuation.h"

#include <optional>
#include <string>
#include <vector>

#include "app/LogFiles.h"
#include "app/RunContext.h"
#include "disk/DiskSelection.h"
#include "partition/FatAccess.h"
#include "partition/PartitionLayout.h"
#include "app/SearchRun.h"
#include "partition/SerialCheck.h"
#include "base/Text.h"

namespace salvor {

namespace {


bool isBiosDisk(int16_t diskNumber) { return diskNumber >= FIRST_BIOS_DISK; }

/// The host reads what belongs to a disk (its geometry setting, its mapfile)
/// before any log file is written, so a bad setting leaves no file behind.
bool prepareHostDisk(RunContext& ctx) {
    const int16_t diskNumber = ctx.layout.args.diskNumber;
    if (!isBiosDisk(diskNumber)) return true;
    const int n = diskNumber - FIRST_BIOS_DISK + 1;
    std::string message = ctx.host.bios.prepareDisk(n);
    if (message.empty()) {
        // Its unrescued sectors fail without a read and without a place in the list.
        ctx.badSectors.useMapfile(diskNumber, ctx.host.bios.mapfile(n));
        return true;
    }
    // The message names a host path, which is UTF-8 already.
    ctx.host.console.write(message + "\n");
    return false;
}

/// Only files count, as a DOS search for files passes over subdirectories.
/// Nothing when the directory cannot be listed.
std::optional<bool> holdsNoFiles(const FileSystem& files, const std::string& directory) {
    std::optional<std::vector<std::string>> names = files.list(directory);
    if (!names) return std::nullopt;
    for (const std::string& name : *names) {
        if (files.kind(directory + "/" + name) != EntryKind::directory) return false;
    }
    return true;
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
    if (*current == *root) return true;
    std::optional<bool> empty = holdsNoFiles(files, *current);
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
    detectGeometry(probe, ctx.layout.args.diskNumber, ctx.disk);
    if (checkGeometry(ctx.disk, ctx.out)) return false;
    ctx.geometry = ctx.disk.geometry();
    return true;
}

}  // namespace

int runSharedContinuation(RunContext& ctx) {
    if (!prepareHostDisk(ctx)) return EXIT_ERROR;
    if (!checkPartitionSerial(ctx.layout)) {
        ctx.out.printScreen(std::string("Unexpected partition serial number.") + CRLF);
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
    if (!checkDisk(probe, ctx.layout.args.diskNumber, highestDisk)) return finishRun(ctx, EXIT_ERROR);
    if (!ctx.options.copyFamily && ctx.layout.options.copyFiles && !currentDirectoryUsable(ctx)) {
        return finishRun(ctx, EXIT_ERROR);
    }
    if (!measureDisk(ctx)) return finishRun(ctx, EXIT_ERROR);
    if (!validateLayoutArguments(ctx.layout.args, ctx.geometry, ctx.out)) return finishRun(ctx, EXIT_ERROR);
    return runPreparation(ctx);
}

}  // namespace salvor

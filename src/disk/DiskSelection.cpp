#include "disk/DiskSelection.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/Text.h"
#include "disk/BiosCalls.h"
#include "disk/IdeSelection.h"
#include "platform/BiosRecords.h"

namespace salvor {

namespace {

constexpr int32_t MAX_TOTAL_SECTORS = 2'048'000'000;

void printLine(const DiskProbe& probe, const std::string& text) { probe.out.printAndLog(text + CRLF); }

/// The emulation's description names a host path: it goes to the screen as it is.
void showDiskLine(const DiskProbe& probe, int n) { probe.console.write(probe.bios.describeDisk(n) + "\n"); }

bool extensionsDisabled(const Environment& env) {
    std::optional<std::string> value = env.get("SURVEYOREXT13H");
    return value && upperAscii(*value) == "DISABLE";
}

/// SVCYL-n, or its alias SVCYL_n (a name with "-" cannot be exported from
/// most shells): the cylinder count it sets, when greater than 0.
std::optional<int64_t> cylinderSetting(const Environment& env, DiskId id) {
    std::string digit = std::to_string(id.biosIndex());
    std::optional<std::string> value = env.get("SVCYL-" + digit);
    if (!value) value = env.get("SVCYL_" + digit);
    if (!value) return std::nullopt;
    double number = leadingReal(*value);
    // A count too large to write down is no count.
    double rounded = std::isfinite(number) ? std::nearbyint(number) : 0;
    if (!(rounded > 0)) return std::nullopt;
    return rounded >= double(MAX_TOTAL_SECTORS) ? int64_t(MAX_TOTAL_SECTORS) : int64_t(rounded);
}

/// The disk as the extended drive parameters report it: its cylinders, and
/// where it ends.
struct ExtendedSize {
    int64_t cylinders = 0;
    int64_t sectors = 0;  // 0: at its whole cylinders
};

/// Cylinders as the extended drive parameters report the disk. The disk ends
/// at its last sector, unless SVCYL-n asks for whole cylinders.
ExtendedSize extendedSize(const DiskProbe& probe, DiskId id, int64_t cylinders, int64_t heads, int64_t sectors) {
    ExtendedDriveParameters ext = getExtendedParameters(probe.bios, probe.memory, id.biosDrive());
    int32_t totalLow = int32_t(ext.totalLow), totalHigh = int32_t(ext.totalHigh);
    if (totalLow < 0 || totalLow > MAX_TOTAL_SECTORS || totalHigh != 0) totalLow = MAX_TOTAL_SECTORS;
    if (cylinders < int64_t(ext.cylinders) && heads == int64_t(ext.heads) && sectors == int64_t(ext.sectors)) {
        cylinders = ext.cylinders;
    }
    ExtendedSize size;
    if (totalLow > 0) {
        cylinders = totalLow / (heads * sectors);
        size.sectors = totalLow;
    }
    if (std::optional<int64_t> setting = cylinderSetting(probe.env, id)) {
        // The disk's size is known: a larger count would scan far past its end.
        const int64_t held = totalLow / (heads * sectors);
        if (totalLow > 0 && *setting > held) {
            const std::string n = std::to_string(id.biosIndex());
            probe.out.printScreen("SVCYL-" + n + " is larger than disk " + n + "; " + std::to_string(held) +
                                  " cylinders used." + std::string(CRLF));
        } else {
            cylinders = *setting;
            size.sectors = 0;
        }
    }
    size.cylinders = cylinders;
    return size;
}

void detectBiosGeometry(const DiskProbe& probe, DiskId id, DiskInfo& disk) {
    BiosDiskService& bios = probe.bios;
    LowMemory& memory = probe.memory;
    const uint8_t drive = id.biosDrive();
    disk.biosExtensions = extensionsPresent(bios, memory, drive) && !extensionsDisabled(probe.env);
    BiosDriveParameters chs = getDriveParameters(bios, memory, drive);
    disk.biosCylinders = chs.cylinders;
    disk.biosHeads = chs.heads;
    disk.biosSectors = chs.sectors;
    int64_t heads = chs.heads, sectors = chs.sectors, cylinders = chs.cylinders;
    int64_t end = 0;
    if (heads < 1 || sectors < 1) {
        // Nothing can be computed from such a geometry; the check reports 0 cylinders.
        cylinders = 0;
    } else if (disk.biosExtensions) {
        const ExtendedSize size = extendedSize(probe, id, cylinders, heads, sectors);
        cylinders = size.cylinders;
        end = size.sectors;
    }
    // Sector numbers are 32-bit: the count stays within the cap the extensions get.
    if (heads > 0 && sectors > 0) cylinders = std::min(cylinders, MAX_TOTAL_SECTORS / (heads * sectors));
    disk.cylinders = int32_t(cylinders);
    disk.heads = int32_t(heads);
    disk.sectorsPerTrack = int32_t(sectors);
    // A disk without a whole cylinder cannot be used: it ends at none.
    disk.totalSectors = int32_t(end > 0 && cylinders > 0 ? end : cylinders * heads * sectors);
}

bool checkBiosDisk(const DiskProbe& probe, DiskId id, int16_t& highest) {
    BiosDiskService& bios = probe.bios;
    LowMemory& memory = probe.memory;
    BiosDriveParameters first = getDriveParameters(bios, memory, FIRST_BIOS_DRIVE);
    if (!first.failed) highest = int16_t(first.driveCount + 127);
    bool present = highest >= id.biosDrive();
    if (present) {
        // Disks are named by number, so one below the highest may be missing.
        BiosDriveParameters own = getDriveParameters(bios, memory, id.biosDrive());
        present = !own.failed && own.sectors > 0;
    }
    showDiskLine(probe, id.biosIndex());
    if (!present) printLine(probe, "Disk not found.");
    return present;
}

}  // namespace

bool checkDisk(const DiskProbe& probe, DiskId disk, int16_t& highest) {
    highest = 0;
    if (disk.isNone()) {
        printLine(probe, "Invalid disk number.");
        return false;
    }
    if (disk.isBios()) return checkBiosDisk(probe, disk, highest);
    return checkIdeDisk(probe.ide, disk.ideDevice(), probe.windowsText, probe.env, probe.out, highest);
}

void detectGeometry(const DiskProbe& probe, DiskId id, DiskInfo& disk) {
    if (id.isBios()) {
        detectBiosGeometry(probe, id, disk);
    } else if (id.isIde()) {
        detectIdeGeometry(probe.ide, id.ideDevice(), disk);
    }
    disk.id = id;
}

bool checkGeometry(const DiskInfo& disk, LineSink& out) {
    bool problem = false;
    auto report = [&](const char* text) {
        out.printAndLog(std::string(text) + CRLF);
        problem = true;
    };
    if (disk.cylinders == 0) report("The number of cylinders cannot be detected.");
    else if (disk.cylinders == -1) report("Disk not found.");
    if (disk.heads > 255) report("Max 255 heads.");
    if (disk.sectorsPerTrack > 63) report("Max 63 sectors.");
    return problem;
}

}  // namespace salvor

/*
 * Builds a ddrescue mapfile from the sectors a copy lacks, stores it under a free name and tells
 * the user how to use it. finishNeededMap joins the two steps: neededMapText makes the whole text
 * in memory, then writeNeededMap writes it in one piece, so that a failure can be undone by
 * deleting the file.
 */
#include "app/NeededMap.h"

#include <cstdio>

#include "app/RunContext.h"
#include "base/NumberText.h"
#include "base/Text.h"
#include "copy/FileService.h"
#include "scan/NeededSectors.h"

namespace salvor {

namespace {

constexpr int LAST_NUMBERED_MAP = 999;

std::string hex(int64_t value, int digits) {
    char text[24];
    // The digits are a minimum: a position past 0xFFFFFFFF simply gets longer, and 16 digits with
    // "0x" still fit the buffer.
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string areaLine(int64_t position, int64_t size, char status) {
    return hex(position, 8) + "  " + hex(size, 8) + "  " + status + "\n";
}

}  // namespace

std::string neededMapText(const std::vector<SectorRun>& needed, int64_t diskSectors, std::string_view creator) {
    std::string text = "# Mapfile. Created by " + std::string(creator) + "\n";
    text += "# The sectors a copy needs and does not have: \"+\" marks them, \"?\" the rest of the disk.\n";
    text += "# As the domain of a rescue: ddrescue --domain-mapfile=salvor-needed.map disk image mapfile\n";
    text += "# current_pos  current_status  current_pass\n";
    text += "0x00000000     +               1\n";
    text += "#      pos        size  status\n";
    const int64_t end = diskSectors * int64_t(SECTOR_SIZE);
    int64_t at = 0;
    // The runs must be in ascending order without overlap, since at only moves forward. A run of
    // sectors 10 to 11 on a disk of 100 gives "?" from 0 for 0x1400 bytes, "+" from 0x1400 for
    // 0x400, and "?" from 0x1800 for 0xB000.
    for (const SectorRun& run : needed) {
        // run.last belongs to the run, so the end is one sector further. Widening before the
        // multiplication keeps byte positions past 2 GB from overflowing.
        const int64_t first = int64_t(run.first) * SECTOR_SIZE, last = (int64_t(run.last) + 1) * SECTOR_SIZE;
        if (first > at) text += areaLine(at, first - at, '?');
        text += areaLine(first, last - first, '+');
        at = last;
    }
    if (end > at) text += areaLine(at, end - at, '?');
    return text;
}

std::optional<std::string> writeNeededMap(FileService& files, DirectoryHandle& dir, const std::string& text) {
    std::string name(NEEDED_MAP_NAME);
    // One turn more than the numbers, because the first tries the plain name; the last tries .999.
    for (int n = 1; n <= LAST_NUMBERED_MAP + 1; ++n) {
        NewFile created = files.createNewFile(dir, name);
        if (created.file) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
            const bool written = created.file->write({bytes, text.size()}) && created.file->sync();
            // close() stands first so that the file is closed even after a failed write, before it
            // is deleted below.
            if (created.file->close() && written) return name;
            files.deleteFile(dir, name);
            return std::nullopt;
        }
        // Only a name taken gives way to the next; any other failure is one.
        if (!created.nameTaken && !files.findFirst(dir, name).found) return std::nullopt;
        name = std::string(NEEDED_MAP_NAME) + "." + formatNumberZero(n, 3);
    }
    return std::nullopt;
}

bool finishNeededMap(RunContext& ctx, DirectoryHandle& start, const NeededSectors& needed) {
    // Nothing needed is a success, and no file is made for it.
    if (needed.empty()) return true;
    const std::string text = neededMapText(needed.runs(), ctx.disk.totalSectors, trimBlanks(ctx.options.banner));
    std::optional<std::string> name = writeNeededMap(ctx.fileService, start, text);
    if (!name) {
        ctx.out.printAndLog("Error writing " + std::string(NEEDED_MAP_NAME) + "." + CRLF);
        return false;
    }
    // Only the screen gets this advice, while the error above goes to the output log too.
    ctx.out.printScreen(std::string(CRLF) + *name + ": the sectors the copy still needs, not rescued in the mapfile." +
                        CRLF + "A rescue with ddrescue --domain-mapfile=" + *name +
                        " retries only those; copy again after it." + CRLF);
    return true;
}

}  // namespace salvor

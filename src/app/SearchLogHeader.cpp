#include "app/SearchLogHeader.h"

#include <algorithm>
#include <string_view>

#include "app/CommandLine.h"
#include "app/LineReader.h"
#include "app/RunContext.h"
#include "base/NumberText.h"
#include "base/Text.h"

namespace salvor {

namespace {

// Labels are padded so every number's first digit stands in column 30; a
// text value (the disk, "Yes") has no sign blank and starts there directly.
constexpr size_t NUMBER_LABEL_WIDTH = 28;
constexpr size_t TEXT_LABEL_WIDTH = 29;
constexpr size_t VALUE_COLUMN = 28;  // column 29, counted from 0
constexpr size_t FAT_COPY_TEXT_COLUMN = 29;
constexpr size_t VERSION_COLUMN = 16;
constexpr size_t VERSION_LENGTH = 4;
constexpr size_t DISK_NAME_LENGTH = 30;
constexpr int HEADER_LINES_READ = 100;
constexpr int32_t REDUCTION_NOTED = 256;  // clusters cut off before the note is shown

std::string padded(std::string_view label, size_t width) {
    std::string line(label);
    if (line.size() < width) line.resize(width, ' ');
    return line;
}

void printNumberLine(Output& out, std::string_view label, int64_t value) {
    out.printToAll(padded(label, NUMBER_LABEL_WIDTH) + formatNumberMessage(value) + std::string(CRLF));
}

void printFlagLine(Output& out, std::string_view label, bool on) {
    if (on) out.printToAll(padded(label, TEXT_LABEL_WIDTH) + "Yes" + std::string(CRLF));
}

std::string fatCopyText(int16_t fatCopy) {
    switch (fatCopy) {
        case FAT_COPY_FIRST: return " 1";
        case FAT_COPY_SECOND: return " 2";
        case FAT_COPY_PREFER_FIRST: return " 1 default";
        default: return " None";
    }
}

std::string_view valueText(std::string_view line) {
    return line.size() > VALUE_COLUMN ? line.substr(VALUE_COLUMN) : std::string_view();
}

int32_t valueNumber(std::string_view line) { return leadingInteger(valueText(line)); }

int16_t valueNumber16(std::string_view line) {
    return static_cast<int16_t>(std::clamp<int32_t>(valueNumber(line), INT16_MIN, INT16_MAX));
}

bool textAt(std::string_view line, size_t column, std::string_view text) {
    return line.size() >= column && line.substr(column, text.size()) == text;
}

struct HeaderFields {
    PartitionLayout& layout;
    SearchLogHeaderInfo& info;
};

using ApplyLine = void (*)(HeaderFields&, std::string_view line);

struct HeaderLabel {
    std::string_view label;
    ApplyLine apply;
};

void readFatCopy(HeaderFields& f, std::string_view line) {
    if (textAt(line, FAT_COPY_TEXT_COLUMN, "None")) {
        f.layout.fatCopy = FAT_COPY_NONE;
        f.layout.noFat = FLAG_TRUE;
    } else if (textAt(line, FAT_COPY_TEXT_COLUMN, "1 default")) {
        f.layout.fatCopy = FAT_COPY_PREFER_FIRST;
    } else {
        f.layout.fatCopy = valueNumber16(line);
    }
}

void readDisk(HeaderFields& f, std::string_view line) {
    std::string_view value = valueText(line);
    f.layout.diskNumber = parseDiskName(std::string(value));
    f.layout.diskName = std::string(trimBlanks(value).substr(0, DISK_NAME_LENGTH));
}

// "Adjust:" stays apart from "Adjust from:" and the others: their seventh
// character is a blank.
const HeaderLabel HEADER_LABELS[] = {
    {"Salvor, version",
     [](HeaderFields& f, std::string_view line) {
         f.info.version = std::string(line.substr(std::min(line.size(), VERSION_COLUMN), VERSION_LENGTH));
     }},
    {"Disk number:", readDisk},
    {"Cylinder number:", [](HeaderFields& f, std::string_view line) { f.layout.cylinder = valueNumber(line); }},
    {"Head:", [](HeaderFields& f, std::string_view line) { f.layout.head = valueNumber(line); }},
    {"Sector:", [](HeaderFields& f, std::string_view line) { f.layout.sector = valueNumber(line); }},
    {"Assumed FAT size (sectors):",
     [](HeaderFields& f, std::string_view line) { f.layout.fatSizeArg = valueNumber(line); }},
    {"Assumed cluster size (KB):",
     [](HeaderFields& f, std::string_view line) { f.layout.clusterKB = valueNumber(line); }},
    {"Assumed root cluster:", [](HeaderFields& f, std::string_view line) { f.layout.root = valueNumber(line); }},
    {"Assumed root size (entries):",
     [](HeaderFields& f, std::string_view line) { f.layout.root = valueNumber(line); }},
    {"Codepage", [](HeaderFields& f, std::string_view line) { f.info.codePage = valueNumber16(line); }},
    {"FAT copy used:", readFatCopy},
    {"Adjust from:", [](HeaderFields& f, std::string_view line) { f.layout.adjustFromArg = valueNumber(line); }},
    {"Adjust to:", [](HeaderFields& f, std::string_view line) { f.layout.adjustToArg = valueNumber(line); }},
    {"Adjust:",
     [](HeaderFields& f, std::string_view line) {
         f.layout.adjustArg = valueNumber(line);
         f.layout.adjustOn = FLAG_TRUE;
     }},
    {"Adjust clusters:",
     [](HeaderFields& f, std::string_view line) {
         f.layout.adjustClusters = valueNumber(line);
         f.layout.adjustClustersOn = FLAG_TRUE;
     }},
    {"Qad:", [](HeaderFields& f, std::string_view) { f.layout.qad = FLAG_TRUE; }},
    {"Strict:", [](HeaderFields& f, std::string_view) { f.layout.strict = FLAG_TRUE; }},
    {"Nostrict:", [](HeaderFields& f, std::string_view) { f.layout.noStrict = FLAG_TRUE; }},
    {"Fat file:", [](HeaderFields& f, std::string_view) { f.layout.fatFile = FLAG_TRUE; }},
    {"Use XMS:", [](HeaderFields& f, std::string_view) { f.layout.useXms = FLAG_TRUE; }},
};

void printCodePageMismatch(Output& out, int16_t current, int16_t search) {
    const std::string crlf(CRLF);
    out.printAndLog("The current DOS font codepage," + formatNumberMessage(current) + "," + crlf);
    out.printAndLog("does not match the codepage assumed during search," + formatNumberMessage(search) + "." + crlf);
    out.printAndLog("Before copying files, you can do:" + crlf);
    out.printAndLog("set codepage=" + std::to_string(search) + crlf);
    out.printAndLog("but national characters in long names may not become correct." + crlf);
}

}  // namespace

void writeSearchLogHeader(RunContext& ctx) {
    const PartitionLayout& l = ctx.layout;
    Output& out = ctx.out;
    std::string_view diskName = l.diskName;
    diskName = diskName.substr(0, diskName.find_last_not_of(' ') + 1);
    out.printToAll(padded("Disk number:", TEXT_LABEL_WIDTH) + std::string(diskName) + std::string(CRLF));
    printNumberLine(out, "Cylinder number:", l.cylinder);
    printNumberLine(out, "Head:", static_cast<int16_t>(l.head));
    printNumberLine(out, "Sector:", static_cast<int16_t>(l.sector));
    printNumberLine(out, "Assumed FAT size (sectors):", l.fatSizeSectors);
    printNumberLine(out, "Assumed cluster size (KB):", l.bytesPerCluster / 1024);
    if (l.rootEntries > 0) {
        printNumberLine(out, "Assumed root size (entries):", l.rootEntries);
    } else {
        printNumberLine(out, "Assumed root cluster:", l.root);
    }
    printNumberLine(out, "Assumed partition size (MB):", l.partitionSizeMB);
    printNumberLine(out, "Codepage used during search:", ctx.options.codePage);
    if (l.fatCopy != FAT_COPY_PREFER_SECOND) {
        out.printToAll(padded("FAT copy used:", NUMBER_LABEL_WIDTH));
        out.printToAll(fatCopyText(l.fatCopy) + std::string(CRLF));
    }
    printFlagLine(out, "Fat file:", l.fatFile != 0);
    if (l.adjustClustersOn) printNumberLine(out, "Adjust clusters:", l.adjustClusters);
    printFlagLine(out, "Strict:", l.strict != 0);
    printFlagLine(out, "Nostrict:", l.noStrict != 0);
    printFlagLine(out, "Qad:", l.qad != 0);
    printFlagLine(out, "Use XMS:", l.useXms != 0);
    if (l.adjustOn) {
        printNumberLine(out, "Adjust from:", l.adjustFromArg);
        printNumberLine(out, "Adjust to:", l.adjustToArg);
        printNumberLine(out, "Adjust:", l.adjustArg);
    }
}

void writeDamageLines(RunContext& ctx) {
    const PartitionLayout& l = ctx.layout;
    Output& out = ctx.out;
    if (l.damageFirstSector != 0) {
        printNumberLine(out, "Assumed first damage:", l.damageFirstSector);
        printNumberLine(out, "Assumed damage length:", l.damageLength);
    }
    if (l.fdiskDamage) {
        printNumberLine(out, "Assumed first fdisk cyl:", l.fdiskFirstCylinder);
        printNumberLine(out, "Assumed last fdisk cyl:", l.fdiskLastCylinder);
    }
    out.printToAll(CRLF);
    if (l.reduction > REDUCTION_NOTED) {
        out.printToAll("Assumed partition size reduced due to end of disk." + std::string(CRLF));
        out.printToAll(CRLF);
    }
}

void writeColumnHeads(RunContext& ctx) {
    const std::string crlf(CRLF);
    if (ctx.layout.brief) {
        ctx.out.printAndLog("Name          MMYY Clusters " + crlf);
        return;
    }
    ctx.out.printAndLog("Name               Size  MM-DD-YYYY  Time     First    No of" + crlf);
    ctx.out.printAndLog("                                              cluster  clusters" + crlf);
}

SearchLogHeaderInfo readSearchLogHeader(RunContext& ctx, InputFile& file) {
    SearchLogHeaderInfo info;
    HeaderFields fields{ctx.layout, info};
    LineReader reader(file);
    std::string line;
    for (int read = 0; read < HEADER_LINES_READ && reader.next(line); ++read) {
        for (const HeaderLabel& label : HEADER_LABELS) {
            if (std::string_view(line).substr(0, label.label.size()) == label.label) {
                label.apply(fields, line);
                break;
            }
        }
    }
    return info;
}

std::optional<int> checkSearchLogHeader(RunContext& ctx, const SearchLogHeaderInfo& info) {
    const std::string crlf(CRLF);
    if (ctx.layout.qad) {
        ctx.out.printAndLog("This option cannot be used with this search log file." + crlf);
        return EXIT_ERROR;
    }
    if (info.version != std::string_view(BANNER).substr(VERSION_COLUMN, VERSION_LENGTH)) {
        ctx.out.printAndLog("The salv.txt file is not made using Salvor version 5.5." + crlf);
    }
    if (info.codePage != ctx.options.codePage) {
        printCodePageMismatch(ctx.out, ctx.options.codePage, info.codePage);
        return EXIT_ERROR;
    }
    return std::nullopt;
}

}  // namespace salvor

/*
 * Writes a run's assumptions as labelled text lines and reads them back into a PartitionLayout.
 * Writer and reader are tied together only by the text: a line meant to be read back must begin
 * with a label from HEADER_LABELS and have its value from VALUE_COLUMN on. Reading compares line
 * starts with that table, and the matching handler fills the layout or the SearchLogHeaderInfo.
 * checkSearchLogHeader judges both of these, so the header must have been read into the same
 * context's layout before it is called.
 */
#include "app/SearchLogHeader.h"

#include <algorithm>
#include <string_view>

#include "app/CommandLine.h"
#include "app/LineReader.h"
#include "app/RunContext.h"
#include "base/NumberText.h"
#include "base/Text.h"
#include "partition/FatAccess.h"

namespace salvor {

namespace {

// Labels are padded so every number's first digit stands in column 30; a
// text value (the disk, "Yes") has no sign blank and starts there directly.
constexpr size_t NUMBER_LABEL_WIDTH = 28;
constexpr size_t TEXT_LABEL_WIDTH = 29;
// Reading starts at the sign blank, one place before the first digit.
constexpr size_t VALUE_COLUMN = 28;  // column 29, counted from 0
constexpr size_t FAT_COPY_TEXT_COLUMN = 29;
constexpr size_t VERSION_COLUMN = 16;
constexpr size_t VERSION_LENGTH = 4;
constexpr size_t DISK_NAME_LENGTH = 30;
constexpr int HEADER_LINES_READ = 100;
constexpr int32_t REDUCTION_NOTED = 256;  // clusters cut off before the note is shown

// A label longer than width comes back uncut and would push its value out of the column the reader
// uses. "Assumed partition size (MB):" fills the 28 exactly, so a longer number label needs the
// widths and VALUE_COLUMN changed together.
std::string padded(std::string_view label, size_t width) {
    std::string line(label);
    if (line.size() < width) line.resize(width, ' ');
    return line;
}

void printNumberLine(Output& out, std::string_view label, int64_t value) {
    out.printToAll(padded(label, NUMBER_LABEL_WIDTH) + formatNumberMessage(value) + std::string(CRLF));
}

// An option that is off leaves no line at all. The reader goes by the label's presence and ignores
// the value, so writing "No" here would switch the option on.
void printFlagLine(Output& out, std::string_view label, bool on) {
    if (on) out.printToAll(padded(label, TEXT_LABEL_WIDTH) + "Yes" + std::string(CRLF));
}

// The leading blank stands where a number has its sign blank, so the text begins at
// FAT_COPY_TEXT_COLUMN. preferSecond would come out as " None"; the caller has to keep it away.
std::string fatCopyText(FatCopy fatCopy) {
    switch (fatCopy) {
        case FatCopy::first: return " 1";
        case FatCopy::second: return " 2";
        case FatCopy::preferFirst: return " 1 default";
        default: return " None";
    }
}

// A line of 28 characters or fewer has no value and gives an empty view. The view points into the
// caller's line and is good only until that line changes.
std::string_view valueText(std::string_view line) {
    return line.size() > VALUE_COLUMN ? line.substr(VALUE_COLUMN) : std::string_view();
}

int32_t valueNumber(std::string_view line) { return leadingInteger(valueText(line)); }

// Clamped before the cast so that a large number cannot wrap into a plausible one: 70000 becomes
// 32767, not 4464.
int16_t valueNumber16(std::string_view line) {
    return static_cast<int16_t>(std::clamp<int32_t>(valueNumber(line), INT16_MIN, INT16_MAX));
}

// Any other number (a hand-edited header) reads the first copy, as the copy
// choice always read such a number.
FatCopy fatCopyNumbered(int16_t number) {
    switch (number) {
        case 0: return FatCopy::none;
        case 2: return FatCopy::second;
        case 3: return FatCopy::preferFirst;
        case 4: return FatCopy::preferSecond;
        default: return FatCopy::first;
    }
}

// The size test comes first because substr throws when column lies past the end. A line that ends
// inside the text merely compares unequal.
bool textAt(std::string_view line, size_t column, std::string_view text) {
    return line.size() >= column && line.substr(column, text.size()) == text;
}

// Carries both targets to the handlers, so they need no captures and fit the plain function
// pointer ApplyLine.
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
    // The texts are tried before the number: "1 default" also begins with 1 and would otherwise be
    // read as the plain first copy.
    if (textAt(line, FAT_COPY_TEXT_COLUMN, "None")) {
        f.layout.options.fatCopy = FatCopy::none;
    } else if (textAt(line, FAT_COPY_TEXT_COLUMN, "1 default")) {
        f.layout.options.fatCopy = FatCopy::preferFirst;
    } else {
        f.layout.options.fatCopy = fatCopyNumbered(valueNumber16(line));
    }
}

void readDisk(HeaderFields& f, std::string_view line) {
    std::string_view value = valueText(line);
    f.layout.args.disk = parseDiskName(std::string(value));
    f.layout.args.diskName = std::string(trimBlanks(value).substr(0, DISK_NAME_LENGTH));
}

// "Adjust:" stays apart from "Adjust from:" and the others: their seventh
// character is a blank.
const HeaderLabel HEADER_LABELS[] = {
    {"Salvor, version",
     [](HeaderFields& f, std::string_view line) {
         // The min keeps substr from throwing on a banner line cut short; the version is then
         // empty. From "Salvor, version 5.5. " this takes "5.5.", final dot included.
         f.info.version = std::string(line.substr(std::min(line.size(), VERSION_COLUMN), VERSION_LENGTH));
     }},
    {"Disk number:", readDisk},
    {"Cylinder number:", [](HeaderFields& f, std::string_view line) { f.layout.args.cylinder = valueNumber(line); }},
    {"Head:", [](HeaderFields& f, std::string_view line) { f.layout.args.head = valueNumber(line); }},
    {"Sector:", [](HeaderFields& f, std::string_view line) { f.layout.args.sector = valueNumber(line); }},
    {"Assumed FAT size (sectors):",
     [](HeaderFields& f, std::string_view line) { f.layout.args.fatSizeArg = valueNumber(line); }},
    {"Assumed cluster size (KB):",
     [](HeaderFields& f, std::string_view line) { f.layout.args.clusterKB = valueNumber(line); }},
    {"Assumed root cluster:", [](HeaderFields& f, std::string_view line) { f.layout.args.root = valueNumber(line); }},
    {"Assumed root size (entries):",
     [](HeaderFields& f, std::string_view line) { f.layout.args.root = valueNumber(line); }},
    {"Codepage", [](HeaderFields& f, std::string_view line) { f.info.codePage = valueNumber16(line); }},
    {"FAT copy used:", readFatCopy},
    {"Adjust from:", [](HeaderFields& f, std::string_view line) { f.layout.args.adjustFromArg = valueNumber(line); }},
    {"Adjust to:", [](HeaderFields& f, std::string_view line) { f.layout.args.adjustToArg = valueNumber(line); }},
    {"Adjust:",
     [](HeaderFields& f, std::string_view line) {
         f.layout.args.adjustArg = valueNumber(line);
         // Only the "Adjust:" line switches the adjustment on; "Adjust from:" and "Adjust to:"
         // just store their numbers.
         f.layout.options.adjustOn = true;
     }},
    {"Adjust clusters:",
     [](HeaderFields& f, std::string_view line) {
         f.layout.args.adjustClusters = valueNumber(line);
         f.layout.options.adjustClustersOn = true;
     }},
    {"Qad:", [](HeaderFields& f, std::string_view) { f.layout.options.qad = true; }},
    {"Strict:", [](HeaderFields& f, std::string_view) { f.layout.options.strict = true; }},
    {"Nostrict:", [](HeaderFields& f, std::string_view) { f.layout.options.noStrict = true; }},
    {"Fat file:", [](HeaderFields& f, std::string_view) { f.layout.options.fatFile = true; }},
    {"Use XMS:", [](HeaderFields& f, std::string_view) { f.layout.options.useXms = true; }},
};

// The numbers inside the sentences bring their own leading blank, hence none after "codepage," or
// "search,". The set command uses to_string because no blank may follow its equals sign.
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
    const LayoutArguments& a = ctx.layout.args;
    const SearchOptions& o = ctx.layout.options;
    const ComputedLayout& l = ctx.layout.computed;
    Output& out = ctx.out;
    std::string_view diskName = a.diskName;
    // For an empty or all-blank name find_last_not_of gives npos, and adding 1 wraps it to 0, so
    // the name becomes empty.
    diskName = diskName.substr(0, diskName.find_last_not_of(' ') + 1);
    out.printToAll(padded("Disk number:", TEXT_LABEL_WIDTH) + std::string(diskName) + std::string(CRLF));
    printNumberLine(out, "Cylinder number:", a.cylinder);
    printNumberLine(out, "Head:", static_cast<int16_t>(a.head));
    printNumberLine(out, "Sector:", static_cast<int16_t>(a.sector));
    printNumberLine(out, "Assumed FAT size (sectors):", l.fatSizeSectors);
    printNumberLine(out, "Assumed cluster size (KB):", l.bytesPerCluster / 1024);
    // One of the two root lines is written, depending on whether the root has a fixed number of
    // entries. Both labels are read back into args.root.
    if (l.rootEntries > 0) {
        printNumberLine(out, "Assumed root size (entries):", l.rootEntries);
    } else {
        printNumberLine(out, "Assumed root cluster:", a.root);
    }
    printNumberLine(out, "Assumed partition size (MB):", l.partitionSizeMB);
    printNumberLine(out, "Codepage used during search:", ctx.options.codePage);
    const FatCopy fatCopy = fatCopyRead(o, ctx.fat);
    // preferSecond is expressed by leaving the line out; on reading, the layout then keeps the
    // choice it already had.
    if (fatCopy != FatCopy::preferSecond) {
        out.printToAll(padded("FAT copy used:", NUMBER_LABEL_WIDTH));
        out.printToAll(fatCopyText(fatCopy) + std::string(CRLF));
    }
    printFlagLine(out, "Fat file:", o.fatFile);
    if (o.adjustClustersOn) printNumberLine(out, "Adjust clusters:", a.adjustClusters);
    printFlagLine(out, "Strict:", o.strict);
    printFlagLine(out, "Nostrict:", o.noStrict);
    printFlagLine(out, "Qad:", o.qad);
    printFlagLine(out, "Use XMS:", o.useXms);
    if (o.adjustOn) {
        printNumberLine(out, "Adjust from:", a.adjustFromArg);
        printNumberLine(out, "Adjust to:", a.adjustToArg);
        printNumberLine(out, "Adjust:", a.adjustArg);
    }
}

void writeDamageLines(RunContext& ctx) {
    const LayoutArguments& a = ctx.layout.args;
    const ComputedLayout& l = ctx.layout.computed;
    Output& out = ctx.out;
    // Sector 0 stands for no assumed damage. These lines have no entry in HEADER_LABELS, so a
    // reader skips them.
    if (l.damageFirstSector != 0) {
        printNumberLine(out, "Assumed first damage:", l.damageFirstSector);
        printNumberLine(out, "Assumed damage length:", a.damageLength);
    }
    if (ctx.layout.options.fdiskDamage) {
        printNumberLine(out, "Assumed first fdisk cyl:", a.fdiskFirstCylinder);
        printNumberLine(out, "Assumed last fdisk cyl:", a.fdiskLastCylinder);
    }
    out.printToAll(CRLF);
    // A loss of exactly 256 clusters stays unmentioned; 257 brings the note.
    if (l.reduction > REDUCTION_NOTED) {
        out.printToAll("Assumed partition size reduced due to end of disk." + std::string(CRLF));
        out.printToAll(CRLF);
    }
}

void writeColumnHeads(RunContext& ctx) {
    const std::string crlf(CRLF);
    if (ctx.options.listing.brief) {
        ctx.out.printAndLog("Name          MMYY Clusters " + crlf);
        return;
    }
    ctx.out.printAndLog("Name               Size  MM-DD-YYYY  Time     First    No of" + crlf);
    ctx.out.printAndLog("                                              cluster  clusters" + crlf);
}

SearchLogHeaderInfo readSearchLogHeader(RunContext& ctx, InputFile& file) {
    return readSearchLogHeaderInto(ctx.layout, file);
}

SearchLogHeaderInfo readSearchLogHeaderInto(PartitionLayout& layout, InputFile& file) {
    SearchLogHeaderInfo info;
    HeaderFields fields{layout, info};
    LineReader reader(file);
    std::string line;
    // The count is tested before next(), so no line past the limit is fetched. Nothing marks the
    // header's end: with a short header, the listing lines below it are compared with the labels
    // too.
    for (int read = 0; read < HEADER_LINES_READ && reader.next(line); ++read) {
        for (const HeaderLabel& label : HEADER_LABELS) {
            if (std::string_view(line).substr(0, label.label.size()) == label.label) {
                label.apply(fields, line);
                break;
            }
        }
    }
    // Asked after the loop, since next() ending it does not tell a failure from the end of the
    // file. Fields stored before a failure stay in the layout.
    info.readFailed = reader.failed();
    return info;
}

std::optional<int> checkSearchLogHeader(RunContext& ctx, const SearchLogHeaderInfo& info) {
    const std::string crlf(CRLF);
    // QAD is tested first, so such a log gets this one message and no version or code page text.
    if (ctx.layout.options.qad) {
        ctx.out.printAndLog("This option cannot be used with this search log file." + crlf);
        return EXIT_ERROR;
    }
    // Compares "5.5." from both banners. A header without a banner line has an empty version and
    // is warned about as well, but the copy is not stopped here.
    if (info.version != std::string_view(BANNER).substr(VERSION_COLUMN, VERSION_LENGTH)) {
        ctx.out.printAndLog("The salv.txt file is not made using Salvor version 5.5." + crlf);
    }
    // A header that names no code page leaves 0 here, which differs from a current page such as
    // 437, so the log is refused.
    if (info.codePage != ctx.options.codePage) {
        printCodePageMismatch(ctx.out, ctx.options.codePage, info.codePage);
        return EXIT_ERROR;
    }
    return std::nullopt;
}

}  // namespace salvor

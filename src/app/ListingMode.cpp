#include "app/ListingMode.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/HostPaths.h"
#include "app/LineReader.h"
#include "app/RunContext.h"
#include "app/SearchLogLocation.h"
#include "app/SearchTwinReader.h"
#include "app/Utf8Listing.h"
#include "base/NumberText.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr std::string_view SECTION_LABEL = "Directory cluster:";
constexpr const char* LISTING_NAME = "salv.lst";
constexpr const char* UTF8_LISTING_NAME = "salv-list.txt";
constexpr int CLUSTER_WIDTH = 10;
// Lines are gathered and written in blocks: a search log of many thousand
// sections must not cost a write call per line.
constexpr size_t WRITE_BLOCK_BYTES = 64 * 1024;

/// The listing file's bytes on their way out, in blocks.
class ListingWriter {
public:
    explicit ListingWriter(OutputFile& file) : file_(file) {}

    bool addLine(int32_t cluster, std::string_view pathLine) {
        appendNumberRight(pending_, cluster, CLUSTER_WIDTH);
        pending_ += "  ";
        pending_ += pathLine;
        pending_ += CRLF;
        return pending_.size() < WRITE_BLOCK_BYTES || writePending();
    }
    /// The rest written, synced and closed; false when any of it failed.
    bool finish() {
        bool written = writePending();
        bool synced = file_.sync();
        bool closed = file_.close();
        return written && synced && closed;
    }

private:
    bool writePending() {
        if (pending_.empty()) return true;
        const auto* bytes = reinterpret_cast<const uint8_t*>(pending_.data());
        bool written = file_.write(std::span<const uint8_t>(bytes, pending_.size()));
        pending_.clear();
        return written;
    }

    OutputFile& file_;
    std::string pending_;
};

bool isSectionLine(std::string_view line) { return line.substr(0, SECTION_LABEL.size()) == SECTION_LABEL; }

/// Lists every section up to the end of the file, a read error, a section
/// cut short by the end, or a failed write.
ListingEnd readSections(LineReader& reader, ListingWriter& writer) {
    std::string line;
    while (reader.next(line)) {
        if (!isSectionLine(line)) continue;
        int32_t cluster = leadingInteger(std::string_view(line).substr(SECTION_LABEL.size()));
        // The short-name path line is passed over; the long-name one is listed.
        if (!reader.next(line) || !reader.next(line)) {
            return reader.failed() ? ListingEnd::readFailed : ListingEnd::endsEarly;
        }
        if (!writer.addLine(cluster, line)) return ListingEnd::writeFailed;
    }
    return reader.failed() ? ListingEnd::readFailed : ListingEnd::complete;
}

void printLine(RunContext& ctx, const std::string& text) { ctx.out.printScreen(text + CRLF); }

void refuseExisting(RunContext& ctx, const std::string& name) {
    printLine(ctx, "The file " + name + " already exists. Delete or rename the file if obsolete.");
}

/// The one line that says why the twin gave no UTF-8 listing.
std::string withoutUtf8Listing(const LoadedTwin& twin, const std::string& logName) {
    const std::string skipped = std::string(UTF8_LISTING_NAME) + " is not written";
    switch (twin.state) {
        case TwinState::missing:
            return skipped + ": it needs " + twin.name + ", which a search writes beside " + logName + ".";
        case TwinState::unreadable:
            return "The file " + twin.name + " cannot be read; " + skipped + ".";
        case TwinState::foreign:
            return "The file " + twin.name + " belongs to another search than " + logName + "; " + skipped + ".";
        case TwinState::used:
            break;
    }
    return {};
}

/// Writes the UTF-8 listing of the twin's directories; false after its message.
bool writeUtf8Listing(RunContext& ctx, const std::vector<TwinDirectory>& directories) {
    std::unique_ptr<OutputFile> file = ctx.host.files.createNew(UTF8_LISTING_NAME);
    if (!file) {
        printLine(ctx, std::string("Error opening ") + UTF8_LISTING_NAME);
        return false;
    }
    const std::string text = utf8ListingText(directories);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    bool written = file->write(std::span<const uint8_t>(bytes, text.size()));
    bool synced = written && file->sync();
    if (!file->close() || !synced) {
        printLine(ctx, std::string("Error writing ") + UTF8_LISTING_NAME);
        return false;
    }
    printLine(ctx, std::string("Directory listing in UTF-8 written to ") + UTF8_LISTING_NAME + ".");
    return true;
}

}  // namespace

ListingEnd copyListingLines(InputFile& searchLog, OutputFile& listing) {
    LineReader reader(searchLog);
    ListingWriter writer(listing);
    ListingEnd end = readSections(reader, writer);
    bool finished = writer.finish();
    return finished ? end : ListingEnd::writeFailed;
}

int writeListing(RunContext& ctx) {
    if (!locateSearchLog(ctx)) return EXIT_ERROR;
    FileSystem& files = ctx.host.files;
    // The look-up is case-insensitive, so a SALV.LST counts as well.
    if (files.kind(LISTING_NAME) != EntryKind::missing) {
        refuseExisting(ctx, LISTING_NAME);
        return EXIT_ERROR;
    }
    const std::string& name = ctx.options.searchLogPath;
    // The twin is read first, so that an existing salv-list.txt refuses the run before anything is written.
    const LoadedTwin twin = loadSearchTwin(ctx, TwinReading::directories);
    if (twin.state == TwinState::used && files.kind(UTF8_LISTING_NAME) != EntryKind::missing) {
        refuseExisting(ctx, UTF8_LISTING_NAME);
        return EXIT_ERROR;
    }
    std::unique_ptr<InputFile> searchLog = files.openRead(toHostPath(files, ctx.codePages, name));
    if (!searchLog) {
        printLine(ctx, "Error opening " + name);
        return EXIT_ERROR;
    }
    std::unique_ptr<OutputFile> listing = files.createNew(LISTING_NAME);
    if (!listing) {
        printLine(ctx, std::string("Error opening ") + LISTING_NAME);
        return EXIT_ERROR;
    }
    switch (copyListingLines(*searchLog, *listing)) {
        case ListingEnd::complete:
            printLine(ctx, "Directory listing written to salv.lst.");
            if (twin.state != TwinState::used) {
                printLine(ctx, withoutUtf8Listing(twin, name));
                return EXIT_NORMAL;
            }
            return writeUtf8Listing(ctx, twin.contents.directories) ? EXIT_NORMAL : EXIT_ERROR;
        case ListingEnd::endsEarly:
            printLine(ctx, "The file " + name + " ends early.");
            return EXIT_ERROR;
        case ListingEnd::readFailed:
            printLine(ctx, "Error reading " + name);
            return EXIT_ERROR;
        case ListingEnd::writeFailed:
            printLine(ctx, std::string("Error writing ") + LISTING_NAME);
            return EXIT_ERROR;
    }
    return EXIT_ERROR;
}

}  // namespace salvor

/*
 * Reads a search's twin and decides whether it belongs to the search log in use. readSearchTwin
 * walks the lines and fills SearchTwinContents: the header's fields, the long paths by cluster
 * with the lost ones marked, and on request a list of directories with their counts.
 * loadSearchTwin then reads the log's own header and accepts the twin when the two sets of fields
 * are equal. loadTwinPaths hands the maps to a run that asked for long names. The order of the
 * records matters: entries belong to the section before them, and a later header discards what
 * came earlier.
 */
#include "app/SearchTwinReader.h"

#include <limits>
#include <string_view>

#include "app/CommandLine.h"
#include "app/CopySections.h"
#include "app/HostPaths.h"
#include "app/LineReader.h"
#include "app/RunContext.h"
#include "app/SearchLogHeader.h"
#include "app/SearchTwinName.h"
#include "base/Text.h"

namespace salvor {

namespace {

// The entry records are most of a twin and the copy run needs none of them.
constexpr std::string_view ENTRY_RECORD_START = "{\"type\":\"entry\"";

/// The member as a 32-bit integer; nothing when it is absent, null or no such number.
std::optional<int32_t> integerMember(const JsonValue& record, std::string_view key) {
    const JsonValue* value = record.member(key);
    if (!value || !value->integer) return std::nullopt;
    // The range is tested before the cast: 2147483648 gives nothing and does not wrap to a
    // negative number.
    if (*value->integer < std::numeric_limits<int32_t>::min() || *value->integer > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return int32_t(*value->integer);
}

/// A member that may be null: absent or of another kind is an error.
bool optionalInteger(const JsonValue& record, std::string_view key, std::optional<int32_t>& out) {
    const JsonValue* value = record.member(key);
    if (!value) return false;
    // Null is a valid answer here and leaves out empty; a member of another kind also empties it
    // but returns false.
    if (value->isNull()) return out = std::nullopt, true;
    out = integerMember(record, key);
    return out.has_value();
}

// out changes on success alone, so a caller can preset the value that an absent or wrong member
// leaves in place.
bool flagMember(const JsonValue& record, std::string_view key, bool& out) {
    const JsonValue* value = record.member(key);
    if (!value || value->kind != JsonValue::Kind::boolean) return false;
    out = value->boolean;
    return true;
}

bool readFatCopy(const JsonValue& record, HeaderLayoutFields& f) {
    const JsonValue* value = record.member("fatCopy");
    if (!value) return false;
    if (value->isNull()) return true;  // both copies: no line, the copy run's own choice stays
    if (value->kind != JsonValue::Kind::string) return false;
    const std::string& text = value->string;
    if (text == "none") {
        f.fatCopy = FatCopy::none;
    } else if (text == "1 default") {
        f.fatCopy = FatCopy::preferFirst;
    } else if (text == "1" || text == "2") {
        f.fatCopy = text == "1" ? FatCopy::first : FatCopy::second;
    } else {
        return false;
    }
    return true;
}

bool readNumbers(const JsonValue& record, HeaderLayoutFields& f) {
    struct Field {
        const char* key;
        int32_t* target;
    };
    const Field FIELDS[] = {{"cylinder", &f.cylinder},       {"head", &f.head},
                            {"sector", &f.sector},           {"fatSizeSectors", &f.fatSizeArg},
                            {"clusterSizeKB", &f.clusterKB}};
    for (const Field& field : FIELDS) {
        std::optional<int32_t> value = integerMember(record, field.key);
        if (!value) return false;
        *field.target = *value;
    }
    std::optional<int32_t> rootEntries, rootCluster, adjustClusters, from, to, adjust;
    if (!optionalInteger(record, "rootEntries", rootEntries) || !optionalInteger(record, "rootCluster", rootCluster) ||
        !optionalInteger(record, "adjustClusters", adjustClusters) || !optionalInteger(record, "adjustFrom", from) ||
        !optionalInteger(record, "adjustTo", to) || !optionalInteger(record, "adjust", adjust)) {
        return false;
    }
    if (rootEntries.has_value() == rootCluster.has_value()) return false;  // exactly one of the two
    f.root = rootEntries ? *rootEntries : *rootCluster;
    // A number is itself the switch: the twin writes null while the option is off, so 0 still
    // turns it on.
    if (adjustClusters) f.adjustClusters = *adjustClusters, f.adjustClustersOn = true;
    if (from) f.adjustFromArg = *from;
    if (to) f.adjustToArg = *to;
    if (adjust) f.adjustArg = *adjust, f.adjustOn = true;
    std::optional<int32_t> codePage = integerMember(record, "codePage");
    // Tested before narrowing to 16 bits: 40000 refuses the header and does not turn into a
    // negative page.
    if (!codePage || *codePage < INT16_MIN || *codePage > INT16_MAX) return false;
    f.codePage = int16_t(*codePage);
    return true;
}

/// A section record's cluster, exact long path and lost mark. A record
/// without "fullPath" is lost when its path names an unknown ancestor ("?").
bool readSectionRecord(const JsonValue& record, SearchTwinContents& contents, bool readsDirectories) {
    std::optional<int32_t> cluster = integerMember(record, "cluster");
    const JsonValue* path = record.member("longPath");
    if (!cluster || !path) return false;
    if (path->kind != JsonValue::Kind::string) {
        // QAD writes no paths, so the copy run has none to take; a listing still names the cluster.
        bool fullPath = true;
        if (readsDirectories && record.member("fullPath") && !flagMember(record, "fullPath", fullPath)) return false;
        // Pushed without a path too, because entry records are counted into the last directory and
        // would otherwise go to the one before.
        if (readsDirectories) contents.directories.push_back({*cluster, fullPath, 0, 0, {}});
        return true;
    }
    bool fullPath = !isLost(path->string);
    if (record.member("fullPath") && !flagMember(record, "fullPath", fullPath)) return false;
    // A cluster listed twice keeps its last record here, and the lost set and the named map follow
    // it: if 57 is first lost and later has its full path, the erase below takes it out again. The
    // directories list keeps both.
    contents.longPaths[*cluster] = path->string;
    if (readsDirectories) contents.directories.push_back({*cluster, fullPath, 0, 0, path->string});
    if (fullPath) {
        contents.lostClusters.erase(*cluster);
    } else {
        contents.lostClusters.insert(*cluster);
    }
    const JsonValue* through = record.member("foundThrough");
    if (!through) {
        contents.namedDirectories.erase(*cluster);
        return true;
    }
    std::optional<int32_t> parent = integerMember(record, "parentCluster");
    if (through->kind != JsonValue::Kind::string || !parent) return false;
    if (through->string == "entry") contents.namedDirectories[*cluster] = *parent;
    return true;
}

/// An entry record counted into the section before it: files, and
/// directories but the dot entries. A record of another kind counts nowhere.
bool readEntryRecord(const JsonValue& record, SearchTwinContents& contents) {
    const JsonValue* kind = record.member("kind");
    const JsonValue* name = record.member("shortName");
    if (!kind || kind->kind != JsonValue::Kind::string || !name || name->kind != JsonValue::Kind::string) return false;
    // Entries before the first section have no directory to go to; they are passed over without an
    // error.
    if (contents.directories.empty()) return true;
    TwinDirectory& directory = contents.directories.back();
    if (kind->string == "file") {
        ++directory.files;
    } else if (kind->string == "directory" && name->string != "." && name->string != "..") {
        // The dot entries name the directory itself and its parent, and counting them would add
        // two to an ordinary directory.
        ++directory.subdirectories;
    }
    return true;
}

bool readUnreadableRecord(const JsonValue& record, SearchTwinContents& contents) {
    std::optional<int32_t> cluster = integerMember(record, "cluster");
    const JsonValue* path = record.member("longPath");
    TwinUnreadable directory;
    if (!cluster || !path || path->kind != JsonValue::Kind::string ||
        !flagMember(record, "fullPath", directory.fullPath)) {
        return false;
    }
    directory.cluster = *cluster;
    directory.longPath = path->string;
    const JsonValue* reason = record.member("reason");
    // An absent reason, or another text, leaves notRescued false and does not refuse the record.
    directory.notRescued = reason && reason->kind == JsonValue::Kind::string && reason->string == "notRescued";
    contents.unreadable.push_back(std::move(directory));
    return true;
}

}  // namespace

// Brings the log's layout into the form that twinHeaderFields makes from the record, so that
// loadSearchTwin can compare them with one !=. A field filled on one side alone could make a
// matching twin look foreign.
HeaderLayoutFields headerLayoutFields(const PartitionLayout& layout, int16_t codePage) {
    const LayoutArguments& a = layout.args;
    const SearchOptions& o = layout.options;
    HeaderLayoutFields f;
    f.disk = a.disk;
    f.diskName = a.diskName;
    f.cylinder = a.cylinder, f.head = a.head, f.sector = a.sector, f.fatSizeArg = a.fatSizeArg;
    f.clusterKB = a.clusterKB, f.root = a.root;
    f.adjustFromArg = a.adjustFromArg, f.adjustToArg = a.adjustToArg, f.adjustArg = a.adjustArg;
    f.adjustClusters = a.adjustClusters;
    f.fatCopy = o.fatCopy, f.fatFile = o.fatFile, f.useXms = o.useXms, f.qad = o.qad;
    f.strict = o.strict, f.noStrict = o.noStrict, f.adjustOn = o.adjustOn, f.adjustClustersOn = o.adjustClustersOn;
    f.codePage = codePage;
    return f;
}

std::optional<HeaderLayoutFields> twinHeaderFields(const JsonValue& record) {
    HeaderLayoutFields f;
    const JsonValue* disk = record.member("disk");
    if (!disk || disk->kind != JsonValue::Kind::string) return std::nullopt;
    // As the header line gives it: the number from the text, the text trimmed.
    f.disk = parseDiskName(disk->string);
    // Cut to 30 characters after the trimming, so a text of 34 keeps its first 30 and leading
    // blanks do not use up places.
    f.diskName = std::string(trimBlanks(disk->string).substr(0, 30));
    if (!readNumbers(record, f) || !readFatCopy(record, f)) return std::nullopt;
    if (!flagMember(record, "fatFile", f.fatFile) || !flagMember(record, "strict", f.strict) ||
        !flagMember(record, "noStrict", f.noStrict) || !flagMember(record, "qad", f.qad) ||
        !flagMember(record, "useXms", f.useXms)) {
        return std::nullopt;
    }
    return f;
}

SearchTwinContents readSearchTwin(InputFile& file, TwinReading reading) {
    const bool readsDirectories = reading == TwinReading::directories;
    SearchTwinContents contents;
    LineReader reader(file);
    std::string line;
    bool unparsedLine = false;  // forgiven only when it is the last
    while (reader.next(line)) {
        // The writing may have been cut short, which leaves a broken last line. Any line after an
        // unparsed one shows damage in the middle instead, and this test stands before the entry
        // skip so that a skipped line counts too.
        if (unparsedLine) return contents.readable = false, contents;
        // The text is compared without parsing, which works because the writer puts "type" first.
        // With directories wanted, entries are needed for the counts and go on to parseJson.
        if (!readsDirectories && std::string_view(line).substr(0, ENTRY_RECORD_START.size()) == ENTRY_RECORD_START) {
            continue;
        }
        std::optional<JsonValue> record = parseJson(line);
        const JsonValue* type = record ? record->member("type") : nullptr;
        if (!type || type->kind != JsonValue::Kind::string) {
            unparsedLine = true;
            continue;
        }
        if (type->string == "header") {
            // A header starts a new search, so what was gathered from an earlier one in the same
            // file is dropped and the last search remains.
            contents.header = twinHeaderFields(*record);
            contents.longPaths.clear();
            contents.lostClusters.clear();
            contents.directories.clear();
            contents.namedDirectories.clear();
            contents.unreadable.clear();
            if (!contents.header) return contents.readable = false, contents;
        } else if (type->string == "section") {
            if (!readSectionRecord(*record, contents, readsDirectories)) return contents.readable = false, contents;
        } else if (type->string == "unreadableDirectory") {
            if (!readUnreadableRecord(*record, contents)) return contents.readable = false, contents;
        } else if (type->string == "entry" && readsDirectories) {
            if (!readEntryRecord(*record, contents)) return contents.readable = false, contents;
        }
    }
    // next() ends the loop at the end of the file and on a read error alike; failed() tells them
    // apart.
    if (reader.failed()) contents.readable = false;
    return contents;
}

LoadedTwin loadSearchTwin(RunContext& ctx, TwinReading reading) {
    LoadedTwin loaded;
    const std::string& logName = ctx.options.searchLogPath;
    loaded.name = searchTwinName(logName);
    const std::string twinPath = toHostPath(ctx.host.files, ctx.codePages, loaded.name);
    // A missing twin is no error: the state stays as LoadedTwin begins.
    if (ctx.host.files.kind(twinPath) == EntryKind::missing) return loaded;
    std::unique_ptr<InputFile> twinFile = ctx.host.files.openRead(twinPath);
    if (twinFile) loaded.contents = readSearchTwin(*twinFile, reading);
    if (!twinFile || !loaded.contents.readable) return loaded.state = TwinState::unreadable, loaded;
    // Set before the checks, so that each early return below reports a twin that does not match
    // this log.
    loaded.state = TwinState::foreign;
    std::unique_ptr<InputFile> logFile = ctx.host.files.openRead(toHostPath(ctx.host.files, ctx.codePages, logName));
    if (!loaded.contents.header || !logFile) return loaded;
    PartitionLayout logLayout;
    // The log writes no line for this choice, so it must be in place before the header is read.
    // The twin holds null for it.
    logLayout.options.fatCopy = FatCopy::preferSecond;
    const SearchLogHeaderInfo info = readSearchLogHeaderInto(logLayout, *logFile);
    if (info.readFailed || headerLayoutFields(logLayout, info.codePage) != *loaded.contents.header) return loaded;
    loaded.state = TwinState::used;
    return loaded;
}

std::optional<TwinPaths> loadTwinPaths(RunContext& ctx) {
    if (!ctx.options.longNames) return std::nullopt;
    LoadedTwin twin = loadSearchTwin(ctx, TwinReading::paths);
    // An unreadable twin is announced here; a missing or foreign one gives nothing without a word.
    if (twin.state == TwinState::unreadable) {
        ctx.out.printScreen("The file " + twin.name + " cannot be read; the names of " + ctx.options.searchLogPath +
                            " are used." + CRLF);
    }
    if (twin.state != TwinState::used) return std::nullopt;
    return TwinPaths{std::move(twin.contents.longPaths), std::move(twin.contents.lostClusters),
                     std::move(twin.contents.namedDirectories), std::move(twin.contents.unreadable)};
}

}  // namespace salvor

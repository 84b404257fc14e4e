#include "app/SearchTwin.h"


#include "app/Output.h"
#include "base/JsonWriter.h"
#include "base/Utf8.h"
#include "fat/ExactNames.h"

namespace salvor {

namespace {

constexpr char LINE_END = '\n';

std::string recordLine(JsonObject& record) {
    std::string line = record.finish();
    line += LINE_END;
    return line;
}

std::optional<int64_t> when(bool present, int64_t value) {
    return present ? std::optional<int64_t>(value) : std::nullopt;
}

std::optional<std::string> fatCopyName(FatCopy fatCopy) {
    switch (fatCopy) {
        case FatCopy::none: return "none";
        case FatCopy::first: return "1";
        case FatCopy::second: return "2";
        case FatCopy::preferFirst: return "1 default";
        case FatCopy::preferSecond: break;
    }
    return std::nullopt;  // both copies, the search log writes no line
}

const char* kindName(OrdinaryKind kind) {
    switch (kind) {
        case OrdinaryKind::directory: return "directory";
        case OrdinaryKind::volumeLabel: return "volume";
        case OrdinaryKind::file: break;
    }
    return "file";
}

std::string attributeLetters(uint8_t attr) {
    std::string letters = attributeText(attr);
    std::erase(letters, ' ');
    return letters;
}

int daysInMonth(int year, int month) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

}  // namespace

std::optional<std::string> isoDateTime(uint16_t date, uint16_t time) {
    const int year = (date >> 9) + 1980, month = (date >> 5) & 0x0F, day = date & 0x1F;
    const int hours = time >> 11, minutes = (time >> 5) & 0x3F, seconds = (time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    // Written digit by digit: the twin dates every entry, and a formatted print costs more than the rest of it.
    std::string text = "0000-00-00T00:00:00";
    auto put = [&](size_t end, int value) {
        for (size_t at = end; value > 0; value /= 10) text[--at] = char('0' + value % 10);
    };
    put(4, year);
    put(7, month);
    put(10, day);
    put(13, hours);
    put(16, minutes);
    put(19, seconds);
    return text;
}

std::vector<std::string_view> statusWords(std::string_view tail) {
    std::vector<std::string_view> words;
    size_t at = tail.find_first_not_of(' ');
    while (at != std::string_view::npos) {
        size_t end = tail.find("  ", at);
        if (end == std::string_view::npos) end = tail.size();
        std::string_view word = tail.substr(at, end - at);
        word = word.substr(0, word.find_last_not_of(' ') + 1);
        words.push_back(word);
        at = tail.find_first_not_of(' ', end);
    }
    return words;
}

std::string twinSectionRecord(const SectionRecord& section, const SectionEnd& end, int64_t entries,
                              const CodePages& codePages) {
    JsonObject record;
    record.text("type", "section").number("cluster", section.cluster).flag("root", section.root);
    record.flag("fullPath", section.fullPath).flag("lost", !section.fullPath).flag("obsolete", end.mayBeObsolete);
    if (section.pathsWritten) {
        record.text("shortPath", codePages.toUtf8(section.shortPath)).text("longPath", section.exactLongPath);
    } else {
        record.null("shortPath").null("longPath");
    }
    if (end.endMessage.empty()) {
        record.null("endMessage");
    } else {
        record.text("endMessage", codePages.toUtf8(end.endMessage));
    }
    record.number("entries", entries);
    // Only where it tells something: the twins of undamaged disks stay as they were.
    if (section.throughEntry) record.text("foundThrough", "entry").number("parentCluster", section.parentCluster);
    return recordLine(record);
}

std::string twinUnreadableRecord(const UnreadableDirectory& directory, const CodePages& codePages) {
    JsonObject record;
    record.text("type", "unreadableDirectory").number("cluster", directory.named.cluster);
    record.number("parentCluster", directory.named.parentCluster).flag("fullPath", directory.fullPath);
    record.text("shortPath", codePages.toUtf8(directory.path.shortLine)).text("longPath", directory.path.exactLongPath);
    record.text("reason", directory.notRescued ? "notRescued" : "readError");
    return recordLine(record);
}

std::string twinEntryRecord(int32_t directoryCluster, const EntryRecord& entry, const CodePages& codePages) {
    const DirEntry& e = entry.entry;
    JsonObject record;
    record.text("type", "entry").number("directoryCluster", directoryCluster);
    record.text("shortName", codePages.toUtf8(shortPathName(e)));
    const std::string longName = utf16ToUtf8(entry.longNameUnits);
    if (longName.empty()) {
        record.null("longName");
    } else {
        record.text("longName", longName);
    }
    record.text("name", longName.empty() ? shortNameAsShownUtf8(e, codePages) : longName);
    record.text("kind", kindName(ordinaryKind(e)));
    record.text("attributes", attributeLetters(e.attr)).number("attributeByte", e.attr);
    record.number("size", int64_t(e.size));
    if (std::optional<std::string> modified = isoDateTime(e.date, e.time)) {
        record.text("modified", *modified);
    } else {
        record.null("modified");
    }
    record.number("dosDate", e.date).number("dosTime", e.time);
    record.number("firstCluster", entry.firstCluster);
    record.number("clusterCount", when(entry.counted, entry.clusterCount));
    record.flag("unadjustedChain", entry.unadjustedChain);
    JsonArray status;
    for (std::string_view word : statusWords(entry.status)) status.text(codePages.toUtf8(word));
    record.raw("status", status.finish());
    return recordLine(record);
}

std::string twinHeaderRecord(const PartitionLayout& layout, const TwinHeaderFacts& facts) {
    const LayoutArguments& a = layout.args;
    const SearchOptions& o = layout.options;
    const ComputedLayout& l = layout.computed;
    std::string_view diskName = a.diskName;
    diskName = diskName.substr(0, diskName.find_last_not_of(' ') + 1);
    JsonObject record;
    record.text("type", "header").number("format", SEARCH_TWIN_FORMAT).text("version", facts.version);
    record.text("disk", diskName).number("cylinder", a.cylinder);
    record.number("head", int16_t(a.head)).number("sector", int16_t(a.sector));
    record.number("fatSizeSectors", l.fatSizeSectors).number("clusterSizeKB", l.bytesPerCluster / 1024);
    record.number("rootEntries", when(l.rootEntries > 0, l.rootEntries));
    record.number("rootCluster", when(l.rootEntries <= 0, a.root));
    record.number("partitionSizeMB", l.partitionSizeMB).number("codePage", facts.codePage);
    if (std::optional<std::string> copy = fatCopyName(facts.fatCopy)) {
        record.text("fatCopy", *copy);
    } else {
        record.null("fatCopy");
    }
    record.flag("fatFile", o.fatFile).number("adjustClusters", when(o.adjustClustersOn, a.adjustClusters));
    record.flag("strict", o.strict).flag("noStrict", o.noStrict).flag("qad", o.qad).flag("useXms", o.useXms);
    record.number("adjustFrom", when(o.adjustOn, a.adjustFromArg)).number("adjustTo", when(o.adjustOn, a.adjustToArg));
    record.number("adjust", when(o.adjustOn, a.adjustArg));
    record.number("damageFirstSector", when(l.damageFirstSector != 0, l.damageFirstSector));
    record.number("damageLength", when(l.damageFirstSector != 0, a.damageLength));
    record.number("fdiskFirstCylinder", when(o.fdiskDamage, a.fdiskFirstCylinder));
    record.number("fdiskLastCylinder", when(o.fdiskDamage, a.fdiskLastCylinder));
    const std::optional<int32_t>& copyFiles = facts.copyFilesDirectory;
    record.flag("brief", facts.listing.brief).flag("noFat", o.noFat()).flag("errNum", facts.listing.errNum);
    record.flag("copyFiles", copyFiles.has_value()).number("copyFilesCluster", when(copyFiles.has_value(), copyFiles.value_or(0)));
    record.number("bytesPerCluster", l.bytesPerCluster).number("partitionStart", l.partitionStart);
    record.number("fatStart", l.fatStart).number("dataStart", l.dataStart);
    record.number("clusterCount", l.clusterCount).number("lastCluster", l.lastCluster);
    record.number("clustersCutByEndOfDisk", l.reduction);
    return recordLine(record);
}

std::string twinSummaryRecord(const PartitionLayout& layout, const RunCounters& c, const TwinSummaryFacts& facts) {
    const bool found = facts.form != SummaryForm::damageOnly;
    const bool withFat = facts.form == SummaryForm::full;
    const FatStatistics& s = facts.statistics;
    JsonObject record;
    record.text("type", "summary");
    record.number("fullPathDirs", when(found, c.fullPathDirs));
    record.number("fullPathOkFiles", when(found, c.fullPathOkFiles));
    record.number("fullPathLostFiles", when(found, c.fullPathLostFiles));
    record.number("lostDirs", when(found, c.lostDirs));
    record.number("lostDirOkFiles", when(found, c.lostDirOkFiles));
    record.number("lostDirLostFiles", when(found, c.lostDirLostFiles));
    record.number("fatChainEnds", when(withFat, s.fatChainEnds));
    record.number("fullPathEntries", when(withFat, c.fullPathEntries));
    record.number("fatUsedClusters", when(withFat, int64_t(s.fatChainEnds) + s.fatLinks));
    record.number("fullPathClusters", when(found, c.fullPathClusters));
    record.number("clusterAdjustedDirs", when(found, c.clusterAdjustedDirs));
    record.number("partlyAdjustedDirs", when(found, c.partlyAdjustedDirs));
    record.number("damagedAreaFiles", when(layout.computed.damageFirstSector != 0, c.damagedAreaFiles));
    record.number("fdiskDamagedFiles", when(layout.options.fdiskDamage, c.fdiskDamagedFiles));
    record.flag("unreadableSectors", facts.unreadableSectors);
    return recordLine(record);
}

SearchTwin::SearchTwin(Output& out, const CodePages& codePages) : out_(out), codePages_(codePages) {
    out_.setTwinFeed([this] { finish(); });
}

SearchTwin::~SearchTwin() {
    finish();
    out_.setTwinFeed(nullptr);
}

void SearchTwin::onSection(const SectionRecord& section) {
    // The entries of a section that never ended are let go.
    sectionEntries_.clear();
    openSection_ = section;
    shortPath_.assign(section.shortPath);
    exactLongPath_.assign(section.exactLongPath);
    openSection_.shortPath = shortPath_;
    openSection_.exactLongPath = exactLongPath_;
    entryCount_ = 0;
}

void SearchTwin::onEntry(const EntryRecord& entry) {
    sectionEntries_ += twinEntryRecord(openSection_.cluster, entry, codePages_);
    ++entryCount_;
    ++recordsHeld_;
}

void SearchTwin::onSectionEnd(const SectionEnd& end) {
    ready_ += twinSectionRecord(openSection_, end, entryCount_, codePages_);
    ready_ += sectionEntries_;
    sectionEntries_.clear();
    if (++recordsHeld_ >= RECORDS_PER_WRITE) finish();
}

void SearchTwin::finish() {
    recordsHeld_ = 0;
    if (ready_.empty()) return;
    out_.writeTwin(ready_);
    ready_.clear();
}

}  // namespace salvor

/*
 * Turns a search's results into JSON Lines records and hands them to Output in blocks. The free
 * functions each build one record as text; a header or summary value that does not apply becomes
 * null, so its member is still there. SearchTwin receives the engine's calls in the order
 * onSection, onEntry for the entries, onSectionEnd, and holds the entries back until the end is
 * known, because the section record must stand before them and carries their number. Finished
 * sections gather in ready_, which finish() writes and empties.
 */
#include "app/SearchTwin.h"

#include "app/Output.h"
#include "base/JsonWriter.h"
#include "base/Utf8.h"
#include "fat/ExactNames.h"

namespace salvor {

namespace {

// 1024 records of 384 bytes make 393,216 bytes. At about 300 bytes a record the bound itself needs
// some 307,000, which leaves room for about 280 more records.
constexpr size_t HELD_BYTES = SearchTwin::RECORDS_PER_WRITE * 384;  // a few sections past the bound fit too

// A missing value reaches the record as null. The value argument is computed even when present is
// false, so it must be valid to evaluate in that case too.
std::optional<int64_t> when(bool present, int64_t value) {
    return present ? std::optional<int64_t>(value) : std::nullopt;
}

// readFatCopy in the twin's reader accepts these texts and no others, with null for nothing, so
// the two must change together.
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

std::string_view kindName(OrdinaryKind kind) {
    switch (kind) {
        case OrdinaryKind::directory: return "directory";
        case OrdinaryKind::volumeLabel: return "volume";
        case OrdinaryKind::file: break;
    }
    return "file";
}

/// The letters of the attributes set, in the order of the listing's attribute column.
class AttributeLetters {
public:
    explicit AttributeLetters(uint8_t attr) {
        constexpr struct {
            uint8_t bit;
            char letter;
        } POSITIONS[] = {{ATTR_ARCHIVE, 'A'}, {ATTR_DIRECTORY, 'D'}, {ATTR_VOLUME, 'V'},
                         {ATTR_SYSTEM, 'S'},  {ATTR_HIDDEN, 'H'},    {ATTR_READ_ONLY, 'R'}};
        // The table's order sets the order of the letters: a file with the archive and read-only
        // bits gives "AR". Six positions fill at most the six places of letters_.
        for (const auto& p : POSITIONS) {
            if (attr & p.bit) letters_[count_++] = p.letter;
        }
    }
    std::string_view text() const { return {letters_.data(), count_}; }

private:
    std::array<char, 6> letters_{};
    size_t count_ = 0;
};

// month must be 1 to 12, as it indexes the table. 2000 is a leap year by the rule of 400, while
// 2100, which a DOS date can reach, is not.
int daysInMonth(int year, int month) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

}  // namespace

bool isoDateTimeInto(uint16_t date, uint16_t time, IsoDateTimeText& text) {
    // The date word holds seven bits of year from 1980, four of month and five of day; the time
    // word five bits of hours, six of minutes and five of two-second steps. 0x5A21 and 0x6C2F give
    // 2025-01-01 and 13:33:30.
    const int year = (date >> 9) + 1980, month = (date >> 5) & 0x0F, day = date & 0x1F;
    const int hours = time >> 11, minutes = (time >> 5) & 0x3F, seconds = (time & 0x1F) * 2;
    // The month is tested before daysInMonth indexes its table with it. A zero date word has month
    // 0 and fails here, and a failed call leaves text untouched.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    if (hours > 23 || minutes > 59 || seconds > 59) return false;
    // Written digit by digit: the twin dates every entry, and a formatted print costs more than the rest of it.
    constexpr std::string_view PATTERN = "0000-00-00T00:00:00";
    PATTERN.copy(text.data(), text.size());
    // Writes from the right and leaves the pattern's zeros where no digit falls: put(7, 3) sets
    // place 6 and keeps the 0 in place 5. The range checks above keep a value from running over
    // the mark before it.
    auto put = [&](size_t end, int value) {
        for (size_t at = end; value > 0; value /= 10) text[--at] = char('0' + value % 10);
    };
    put(4, year);
    put(7, month);
    put(10, day);
    put(13, hours);
    put(16, minutes);
    put(19, seconds);
    return true;
}

std::optional<std::string> isoDateTime(uint16_t date, uint16_t time) {
    IsoDateTimeText text;
    if (!isoDateTimeInto(date, time, text)) return std::nullopt;
    return std::string(text.data(), text.size());
}

std::vector<std::string_view> statusWords(std::string_view tail) {
    std::vector<std::string_view> words;
    // The views point into tail, so its text must outlive the result. "a b  c" gives "a b" and
    // "c", as a single blank stays inside a word.
    forEachStatusWord(tail, [&](std::string_view word) { words.push_back(word); });
    return words;
}

void appendTwinSectionRecord(std::string& out, const SectionRecord& section, const SectionEnd& end, int64_t entries,
                             const CodePages& codePages) {
    std::string converted;
    JsonObject record(out);
    record.text("type", "section").number("cluster", section.cluster).flag("root", section.root);
    record.flag("fullPath", section.fullPath).flag("lost", !section.fullPath).flag("obsolete", end.mayBeObsolete);
    if (section.pathsWritten) {
        record.text("shortPath", codePages.asUtf8(section.shortPath, converted));
        record.text("longPath", section.exactLongPath);
    } else {
        // The reader takes a path that is no string as a section without names, not as an error.
        record.null("shortPath").null("longPath");
    }
    if (end.endMessage.empty()) {
        record.null("endMessage");
    } else {
        record.text("endMessage", codePages.asUtf8(end.endMessage, converted));
    }
    record.number("entries", entries);
    // Only where it tells something: the twins of undamaged disks stay as they were.
    if (section.throughEntry) record.text("foundThrough", "entry").number("parentCluster", section.parentCluster);
    record.closeLine();
}

std::string twinSectionRecord(const SectionRecord& section, const SectionEnd& end, int64_t entries,
                              const CodePages& codePages) {
    std::string line;
    appendTwinSectionRecord(line, section, end, entries, codePages);
    return line;
}

std::string twinUnreadableRecord(const UnreadableDirectory& directory, const CodePages& codePages) {
    std::string line;
    JsonObject record(line);
    record.text("type", "unreadableDirectory").number("cluster", directory.named.cluster);
    record.number("parentCluster", directory.named.parentCluster).flag("fullPath", directory.fullPath);
    record.text("shortPath", codePages.toUtf8(directory.path.shortLine)).text("longPath", directory.path.exactLongPath);
    record.text("reason", directory.notRescued ? "notRescued" : "readError");
    record.closeLine();
    return line;
}

void appendTwinEntryRecord(std::string& out, int32_t directoryCluster, const EntryRecord& entry,
                           const CodePages& codePages) {
    const DirEntry& e = entry.entry;
    std::string converted;  // only for code-page bytes that do not show as themselves
    JsonObject record(out);
    record.text("type", "entry").number("directoryCluster", directoryCluster);
    const std::string shortName = shortPathName(e);
    record.text("shortName", codePages.asUtf8(shortName, converted));
    const std::u16string_view longName = beforeEndMark(entry.longNameUnits);
    // "name" is filled in both cases, so a reader of the twin has a name to show without choosing
    // itself.
    if (longName.empty()) {
        record.null("longName");
        record.text("name", shortNameAsShownUtf8(e, codePages));
    } else {
        record.text("longName", longName).text("name", longName);
    }
    record.text("kind", kindName(ordinaryKind(e)));
    record.text("attributes", AttributeLetters(e.attr).text()).number("attributeByte", e.attr);
    record.number("size", int64_t(e.size));
    if (IsoDateTimeText modified; isoDateTimeInto(e.date, e.time, modified)) {
        record.text("modified", std::string_view(modified.data(), modified.size()));
    } else {
        record.null("modified");
    }
    // The raw words stay in the record, so a date that names no real moment is null above but not
    // lost.
    record.number("dosDate", e.date).number("dosTime", e.time);
    record.number("firstCluster", entry.firstCluster);
    record.number("clusterCount", when(entry.counted, entry.clusterCount));
    record.flag("unadjustedChain", entry.unadjustedChain);
    record.openArray("status");
    forEachStatusWord(entry.status, [&](std::string_view word) { record.element(codePages.asUtf8(word, converted)); });
    record.closeArray();
    record.closeLine();
}

std::string twinEntryRecord(int32_t directoryCluster, const EntryRecord& entry, const CodePages& codePages) {
    std::string line;
    appendTwinEntryRecord(line, directoryCluster, entry, codePages);
    return line;
}

std::string twinHeaderRecord(const PartitionLayout& layout, const TwinHeaderFacts& facts) {
    const LayoutArguments& a = layout.args;
    const SearchOptions& o = layout.options;
    const ComputedLayout& l = layout.computed;
    std::string_view diskName = a.diskName;
    // For a name of blanks alone find_last_not_of returns npos, and npos + 1 is 0, so the text
    // becomes empty.
    diskName = diskName.substr(0, diskName.find_last_not_of(' ') + 1);
    std::string line;
    JsonObject record(line);
    record.text("type", "header").number("format", SEARCH_TWIN_FORMAT).text("version", facts.version);
    record.text("disk", diskName).number("cylinder", a.cylinder);
    record.number("head", int16_t(a.head)).number("sector", int16_t(a.sector));
    record.number("fatSizeSectors", l.fatSizeSectors).number("clusterSizeKB", l.bytesPerCluster / 1024);
    // One of the two root members is null and the other is not: 512 entries give rootEntries 512
    // and rootCluster null. The reader refuses a header with both or neither.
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
    record.closeLine();
    return line;
}

std::string twinSummaryRecord(const PartitionLayout& layout, const RunCounters& c, const TwinSummaryFacts& facts) {
    const bool found = facts.form != SummaryForm::damageOnly;
    const bool withFat = facts.form == SummaryForm::full;
    const FatStatistics& s = facts.statistics;
    std::string line;
    JsonObject record(line);
    record.text("type", "summary");
    // Null says that this form of the summary has no such count, while 0 says that it counted and
    // found nothing.
    record.number("fullPathDirs", when(found, c.fullPathDirs));
    record.number("fullPathOkFiles", when(found, c.fullPathOkFiles));
    record.number("fullPathLostFiles", when(found, c.fullPathLostFiles));
    record.number("lostDirs", when(found, c.lostDirs));
    record.number("lostDirOkFiles", when(found, c.lostDirOkFiles));
    record.number("lostDirLostFiles", when(found, c.lostDirLostFiles));
    record.number("fatChainEnds", when(withFat, s.fatChainEnds));
    record.number("fullPathEntries", when(withFat, c.fullPathEntries));
    // Widened before the addition, so two large 32-bit counts cannot overflow.
    record.number("fatUsedClusters", when(withFat, int64_t(s.fatChainEnds) + s.fatLinks));
    record.number("fullPathClusters", when(found, c.fullPathClusters));
    record.number("clusterAdjustedDirs", when(found, c.clusterAdjustedDirs));
    record.number("partlyAdjustedDirs", when(found, c.partlyAdjustedDirs));
    record.number("damagedAreaFiles", when(layout.computed.damageFirstSector != 0, c.damagedAreaFiles));
    record.number("fdiskDamagedFiles", when(layout.options.fdiskDamage, c.fdiskDamagedFiles));
    record.flag("unreadableSectors", facts.unreadableSectors);
    record.closeLine();
    return line;
}

SearchTwin::SearchTwin(Output& out, const CodePages& codePages) : out_(out), codePages_(codePages) {
    // Once, and used again after each write: a held text that grew anew would
    // copy itself at every step and touch fresh memory each time.
    ready_.reserve(HELD_BYTES);
    // The callback holds this object's address, which is why the destructor takes it back.
    out_.setTwinFeed([this] { finish(); });
}

SearchTwin::~SearchTwin() {
    // Output must still be alive here. The entries of an open section are not written.
    finish();
    out_.setTwinFeed(nullptr);
}

void SearchTwin::onSection(const SectionRecord& section) {
    // The entries of a section that never ended are let go.
    sectionEntries_.clear();
    openSection_ = section;
    // The copied record still refers to the engine's text; the paths are copied first and the
    // record is then pointed at the copies, which last until the next section.
    shortPath_.assign(section.shortPath);
    exactLongPath_.assign(section.exactLongPath);
    openSection_.shortPath = shortPath_;
    openSection_.exactLongPath = exactLongPath_;
    entryCount_ = 0;
}

void SearchTwin::onEntry(const EntryRecord& entry) {
    appendTwinEntryRecord(sectionEntries_, openSection_.cluster, entry, codePages_);
    ++entryCount_;
    ++recordsHeld_;
}

void SearchTwin::onSectionEnd(const SectionEnd& end) {
    appendTwinSectionRecord(ready_, openSection_, end, entryCount_, codePages_);
    ready_ += sectionEntries_;
    sectionEntries_.clear();
    // The section record counts as well: with 1000 held, a section of 50 entries makes 1051 and
    // starts a write. A section is not split, so a large one goes past the bound.
    if (++recordsHeld_ >= RECORDS_PER_WRITE) finish();
}

void SearchTwin::finish() {
    recordsHeld_ = 0;
    if (ready_.empty()) return;
    out_.writeTwin(ready_);
    ready_.clear();
}

}  // namespace salvor

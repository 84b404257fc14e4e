// The twin's records as a script reads them, and the copy run's reading of
// them back: header fields, exact long paths, the last run of an appended twin.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "app/Output.h"
#include "app/SearchTwin.h"
#include "app/SearchTwinName.h"
#include "app/SearchTwinReader.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/Utf8.h"
#include "fat/ShortNames.h"
#include "support/Fakes.h"
#include "support/MemoryLogFiles.h"

namespace salvor {
namespace {

// A record must be a single line closed by a newline, which is checked before the text goes to the
// JSON reader. The checks are non-fatal, so when parsing fails a default value is returned and the
// caller goes on with that instead of opening an empty optional.
JsonValue parsed(const std::string& line) {
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    std::optional<JsonValue> value = parseJson(line);
    EXPECT_TRUE(value) << line;
    return value.value_or(JsonValue{});
}

// Builds the entry by filling a raw directory slot and decoding it, so the tests start from the
// same bytes a disk would hold. name11 must supply 11 bytes, blanks included, because the loop
// doesn't stop at a terminating zero. Whatever isn't set here stays 0, date and time among them.
// The size is stored as 32 unsigned bits, so -1 becomes 0xFFFFFFFF.
DirEntry entryNamed(const char* name11, uint8_t attr, int32_t size) {
    std::array<uint8_t, SLOT_SIZE> slot{};
    for (int i = 0; i < 11; ++i) slot[size_t(i)] = uint8_t(name11[i]);
    slot[SLOT_ATTR] = attr;
    writeLe32(slot, SLOT_SIZE_FIELD, uint32_t(size));
    return DirEntry::decode(slot);
}

TEST(SearchTwinName, SameBaseNameWithJsonl) {
    // Only the last extension of the file name gives way: "run.1.txt" keeps its ".1". The dot in
    // "dir.x\salv" belongs to the directory, and the leading dot of ".txt" starts the name rather
    // than an extension, so both get ".jsonl" appended.
    const std::pair<const char*, const char*> CASES[] = {
        {"salv.txt", "salv.jsonl"},        {"SALV.TXT", "SALV.jsonl"},     {"logs\\run.1.txt", "logs\\run.1.jsonl"},
        {"dir.x\\salv", "dir.x\\salv.jsonl"}, {"noext", "noext.jsonl"}, {".txt", ".txt.jsonl"},
    };
    for (const auto& [log, twin] : CASES) EXPECT_EQ(searchTwinName(log), twin) << log;
}

TEST(SearchTwin, DatesAreIsoOrNullWhenTheyNameNoMoment) {
    struct Case {
        const char* name;
        uint16_t date, time;
        std::optional<std::string> iso;
    };
    // Packs a date as FAT does: years since 1980 from bit 9 up, the month in bits 5 to 8, the day
    // in bits 0 to 4. For 2021-03-04 that is 41 << 9 | 3 << 5 | 4 = 0x5264, the value used raw in
    // a later test. Nothing is range-checked, so month 13 or day 0 can be packed on purpose.
    auto dosDate = [](int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); };
    // Seconds are kept in units of two, so 05:06:08 becomes 5 << 11 | 6 << 5 | 4 = 0x28C4. An odd
    // second would be lost, which is why the expected strings hold even ones.
    auto dosTime = [](int h, int mi, int s) { return uint16_t(h << 11 | mi << 5 | s / 2); };
    // Each refused row breaks one limit with a value that still fits its bit field: month 13 fits
    // in four bits, hour 24 in five, and a seconds field of 30 stands for second 60. The last row
    // takes the highest year the seven bits can hold, 1980 + 127 = 2107.
    const Case CASES[] = {
        {"ordinary", dosDate(2021, 3, 4), dosTime(5, 6, 8), "2021-03-04T05:06:08"},
        {"leap day", dosDate(2020, 2, 29), dosTime(23, 59, 58), "2020-02-29T23:59:58"},
        {"no leap day", dosDate(2021, 2, 29), 0, std::nullopt},
        {"month 0 (a zero date)", 0, 0, std::nullopt},
        {"month 13", dosDate(2000, 13, 1), 0, std::nullopt},
        {"day 0", dosDate(2000, 1, 0), 0, std::nullopt},
        {"April 31", dosDate(2000, 4, 31), 0, std::nullopt},
        {"hour 24", dosDate(2000, 1, 1), dosTime(24, 0, 0), std::nullopt},
        {"minute 60", dosDate(2000, 1, 1), dosTime(1, 60, 0), std::nullopt},
        {"second 60", dosDate(2000, 1, 1), uint16_t(dosTime(1, 0, 0) | 30), std::nullopt},
        {"last year", dosDate(2107, 12, 31), 0, "2107-12-31T00:00:00"},
    };
    for (const Case& c : CASES) EXPECT_EQ(isoDateTime(c.date, c.time), c.iso) << c.name;
}

TEST(SearchTwin, StatusWordsArePartedByTwoBlanks) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(statusWords(""), Words{});
    // A single blank belongs to the word, so "Err Num" stays whole; splitting at every blank would
    // give two words here.
    EXPECT_EQ(statusWords("  Err Num"), (Words{"Err Num"}));
    EXPECT_EQ(statusWords("  Err Num  Damaged  F6 Damaged"), (Words{"Err Num", "Damaged", "F6 Damaged"}));
    // Ten leading blanks are one separator, not five. They must not yield empty words in front of
    // "Err Inv".
    EXPECT_EQ(statusWords("          Err Inv"), (Words{"Err Inv"}));
}

TEST(SearchTwin, EntryRecordsCarryExactNamesAndTheLineNumbers) {
    CodePages codePages;
    const DirEntry file = entryNamed("MOSKVA~1DOC", ATTR_ARCHIVE | ATTR_READ_ONLY, 5000);
    // The units are as a disk holds them: the name, a 0 as its end mark, then 0xFFFF as padding.
    // The record's long name has to stop before the 0.
    const std::u16string units = {0x041C, 0x043E, 0x0441, 0x043A, 0x0432, 0x0430, u'.', u'd', u'o', u'c', 0, 0xFFFF};
    // After the units come the first cluster 1234, the flag that the clusters were counted, the
    // count 3, the flag for an unadjusted chain and the status text with its leading blanks.
    EntryRecord record{file, units, 1234, true, 3, true, "  Err Num  Damaged"};
    JsonValue v = parsed(twinEntryRecord(77, record, codePages));
    EXPECT_EQ(v.member("type")->string, "entry");
    EXPECT_EQ(v.member("directoryCluster")->integer, 77);
    EXPECT_EQ(v.member("shortName")->string, "MOSKVA~1.DOC");
    EXPECT_EQ(v.member("longName")->string, "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0.doc");
    // "name" is the one to show: the long name where there is one, else the 8.3 name in its
    // displayed case, as the second half of the test expects.
    EXPECT_EQ(v.member("name")->string, v.member("longName")->string);
    EXPECT_EQ(v.member("kind")->string, "file");
    // The letters stand without the blanks that the attribute text of a listing has between or
    // around them.
    EXPECT_EQ(v.member("attributes")->string, "AR");
    EXPECT_EQ(v.member("size")->integer, 5000);
    EXPECT_TRUE(v.member("modified")->isNull()) << "a zero date names no moment";
    // The raw date is kept beside "modified", so a value that names no moment isn't lost when
    // "modified" is null.
    EXPECT_EQ(v.member("dosDate")->integer, 0);
    EXPECT_EQ(v.member("firstCluster")->integer, 1234);
    EXPECT_EQ(v.member("clusterCount")->integer, 3);
    EXPECT_TRUE(v.member("unadjustedChain")->boolean);
    // Fatal on purpose: the next line indexes element 1, which needs an array of two.
    ASSERT_EQ(v.member("status")->array.size(), 2u);
    EXPECT_EQ(v.member("status")->array[1].string, "Damaged");

    // An 8.3-only name in lower case (byte 12), a size of 2 GB and more, no count.
    DirEntry lower = entryNamed("README  TXT", ATTR_ARCHIVE, -1);
    // 0x18 sets the lower-case flags of both base name and extension. They change only "name";
    // "shortName" keeps the stored capitals README.TXT.
    lower.caseFlags = 0x18;
    // The count is 0 here but its flag is false, so "clusterCount" must come out as null. A plain
    // 0 would claim that the clusters had been counted.
    JsonValue w = parsed(twinEntryRecord(2, EntryRecord{lower, {}, 0, false, 0, false, ""}, codePages));
    EXPECT_TRUE(w.member("longName")->isNull());
    EXPECT_EQ(w.member("shortName")->string, "README.TXT");
    EXPECT_EQ(w.member("name")->string, "readme.txt");
    // The slot's four size bytes are all 0xFF. Read as signed they would give -1; the record must
    // give 4294967295.
    EXPECT_EQ(w.member("size")->integer, 4294967295);
    EXPECT_TRUE(w.member("clusterCount")->isNull());
    EXPECT_TRUE(w.member("status")->array.empty());
}

/// The entry record as the field builder makes it from each field's own
/// text, every one converted on its own.
std::string entryRecordFieldByField(int32_t cluster, const EntryRecord& entry, const CodePages& codePages) {
    // An independent, slower way to the same line: a JsonObject takes the fields one at a time, in
    // the order twinEntryRecord writes them. The test compares whole strings, so a field added to
    // or moved in the record must be changed here too.
    const DirEntry& e = entry.entry;
    JsonObject record;
    record.text("type", "entry").number("directoryCluster", cluster);
    record.text("shortName", codePages.toUtf8(shortPathName(e)));
    const std::string longName = utf16ToUtf8(entry.longNameUnits);
    // Emptiness is judged after conversion, so a name without units and one that holds just an end
    // mark both give null.
    if (longName.empty()) {
        record.null("longName");
    } else {
        record.text("longName", longName);
    }
    std::string shown = shownBaseName(e);
    // The dot is added only when there is an extension, so a name without one gets no trailing
    // dot.
    if (!shownExtension(e).empty()) {
        shown += '.';
        shown += shownExtension(e);
    }
    // The 8.3 form is in code-page bytes and needs converting, while the long name is UTF-8
    // already. Converting that a second time would garble it.
    record.text("name", longName.empty() ? codePages.toUtf8(shown) : longName);
    const OrdinaryKind kind = ordinaryKind(e);
    record.text("kind", kind == OrdinaryKind::directory ? "directory" : kind == OrdinaryKind::volumeLabel ? "volume" : "file");
    std::string letters = attributeText(e.attr);
    std::erase(letters, ' ');
    // The size is widened to 64 bits before it is written, so sizes from 2 GB up stay positive:
    // 0x80000000 gives 2147483648.
    record.text("attributes", letters).number("attributeByte", e.attr).number("size", int64_t(e.size));
    if (std::optional<std::string> modified = isoDateTime(e.date, e.time)) {
        record.text("modified", *modified);
    } else {
        record.null("modified");
    }
    record.number("dosDate", e.date).number("dosTime", e.time).number("firstCluster", entry.firstCluster);
    // An empty optional is written as null, which keeps "not counted" apart from a count of 0.
    record.number("clusterCount", entry.counted ? std::optional<int64_t>(entry.clusterCount) : std::nullopt);
    record.flag("unadjustedChain", entry.unadjustedChain);
    // The array is put together by hand as JSON text. The opening bracket makes the length 1, so a
    // greater length means that a word is already there and a comma is due.
    std::string status = "[";
    for (std::string_view word : statusWords(entry.status)) {
        if (status.size() > 1) status += ',';
        // Each word is converted from the code page first and escaped second, since the escaping
        // works on the UTF-8 text that goes into the record.
        appendJsonString(status, codePages.toUtf8(word));
    }
    // raw takes the text as finished JSON. Passed through text, the brackets and quotes would end
    // up inside one string.
    record.raw("status", status + "]");
    return record.finish() + "\n";
}

// Names, dates and words that need converting or escaping: the record made in
// one pass holds what each field's own text gives.
TEST(SearchTwin, AnEntryRecordHoldsWhatEachFieldsOwnTextGives) {
    struct Case {
        const char* name;
        const char* name11;  // 11 bytes
        uint8_t attr, caseFlags;
        uint16_t date, time;
        uint32_t size;
        std::u16string units;
        int32_t firstCluster;
        bool counted;
        std::string status;
    };
    // The rows mix what the one-pass writer must convert or escape. Date 0xFFFF has month 15 and
    // gives null, while 0x21 is 1980-01-01. In the row with halves, 0xD83D 0xDE00 is a valid
    // surrogate pair and the 0xDC00 after it stands alone. The 260 units of U+0003 grow to six
    // characters each as JSON escapes, 1560 in all.
    const Case CASES[] = {
        {"plain", "RE%DME  TXT", ATTR_ARCHIVE, 0, 0x5264, 0x6C43, 120, u"", 2, true, ""},
        {"lower case, every attribute", "MIXED   Ab ", 0x37, 0x18, 0, 0, 0, u"", 0, false, ""},
        {"code-page bytes", "\x8e\x99\xe1  \x80 ~1\xfe\xff ", ATTR_DIRECTORY, 0x08, 0xFFFF, 0xFFFF, 0x80000000u, u"", -5, true,
         "  Err Num  \x8e\xe1 Damaged"},
        {"quote, backslash, controls", "A\"B\\\x01\x1f  \x7f\x05 ", ATTR_VOLUME, 0x10, 0x21, 0, 0xFFFFFFFFu, u"", 0x7FFFFFFF,
         false, "          Err Inv"},
        {"long name", "LONGNA~1TXT", ATTR_ARCHIVE, 0, 0x5264, 0xBF7D, 9, u"Long \"name\" \\ with \u00e9 and \u20ac.txt", 9,
         true, "  Damaged  F6 Damaged"},
        {"long name with controls, halves and an end mark", "X       Y  ", 0, 0,
         0x5264, 0, 1, std::u16string{u'a', 0x0001, 0xD83D, 0xDE00, 0xDC00, u'"', 0, 0xFFFF, 0xFFFF}, 3, true, "  Read Err"},
        {"a long name past what gathers at once", "MANY~1     ", ATTR_ARCHIVE, 0, 0x5264, 0, 1, std::u16string(260, u'\u0003'),
         4, true, ""},
        {"a long name of only an end mark", "EMPTY      ", 0, 0, 0, 0, 0, std::u16string{0, 0xFFFF}, 0, false, ""},
    };
    // The same name bytes mean different characters in the three pages, 0x8E for instance being a
    // Latin letter in 437 and a Cyrillic one in 866. A conversion tied to one page would fail for
    // the others.
    for (int codePage : {437, 864, 866}) {
        CodePages codePages;
        // The number reaches the fresh CodePages through this call alone, so the call is more than
        // a check of the loop's list and must stay.
        ASSERT_TRUE(codePages.codePageSupported(codePage));
        for (const Case& c : CASES) {
            DirEntry e = entryNamed(c.name11, c.attr, int32_t(c.size));
            e.caseFlags = c.caseFlags;
            e.date = c.date;
            e.time = c.time;
            // The cluster count is derived from the first cluster: 9 gives 27, and -5 gives -15,
            // so a negative number is written too. 0x7FFFFFFF gives 647 * 3 = 1941, but its row
            // isn't counted and the record holds null. The counted flag also serves as the
            // unadjusted-chain flag.
            const EntryRecord record{e, c.units, c.firstCluster, c.counted, c.firstCluster % 1000 * 3, c.counted, c.status};
            const std::string line = twinEntryRecord(41, record, codePages);
            EXPECT_EQ(line, entryRecordFieldByField(41, record, codePages)) << c.name << ", code page " << codePage;
            EXPECT_TRUE(parseJson(line)) << c.name << ", code page " << codePage;
            // The appending form must add to what the string holds, so it starts out with text
            // that has to survive in front of the record.
            std::string appended = "before\n";
            appendTwinEntryRecord(appended, 41, record, codePages);
            EXPECT_EQ(appended, "before\n" + line);
        }
    }
}

TEST(SearchTwin, SectionRecordsHoldPathsEndAndObsoleteMark) {
    CodePages codePages;
    SectionRecord section;
    section.cluster = 345;
    section.fullPath = false;
    // In page 437 the bytes 0x82 and 0x90 are the small and the capital e with acute accent. The
    // short path needs converting to UTF-8, whereas the long path below is UTF-8 already and must
    // come through unchanged.
    section.shortPath = "?000012\\\x82T\x90~1\\";  // code-page bytes of 437
    section.exactLongPath = "?000012\\\xc3\xa9t\xc3\xa9 \xe6\x96\x87\\";
    // The end carries the message and the obsolete mark; 9 is the number of entries, which the
    // section record itself doesn't know.
    JsonValue v = parsed(twinSectionRecord(section, {"Invalid next directory cluster.", true}, 9, codePages));
    EXPECT_EQ(v.member("type")->string, "section");
    EXPECT_EQ(v.member("cluster")->integer, 345);
    EXPECT_FALSE(v.member("fullPath")->boolean);
    EXPECT_TRUE(v.member("lost")->boolean);
    EXPECT_TRUE(v.member("obsolete")->boolean);
    EXPECT_EQ(v.member("shortPath")->string, "?000012\\\xc3\xa9T\xc3\x89~1\\");
    EXPECT_EQ(v.member("longPath")->string, section.exactLongPath);
    EXPECT_EQ(v.member("endMessage")->string, "Invalid next directory cluster.");
    EXPECT_EQ(v.member("entries")->integer, 9);

    // A missing member gives a null pointer, unlike a member whose value is JSON null, for which
    // isNull is asked. These two fields must be left out altogether for an ordinary section.
    EXPECT_EQ(v.member("foundThrough"), nullptr) << "only a section the scan could not see has it";
    EXPECT_EQ(v.member("parentCluster"), nullptr);

    section.throughEntry = true;
    section.parentCluster = 17;
    // An end without a message or mark. The empty message must come out as null rather than as an
    // empty string, which the last check of the test covers.
    JsonValue named = parsed(twinSectionRecord(section, {}, 2, codePages));
    EXPECT_EQ(named.member("foundThrough")->string, "entry");
    EXPECT_EQ(named.member("parentCluster")->integer, 17);

    // Both path strings still hold their text at this point, so the nulls have to come from this
    // flag and not from empty paths.
    section.pathsWritten = false;  // QAD
    JsonValue q = parsed(twinSectionRecord(section, {}, 0, codePages));
    EXPECT_TRUE(q.member("shortPath")->isNull());
    EXPECT_TRUE(q.member("longPath")->isNull());
    EXPECT_TRUE(q.member("endMessage")->isNull());
}

TEST(SearchTwin, AnUnreadableDirectoryRecordNamesItsPathAndWhy) {
    CodePages codePages;
    UnreadableDirectory directory;
    directory.named = {40, 6};
    directory.fullPath = true;
    // The second and third path differ on purpose: "Süppchen" is expected as the long path, so a
    // writer that took the second form would be caught.
    directory.path = {"REZEPTE\\SUPPEN\\", "Rezepte\\Suppen\\", "Rezepte\\Süppchen\\"};
    for (bool notRescued : {true, false}) {
        directory.notRescued = notRescued;
        const std::string reason = notRescued ? "notRescued" : "readError";
        // The whole line is compared, which fixes the order of the fields and the doubled
        // backslashes as well as the values. The two runs differ only in the reason.
        EXPECT_EQ(twinUnreadableRecord(directory, codePages),
                  "{\"type\":\"unreadableDirectory\",\"cluster\":40,\"parentCluster\":6,\"fullPath\":true,"
                  "\"shortPath\":\"REZEPTE\\\\SUPPEN\\\\\",\"longPath\":\"Rezepte\\\\Süppchen\\\\\",\"reason\":\"" +
                      reason + "\"}\n");
    }
}

/// A search's records through SearchTwin into a twin file in memory.
struct TwinRig {
    test::CaptureConsole console;
    CodePages codePages;
    test::FakeClock clock;
    // Output is built from the three members above it. Members are initialised in the order they
    // are declared, so it has to come after them.
    Output out{console, codePages, clock};
    // Shared with the file object that Output owns, so the bytes and the sync count can still be
    // read after Output has closed its files.
    std::shared_ptr<test::WrittenFile> file = std::make_shared<test::WrittenFile>();
    std::string expected;  // the records as written one by one, without the thread

    TwinRig() { out.attachTwin(std::make_unique<test::MemoryOutputFile>(file), "salv.jsonl"); }

    /// Reports a section with that many entries, and its end unless ended is
    /// false; expected grows by what the records would be without the thread.
    void section(SearchTwin& twin, int32_t cluster, int entries, bool ended = true) {
        const std::string shortPath = "\\DIR" + std::to_string(cluster) + "\\";
        const std::string longPath = "\\Ordner " + std::to_string(cluster) + "\\";
        SectionRecord record{cluster, false, true, true, shortPath, longPath};
        twin.onSection(record);
        // The entry records are gathered apart because the section record stands before them in
        // the twin, yet holds the end message and the entry count, which are known only after the
        // last entry.
        std::string entryRecords;
        for (int i = 0; i < entries; ++i) {
            const DirEntry entry = entryNamed("FILE    TXT", ATTR_ARCHIVE, 100 * i);
            // The fields vary with i so that neighbouring records differ: names run from 0 to 39
            // units, every third entry is damaged, every second counted, every fifth unadjusted.
            // Entry 0, and each 40th after it, has no long name at all.
            const std::u16string units(size_t(i % 40), u'\u00e9');
            const std::string status = i % 3 == 0 ? "  Damaged" : "";
            const EntryRecord held{entry, units, 10 + i, i % 2 == 0, i, i % 5 == 0, status};
            twin.onEntry(held);
            entryRecords += twinEntryRecord(cluster, held, codePages);
        }
        // Leaves before expected grows: without its end a section must contribute nothing to the
        // twin, not even the entries already handed over.
        if (!ended) return;
        // Odd clusters end with a message and the obsolete mark, even ones with neither. Section 5
        // thus has an end message and section 12 has null.
        const SectionEnd end{cluster % 2 ? "Invalid next directory cluster." : "", cluster % 2 == 1};
        twin.onSectionEnd(end);
        expected += twinSectionRecord(record, end, entries, codePages) + entryRecords;
    }
};

TEST(SearchTwin, RecordsReachTheTwinWholeAndInOrderAtEachFlushAndAtTheEnd) {
    TwinRig rig;
    {
        // The inner scope makes the twin go away before closeFiles is called. Section 40, reported
        // after the last flush, is still held then, so it must be passed on when the twin ends.
        SearchTwin twin(rig.out, rig.codePages);
        rig.section(twin, 5, 3);
        rig.section(twin, 9, 0);
        rig.section(twin, 12, 200);
        rig.out.flushOutputLog();
        EXPECT_TRUE(rig.file->bytes == rig.expected) << "a flush writes every section ended before it";
        // The one flush so far has to reach the file as one sync, however many sections it wrote.
        EXPECT_EQ(rig.file->syncs, 1);

        // The four entries of section 20 are already held when section 21 begins. They must be
        // dropped at that point; otherwise they would be counted or written under the wrong
        // directory.
        rig.section(twin, 20, 4, false);  // a listing that never reached its end
        rig.section(twin, 21, 2);
        rig.section(twin, 33, 1);
        rig.out.flushOutputLog();
        EXPECT_TRUE(rig.file->bytes == rig.expected) << "a section without its end leaves no record";
        rig.section(twin, 40, 7);
    }
    rig.out.closeFiles();
    EXPECT_TRUE(rig.file->bytes == rig.expected) << "the twin's end writes what it held";
}

// A section counts as one record besides its entries. Section 2 brings RECORDS_PER_WRITE - 2
// entries and itself, one below the bound, and the empty section 3 adds the single record that
// reaches it. Section 4 is far below the bound again and stays held until finish.
TEST(SearchTwin, HeldRecordsAreBoundedAndWrittenAtASectionEnd) {
    TwinRig rig;
    SearchTwin twin(rig.out, rig.codePages);
    // One record short of the bound: nothing has reached the file yet.
    rig.section(twin, 2, int(SearchTwin::RECORDS_PER_WRITE) - 2);
    EXPECT_TRUE(rig.file->bytes.empty());
    rig.section(twin, 3, 0);
    // Far more than Output gathers: written through at once.
    EXPECT_TRUE(rig.file->bytes == rig.expected) << "the bound reached at a section end writes the records held";
    rig.section(twin, 4, 1);
    twin.finish();
    // finish only hands the records to Output, which gathers text on its own; the flush brings
    // them into the file before the comparison.
    rig.out.flushAll();
    EXPECT_TRUE(rig.file->bytes == rig.expected);
}

TEST(SearchTwin, ATwinThatFailsIsReportedAtTheNextWrite) {
    TwinRig rig;
    // Ten bytes are fewer than the first record needs, so the very first write fails.
    rig.file->capacity = 10;
    SearchTwin twin(rig.out, rig.codePages);
    rig.section(twin, 5, 3);
    EXPECT_FALSE(rig.out.writeFailed()) << "held back, nothing was written yet";
    rig.out.flushOutputLog();
    EXPECT_TRUE(rig.out.writeFailed());
    // A section that comes after the failure must be taken without a second message, also when the
    // files are closed.
    rig.section(twin, 6, 2);
    rig.out.closeFiles();
    EXPECT_EQ(rig.console.text, "Error writing salv.jsonl\n") << "reported once";
}

// Two layouts that differ in nearly every field a header holds, so a round trip meets both set and
// unset values. The FAT32 one has root 2 with no root entries, a strict search and a cluster
// adjustment; the other has 512 root entries and an adjustment range from -100 to 300 with 8. The
// arguments and computed values agree, as 4 KB and 4096 bytes do.
PartitionLayout sampleLayout(bool fat32) {
    PartitionLayout layout;
    layout.args.diskName = '2';
    layout.args.disk = DiskId::bios(2);
    layout.args.cylinder = 12;
    layout.args.head = 3;
    layout.args.sector = 4;
    layout.args.fatSizeArg = fat32 ? 1000 : 200;
    layout.computed.fatSizeSectors = layout.args.fatSizeArg;
    layout.args.clusterKB = 4;
    layout.computed.bytesPerCluster = 4096;
    layout.args.root = fat32 ? 2 : 512;
    layout.computed.rootEntries = fat32 ? 0 : 512;
    layout.options.fatCopy = fat32 ? FatCopy::preferFirst : FatCopy::none;
    layout.options.strict = fat32;
    layout.options.useXms = true;
    layout.options.adjustClustersOn = fat32;
    layout.args.adjustClusters = fat32 ? -3 : 0;
    layout.options.adjustOn = !fat32;
    layout.args.adjustFromArg = fat32 ? 0 : -100;
    layout.args.adjustToArg = fat32 ? 0 : 300;
    layout.args.adjustArg = fat32 ? 0 : 8;
    return layout;
}

/// A plain search's facts, its FAT copy the one its layout asks for.
TwinHeaderFacts searchFacts(const PartitionLayout& layout, int16_t codePage) {
    // In order: the FAT copy read, the listing choices at their defaults, no COPYFILES cluster,
    // the code page and the program version.
    return {layout.options.fatCopy, {}, std::nullopt, codePage, "5.5"};
}

TEST(SearchTwinReader, AHeaderRecordReadsBackIntoTheLayoutFields) {
    for (bool fat32 : {false, true}) {
        const PartitionLayout layout = sampleLayout(fat32);
        JsonValue header = parsed(twinHeaderRecord(layout, searchFacts(layout, 850)));
        std::optional<HeaderLayoutFields> fields = twinHeaderFields(header);
        ASSERT_TRUE(fields) << fat32;
        EXPECT_TRUE(*fields == headerLayoutFields(layout, 850)) << fat32;
        // The code page takes part in the comparison: the same layout under 437 must not pass for
        // the one written under 850.
        EXPECT_FALSE(*fields == headerLayoutFields(layout, 437)) << "another code page";
    }
    PartitionLayout bothCopies = sampleLayout(false);
    // This choice is written as null, and the null must still lead back to equal layout fields, so
    // the reader can't treat it as a missing field.
    bothCopies.options.fatCopy = FatCopy::preferSecond;
    JsonValue header = parsed(twinHeaderRecord(bothCopies, searchFacts(bothCopies, 437)));
    EXPECT_TRUE(header.member("fatCopy")->isNull());
    EXPECT_TRUE(twinHeaderFields(header) == headerLayoutFields(bothCopies, 437));
}

TEST(SearchTwin, TheHeaderRecordTellsTheFatCopyReadTheListingChoicesAndTheCopyFilesDirectoryOfTheRun) {
    struct Case {
        const char* name;
        TwinHeaderFacts facts;
        bool brief, errNum;
        std::optional<int64_t> copyFilesCluster;
    };
    // The last row tells COPYFILES with cluster 0 from no COPYFILES at all. The optional holds 0,
    // so "copyFiles" is true and the cluster is the number 0, not null. In the listing choices the
    // first flag is BRIEF and the second ERRNUM.
    const Case CASES[] = {
        {"plain search", {FatCopy::preferFirst, {}, std::nullopt, 437, "5.5"}, false, false, std::nullopt},
        {"BRIEF", {FatCopy::preferFirst, {true, false, 0, 0}, std::nullopt, 437, "5.5"}, true, false, std::nullopt},
        {"ERRNUM COPYFILES 117", {FatCopy::preferFirst, {false, true, 0, 0}, 117, 437, "5.5"}, false, true, 117},
        {"COPYFILES 0", {FatCopy::preferFirst, {}, 0, 437, "5.5"}, false, false, 0},
    };
    for (const Case& c : CASES) {
        JsonValue header = parsed(twinHeaderRecord(sampleLayout(true), c.facts));
        EXPECT_EQ(header.member("brief")->boolean, c.brief) << c.name;
        EXPECT_EQ(header.member("errNum")->boolean, c.errNum) << c.name;
        EXPECT_EQ(header.member("copyFiles")->boolean, c.copyFilesCluster.has_value()) << c.name;
        EXPECT_EQ(header.member("copyFilesCluster")->integer, c.copyFilesCluster) << c.name;
        EXPECT_EQ(header.member("copyFilesCluster")->isNull(), !c.copyFilesCluster) << c.name;
    }
    // The copy the reads take, not the choice asked for: an image file of one copy forces the first.
    PartitionLayout bothAsked = sampleLayout(true);
    // The layout asks for the second copy while the facts name the first, so "1" can only come
    // from the facts.
    bothAsked.options.fatCopy = FatCopy::preferSecond;
    JsonValue forced = parsed(twinHeaderRecord(bothAsked, {FatCopy::first, {}, std::nullopt, 437, "5.5"}));
    EXPECT_EQ(forced.member("fatCopy")->string, "1");
}

TEST(SearchTwinReader, TheLastRunOfATwinGivesTheLongPaths) {
    const std::string firstHeader = twinHeaderRecord(sampleLayout(false), searchFacts(sampleLayout(false), 437));
    const std::string secondHeader = twinHeaderRecord(sampleLayout(true), searchFacts(sampleLayout(true), 437));
    // Two runs in one twin, each opened by its header. The second header must discard cluster 5.
    // The entry record lacks the usual fields and must do no harm, since the paths are read
    // without looking into entries.
    const std::string twin = firstHeader + "{\"type\":\"section\",\"cluster\":5,\"longPath\":\"Old\\\\\"}\n" +
                             secondHeader + "{\"type\":\"section\",\"cluster\":7,\"longPath\":\"\xd0\x9c\\\\\"}\n" +
                             "{\"type\":\"entry\",\"not\":\"read\"}\n" +
                             "{\"type\":\"section\",\"cluster\":1,\"longPath\":\"\\\\\"}\n" +
                             "{\"type\":\"section\",\"cluster\":9,\"longPath\":null}\n" +
                             "{\"type\":\"summary\"}\n";
    test::TextInputFile file(twin, 7);
    SearchTwinContents contents = readSearchTwin(file);
    ASSERT_TRUE(contents.readable);
    ASSERT_TRUE(contents.header);
    EXPECT_TRUE(*contents.header == headerLayoutFields(sampleLayout(true), 437));
    // Clusters 7 and 1 remain; cluster 9 has a null path and gets no place in the map. The size is
    // checked before the next line because operator[] would insert a missing cluster.
    EXPECT_EQ(contents.longPaths.size(), 2u);
    EXPECT_EQ(contents.longPaths[7], "\xd0\x9c\\");
    EXPECT_EQ(contents.longPaths.count(5), 0u) << "an earlier run";
}

TEST(SearchTwinReader, ASectionIsLostByItsFullPathFlag) {
    const std::string header = twinHeaderRecord(sampleLayout(false), searchFacts(sampleLayout(false), 437));
    // path and fullPath go in as JSON text, so the callers double the backslashes and can pass a
    // string where a boolean belongs. An empty fullPath leaves the member out.
    auto section = [](int cluster, const std::string& path, const std::string& fullPath) {
        std::string record = "{\"type\":\"section\",\"cluster\":" + std::to_string(cluster) + ",\"longPath\":\"" + path +
                             "\"";
        if (!fullPath.empty()) record += ",\"fullPath\":" + fullPath;
        return record + "}\n";
    };
    const std::string twin = header + section(3, "東京\\\\", "true") +
                             section(4, "?000004\\\\", "false") +
                             section(5, "Who?\\\\", "true") +        // a "?" that the disk's name holds
                             section(6, "Plain\\\\", "false") +      // the flag, not the text, decides
                             section(7, "?000007\\\\", "");          // no flag: the path's "?" tells
    test::TextInputFile file(twin);
    const SearchTwinContents contents = readSearchTwin(file);
    ASSERT_TRUE(contents.readable);
    EXPECT_EQ(contents.longPaths.size(), 5u);
    // The flag outranks the text in both directions: 5 is not lost in spite of its "?", and 6 is
    // lost without one. Only 7, which has no flag, is judged by its path.
    EXPECT_EQ(contents.lostClusters, (std::unordered_set<int32_t>{4, 6, 7}));

    test::TextInputFile wrongKind(header + section(3, "A\\\\", "\"no\""));
    EXPECT_FALSE(readSearchTwin(wrongKind).readable) << "a flag that is no boolean";
    // Clusters 4, 6 and 7 were lost in the earlier run. The new header must clear that set along
    // with the paths.
    test::TextInputFile laterRun(twin + header + section(8, "B\\\\", "true"));
    EXPECT_TRUE(readSearchTwin(laterRun).lostClusters.empty()) << "the last run's sections only";
}

TEST(SearchTwinReader, TheDirectoriesCountTheirFilesAndSubdirectoriesFromTheEntryRecords) {
    const std::string header = twinHeaderRecord(sampleLayout(false), searchFacts(sampleLayout(false), 437));
    auto entry = [](const char* shortName, const char* kind) {
        return std::string("{\"type\":\"entry\",\"shortName\":\"") + shortName + "\",\"kind\":\"" + kind + "\"}\n";
    };
    const std::string root = "{\"type\":\"section\",\"cluster\":1,\"fullPath\":true,\"longPath\":\"\\\\\"}\n";
    const std::string tokyo = "{\"type\":\"section\",\"cluster\":9,\"fullPath\":false,\"longPath\":\"?000004\\\\東京\\\\\"}\n";
    const std::string qad = "{\"type\":\"section\",\"cluster\":12,\"fullPath\":true,\"longPath\":null}\n";
    // Entries count towards the section record before them. The root gets two files and one
    // subdirectory, as the volume label is neither. In cluster 9 the "." and ".." entries are left
    // out and SUB remains.
    const std::string twin = header + root + entry("VOLUME", "volume") + entry("A.TXT", "file") + entry("DIR", "directory") +
                             entry("B.TXT", "file") + tokyo + entry(".", "directory") + entry("..", "directory") +
                             entry("SUB", "directory") + qad + entry("C", "file") + "{\"type\":\"summary\"}\n";
    test::TextInputFile file(twin, 7);
    const SearchTwinContents contents = readSearchTwin(file, TwinReading::directories);
    ASSERT_TRUE(contents.readable);
    // Each row is the cluster, the full-path flag, the files, the subdirectories and the long
    // path. A null path becomes an empty string here, so cluster 12 keeps its row and its count.
    const std::vector<TwinDirectory> expected = {
        {1, true, 2, 1, "\\"}, {9, false, 0, 1, "?000004\\東京\\"}, {12, true, 1, 0, ""}};
    EXPECT_EQ(contents.directories, expected);
    // The map still leaves out cluster 12 with its null path, although the directory list has it.
    EXPECT_EQ(contents.longPaths.size(), 2u) << "the paths as the copy run reads them";

    test::TextInputFile pathsOnly(twin);
    EXPECT_TRUE(readSearchTwin(pathsOnly).directories.empty()) << "the copy run reads no entries";
    test::TextInputFile laterRun(twin + header + tokyo);
    EXPECT_EQ(readSearchTwin(laterRun, TwinReading::directories).directories,
              (std::vector<TwinDirectory>{{9, false, 0, 0, "?000004\\東京\\"}}))
        << "the last run's sections only";
    // The kind decides what to count, so its absence is an error in this reading. The reading for
    // paths alone lets such an entry pass.
    test::TextInputFile kindless(header + root + "{\"type\":\"entry\",\"shortName\":\"A\"}\n");
    EXPECT_FALSE(readSearchTwin(kindless, TwinReading::directories).readable) << "an entry without its kind";
}

TEST(SearchTwinReader, SectionsListedThroughTheirEntryKeepTheirParent) {
    const std::string header = twinHeaderRecord(sampleLayout(false), searchFacts(sampleLayout(false), 437));
    auto section = [](int cluster, const std::string& through) {
        return "{\"type\":\"section\",\"cluster\":" + std::to_string(cluster) + ",\"fullPath\":true,\"longPath\":\"A\\\\\"" +
               through + "}\n";
    };
    const std::string unreadable =
        "{\"type\":\"unreadableDirectory\",\"cluster\":9,\"parentCluster\":3,\"fullPath\":true,"
        "\"shortPath\":\"A\\\\B\\\\\",\"longPath\":\"A\\\\b\\\\\",\"reason\":\"notRescued\"}\n";
    test::TextInputFile file(header + section(3, "") + section(4, ",\"foundThrough\":\"entry\",\"parentCluster\":3") +
                             unreadable + "{\"type\":\"summary\"}\n");
    const SearchTwinContents contents = readSearchTwin(file);
    ASSERT_TRUE(contents.readable);
    // The map leads from a directory's cluster to its parent's. Section 3 was found in the
    // ordinary way and doesn't appear.
    EXPECT_EQ(contents.namedDirectories, (std::unordered_map<int32_t, int32_t>{{4, 3}}));
    EXPECT_EQ(contents.longPaths.count(9), 0u) << "an unreadable directory is no section";
    // The last two values are the full-path flag and whether the reason was "notRescued".
    EXPECT_EQ(contents.unreadable, (std::vector<TwinUnreadable>{{9, "A\\b\\", true, true}})) << "not rescued";
    test::TextInputFile pathless(header + "{\"type\":\"unreadableDirectory\",\"cluster\":9}\n");
    EXPECT_FALSE(readSearchTwin(pathless).readable) << "an unreadable directory without its path";

    // The parent is required once "foundThrough" is there; a section with neither, like section 3
    // above, is fine.
    test::TextInputFile noParent(header + section(4, ",\"foundThrough\":\"entry\""));
    EXPECT_FALSE(readSearchTwin(noParent).readable) << "foundThrough without its parent";
    test::TextInputFile laterRun(header + section(4, ",\"foundThrough\":\"entry\",\"parentCluster\":3") + header +
                                 section(5, ""));
    EXPECT_TRUE(readSearchTwin(laterRun).namedDirectories.empty()) << "the last run's sections only";
}

TEST(SearchTwinReader, ALineThatIsNoRecordMakesTheTwinUnreadableUnlessItIsTheCutLastOne) {
    const std::string header = twinHeaderRecord(sampleLayout(false), searchFacts(sampleLayout(false), 437));
    const std::string section = "{\"type\":\"section\",\"cluster\":7,\"longPath\":\"A\\\\\"}\n";
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    // A run that was broken off may leave half a line at the end, and the records before it still
    // count. The same half line followed by a newline is damage and refuses the whole twin. In the
    // last row 0x80 is a UTF-8 continuation byte with no lead byte before it.
    const Case CASES[] = {
        {"whole", header + section, true},
        {"cut last line", header + section + "{\"type\":\"sect", true},
        {"cut line inside", header + "{\"type\":\"sect\n" + section, false},
        {"no type", header + "{\"cluster\":7}\n" + section, false},
        {"section without cluster", header + "{\"type\":\"section\",\"longPath\":\"A\"}\n", false},
        {"header with a field missing", "{\"type\":\"header\",\"disk\":\"1\"}\n" + section, false},
        {"not UTF-8", header + "{\"type\":\"section\",\"cluster\":7,\"longPath\":\"\x80\"}\n" + section, false},
    };
    for (const Case& c : CASES) {
        test::TextInputFile file(c.text);
        EXPECT_EQ(readSearchTwin(file).readable, c.readable) << c.name;
    }
    // The text itself is whole and would be readable, so the refusal must come from the failed
    // read and not from the records.
    test::TextInputFile failing(header + section, 16, 20);
    EXPECT_FALSE(readSearchTwin(failing).readable) << "a read error";
}

}  // namespace
}  // namespace salvor

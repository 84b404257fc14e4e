/*
 * Checks how a raw 32-byte directory slot is decoded, classified, judged and turned into text. The
 * tests build slots with shortSlot or withName, decode them through entryOf and pass the DirEntry
 * to free functions, so a wrong offset in decode would show up in many of them. Classification
 * comes before the finer questions: only an ordinary slot is meant to be told apart as directory,
 * label or file. The last test covers the text helpers on plain strings.
 */
#include "fat/DirEntry.h"

#include <gtest/gtest.h>

#include "support/Slots.h"

namespace salvor {
namespace {

using test::shortSlot;
using test::Slot;

DirEntry entryOf(const Slot& slot) { return DirEntry::decode(slot); }

// Overwrites the leading bytes of a blank name and leaves TXT as the extension. A byte list can
// hold zeros, at which a C string would end; more than eight bytes would run into the extension.
Slot withName(std::initializer_list<uint8_t> name8, uint8_t attr = 0x20) {
    Slot slot = shortSlot("        TXT", attr);
    std::copy(name8.begin(), name8.end(), slot.begin());
    return slot;
}

TEST(DirEntry, DecodesEveryFieldAtItsOffset) {
    // The cluster 0x0012ABCD is split over two separate words, and time and date differ so that
    // swapping them would fail. The size -5 must come back as 4294967291.
    const Slot slot = shortSlot("REPORT  DOC", 0x21, 0x0012ABCD, -5, 0x7BBD, 0x56EF);
    const DirEntry entry = entryOf(slot);
    EXPECT_EQ(entry.nameText(), "REPORT  ");
    EXPECT_EQ(entry.extText(), "DOC");
    EXPECT_EQ(entry.attr, 0x21);
    EXPECT_EQ(entry.clusterHigh, 0x0012);
    EXPECT_EQ(entry.clusterLow, 0xABCD);
    EXPECT_EQ(entry.time, 0x7BBD);
    EXPECT_EQ(entry.date, 0x56EF);
    EXPECT_EQ(entry.size, 0xFFFFFFFBu) << "the size is unsigned";
}

TEST(DirEntry, ClassifiesSlotsInOrder) {
    struct Case {
        const char* name;
        Slot slot;
        SlotClass expected;
    };
    // A long-name piece is known by its four low attribute bits all being set, so 0x3F counts and
    // 0x0E does not. That test must come first: a deleted piece starts with 0xE5 and would
    // otherwise be classed as a deleted entry. Never-used and filler need all eight name bytes
    // alike, whatever the extension holds.
    const Case CASES[] = {
        {"long-name attribute", shortSlot("ABCDEFGHIJK", 0x0F), SlotClass::longNamePiece},
        {"long-name with the top bits", shortSlot("ABCDEFGHIJK", 0x3F), SlotClass::longNamePiece},
        {"long-name test comes before the deleted mark", shortSlot("\xE5" "BCDEFGHIJK", 0x0F),
         SlotClass::longNamePiece},
        {"three of the four low bits is no long name", shortSlot("ABCDEFGHIJK", 0x0E), SlotClass::ordinary},
        {"never used even with an extension", withName({0, 0, 0, 0, 0, 0, 0, 0}), SlotClass::neverUsed},
        {"one zero byte is not never used", withName({0, 'A', 0, 0, 0, 0, 0, 0}), SlotClass::ordinary},
        {"filler", withName({0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6}), SlotClass::filler},
        {"deleted", shortSlot("\xE5" "BC     TXT", 0x20), SlotClass::deleted},
        {"0x05 is not translated", shortSlot("\x05" "BC     TXT", 0x20), SlotClass::ordinary},
        {"plain file", shortSlot("ABC     TXT", 0x20), SlotClass::ordinary},
    };
    for (const Case& c : CASES) EXPECT_EQ(classifySlot(entryOf(c.slot)), c.expected) << c.name;
}

TEST(DirEntry, TellsDirectoriesLabelsAndFilesApart) {
    struct Case {
        uint8_t attr;
        OrdinaryKind expected;
    };
    // The directory bit 0x10 wins over the label bit 0x08, as 0x18 shows; with neither set the
    // entry is a file.
    const Case CASES[] = {
        {0x10, OrdinaryKind::directory}, {0x18, OrdinaryKind::directory}, {0x08, OrdinaryKind::volumeLabel},
        {0x28, OrdinaryKind::volumeLabel}, {0x00, OrdinaryKind::file},    {0x27, OrdinaryKind::file},
    };
    for (const Case& c : CASES) EXPECT_EQ(ordinaryKind(entryOf(shortSlot("X          ", c.attr))), c.expected) << int(c.attr);
}

TEST(DirEntry, RecognisesDotEntriesOnTheNameBytesOnly) {
    struct Case {
        const char* name11;
        bool dot, dotDot;
    };
    // Only the eight name bytes are compared, so ABC in the extension changes nothing, but an X
    // directly after the dot does.
    const Case CASES[] = {
        {".          ", true, false}, {".       ABC", true, false}, {"..         ", false, true},
        {"..      X  ", false, true}, {".X         ", false, false}, {"...        ", false, false},
    };
    for (const Case& c : CASES) {
        const DirEntry entry = entryOf(shortSlot(c.name11, 0x10));
        EXPECT_EQ(isDotEntry(entry), c.dot) << '"' << c.name11 << '"';
        EXPECT_EQ(isDotDotEntry(entry), c.dotDot) << '"' << c.name11 << '"';
    }
}

TEST(DirEntry, AHeadStartsWithDotEntriesByItsFirstTwoNamesAlone) {
    auto head = [](const char* first, const char* second, uint32_t dotCluster) {
        std::vector<uint8_t> bytes(512, 0);
        const Slot one = shortSlot(first, 0x10, dotCluster), two = shortSlot(second, 0x10);
        std::copy(one.begin(), one.end(), bytes.begin());
        std::copy(two.begin(), two.end(), bytes.begin() + 32);
        return bytes;
    };
    auto firstBytes = [](std::vector<uint8_t> bytes, size_t n) {
        // Cutting to 63 bytes leaves the second 32-byte slot one byte short, although its name
        // bytes are all there.
        bytes.resize(n);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool expected;
    };
    const Case CASES[] = {
        {"\".\" then \"..\"", head(".          ", "..         ", 9), true},
        {"whatever cluster \".\" names", head(".          ", "..         ", 123456), true},
        {"the extension bytes do not count", head(".       ABC", "..      X  ", 9), true},
        {"\"..\" first", head("..         ", ".          ", 9), false},
        {"a file first", head("README  TXT", "..         ", 9), false},
        {"no \"..\"", head(".          ", "README  TXT", 9), false},
        {"both slots must be there", firstBytes(head(".          ", "..         ", 9), 63), false},
    };
    for (const Case& c : CASES) EXPECT_EQ(startsWithDotEntries(c.bytes), c.expected) << c.name;
}

TEST(DirEntry, FirstClusterJoinsBothWordsWithoutMasking) {
    struct Case {
        const char* name;
        uint32_t stored;
        int32_t expected;
    };
    // The top four bits are kept although FAT32 cluster numbers use only 28. Masking would turn
    // 0x80000002 into the plausible cluster 2; unmasked it is negative and can be rejected.
    const Case CASES[] = {
        {"low word only", 0x00001234, 0x1234},
        {"high word counts", 0x00010000, 0x10000},
        {"both words", 0x0FFFFFF7, 0x0FFFFFF7},
        {"high word 0x8000 is negative", 0x80000002, INT32_MIN + 2},
        {"all bits set", 0xFFFFFFFF, -1},
    };
    for (const Case& c : CASES) EXPECT_EQ(firstCluster(entryOf(shortSlot("A          ", 0, c.stored))), c.expected) << c.name;
}

TEST(DirEntry, ExpectedClustersRoundsUp) {
    struct Case {
        uint32_t size;
        int32_t bytesPerCluster, expected;
    };
    // Sizes reach the top of the unsigned range, where adding bytesPerCluster - 1 in 32 bits would
    // wrap: 0xFFFFFFFF + 32767 becomes 32766 and gives 0 clusters instead of 131072. Reading the
    // size as signed would fail from 0x80000000 on.
    const Case CASES[] = {
        {1, 4096, 1},          {4096, 4096, 1},           {4097, 4096, 2},          {8192, 512, 16},
        {INT32_MAX, 512, 4194304}, {0x80000000u, 512, 4194304}, {0xC0000000u, 32768, 98304},
        {0xFFFFFFFFu, 32768, 131072}, {0xFFFFFFFFu, 512, 8388608},
    };
    for (const Case& c : CASES) EXPECT_EQ(expectedClusters(c.size, c.bytesPerCluster), c.expected) << c.size;
}

TEST(DirEntry, AttributeTextHasOnePositionPerBit) {
    struct Case {
        uint8_t attr;
        const char* text;
    };
    // The positions run from bit 0x20 down to 0x01 as A, D, V, S, H, R. The two top bits have no
    // letter, so 0xC4 shows just the S of 0x04.
    const Case CASES[] = {
        {0x10, " D    "}, {0x21, "A    R"}, {0x0F, "  VSHR"}, {0x3F, "ADVSHR"},
        {0x00, "      "}, {0xC4, "   S  "}, {0x0A, "  V H "},
    };
    for (const Case& c : CASES) EXPECT_EQ(attributeText(c.attr), c.text) << int(c.attr);
}

TEST(DirEntry, DateTextsHaveTwoDigitPartsWithoutRangeTests) {
    struct Case {
        const char* name;
        uint16_t date, time;
        const char *dateText, *timeText, *shortDate;
    };
    // Packs the FAT date word: 2023-07-15 is 43 << 9 | 7 << 5 | 15 = 0x56EF. The time word stores
    // seconds halved, so odd seconds are lost.
    constexpr auto dateWord = [](int year, int month, int day) { return uint16_t((year - 1980) << 9 | month << 5 | day); };
    constexpr auto timeWord = [](int h, int m, int s) { return uint16_t(h << 11 | m << 5 | s / 2); };
    // Impossible dates must still print, since damaged entries can hold them. The short date is
    // month then two-digit year, so 2107 shows as 07 in 1507.
    const Case CASES[] = {
        {"zero words", 0, 0, "00-00-1980", "00.00.00", "0080"},
        {"ordinary", dateWord(2023, 7, 15), timeWord(14, 35, 58), "07-15-2023", "14.35.58", "0723"},
        {"largest fields", dateWord(2107, 15, 31), timeWord(31, 63, 62), "15-31-2107", "31.63.62", "1507"},
        {"month 13 day 0", dateWord(1999, 13, 0), timeWord(24, 60, 60), "13-00-1999", "24.60.60", "1399"},
    };
    for (const Case& c : CASES) {
        DirEntry entry;
        entry.date = c.date;
        entry.time = c.time;
        const EntryDateTexts texts = entryDateTexts(entry);
        EXPECT_EQ(texts.date, c.dateText) << c.name;
        EXPECT_EQ(texts.time, c.timeText) << c.name;
        EXPECT_EQ(texts.shortDate, c.shortDate) << c.name;
    }
}

TEST(DirEntry, ShortPathNameTrimsAndAddsTheDotOnlyForAnExtension) {
    struct Case {
        const char *name11, *expected;
    };
    // Trailing blanks go from name and extension separately while inner ones stay. A blank name
    // with an extension still gets its dot.
    const Case CASES[] = {
        {"README  TXT", "README.TXT"}, {"MAKEFILE   ", "MAKEFILE"}, {"A B     C  ", "A B.C"},
        {"DOCS       ", "DOCS"},       {"        EXT", ".EXT"},      {"X       A B", "X.A B"},
    };
    for (const Case& c : CASES) EXPECT_EQ(shortPathName(entryOf(shortSlot(c.name11, 0))), c.expected) << c.name11;
}

TEST(DirEntry, EntryIsInvalidAppliesTheFourTestsInOrder) {
    struct Case {
        const char* name;
        const char* name11;
        int32_t size, used, stored;
        bool invalid;
    };
    constexpr int32_t LAST = 1000;
    // The used cluster may lie beyond the last one if the stored cluster lies inside: 1007 passes
    // with 7 stored, but not with 1002. Cluster 0 is accepted only with size 0. Bytes below 0x20
    // in name or extension condemn the entry even when its cluster was forgiven.
    const Case CASES[] = {
        {"plain file", "FILE    TXT", 10, 5, 5, false},
        {"last cluster itself", "FILE    TXT", 10, LAST, LAST, false},
        {"cluster beyond the last", "FILE    TXT", 10, LAST + 1, LAST + 1, true},
        {"adjusted beyond while stored inside", "FILE    TXT", 10, LAST + 7, 7, false},
        {"adjusted beyond and stored beyond", "FILE    TXT", 10, LAST + 7, LAST + 2, true},
        {"negative cluster", "FILE    TXT", 10, INT32_MIN + 2, INT32_MIN + 2, true},
        {"cluster 0 and size 0", "EMPTY   TXT", 0, 0, 0, false},
        {"cluster 0 with a size", "FILE    TXT", 1, 0, 0, true},
        {"cluster 0 with a negative size", "FILE    TXT", -1, 0, 0, true},
        {"negative size with a cluster", "BIG     ISO", INT32_MIN, 5, 5, false},
        {"first byte 0x05", "\x05" "ILE    TXT", 10, 5, 5, true},
        {"control byte in the extension", "FILE    T\x1FT", 10, 5, 5, true},
        {"control byte even when forgiven", "FILE\x01   TXT", 10, LAST + 7, 7, true},
    };
    for (const Case& c : CASES) {
        // The slot itself holds cluster 0 in each case, so the verdict has to rest on the two
        // clusters passed in.
        const DirEntry entry = entryOf(shortSlot(c.name11, 0x20, 0, c.size));
        EXPECT_EQ(entryIsInvalid(entry, c.used, c.stored, LAST), c.invalid) << c.name;
    }
}

TEST(DirEntry, FirstClusterWithHighWord0x8000MakesTheEntryInvalid) {
    const DirEntry entry = entryOf(shortSlot("FILE    TXT", 0x20, 0x80000005, 10));
    // Joins the two rules tested apart above: 0x80000005 becomes a negative cluster and is
    // refused, while a masked value of 5 would pass the limit of 1000.
    EXPECT_TRUE(entryIsInvalid(entry, firstCluster(entry), firstCluster(entry), 1000));
}

TEST(TextForms, TreatControlNulAndFfBytes) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text, blanked, cut, nulFfBlanked;
        bool printable;
    };
    // blankControls replaces bytes below 0x20, NUL included, but leaves 0x7F and 0xFF. The 0xFF
    // case must count as printable, so bytes have to be compared unsigned: as a signed char 0xFF
    // is -1 and would look like a control byte.
    const Case CASES[] = {
        {"empty", "", "", "", "", true},
        {"plain", "abc", "abc", "abc", "abc", true},
        {"control bytes", "a\x01\x1F" "b\x7F", "a  b\x7F", "a\x01\x1F" "b\x7F", "a\x01\x1F" "b\x7F", false},
        {"NUL inside", "ab\0cd"s, "ab cd", "ab", "ab cd", false},
        {"NUL first", "\0ab"s, " ab", "", " ab", false},
        {"0xFF and 0x20", "a\xFF b", "a\xFF b", "a\xFF b", "a  b", true},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(blankControls(c.text), c.blanked) << c.name;
        EXPECT_EQ(cutAtNul(c.text), c.cut) << c.name;
        EXPECT_EQ(blankNulAndFf(c.text), c.nulFfBlanked) << c.name;
        EXPECT_EQ(isPrintable(c.text), c.printable) << c.name;
    }
}

}  // namespace
}  // namespace salvor

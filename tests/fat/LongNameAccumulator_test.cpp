#include "fat/LongNameAccumulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "fat/DirEntry.h"
#include "support/Slots.h"

namespace salvor {
namespace {

using test::checksumOf;
using test::longNameSlot;
using test::shortSlot;
using test::Slot;

/// The short entry the tests' long names belong to.
constexpr std::string_view OWNER = "NAME    TXT";
const uint8_t OWNER_SUM = checksumOf(OWNER);
const Slot OWNER_SLOT = shortSlot(OWNER, 0x20, 3, 1);

/// The long-name slots of a name in disk order: the last piece first, marked 0x40.
std::vector<Slot> slotsOf(std::u16string_view name) {
    const size_t pieces = name.empty() ? 1 : (name.size() + 12) / 13;
    std::vector<Slot> slots;
    for (size_t i = pieces; i-- > 0;) {
        const auto sequence = static_cast<uint8_t>((i + 1) | (i + 1 == pieces ? LONG_NAME_FIRST : 0));
        slots.push_back(longNameSlot(sequence, name.substr(i * 13, 13), OWNER_SUM));
    }
    return slots;
}

std::string gather(const std::vector<Slot>& slots, const CodePages& pages) {
    LongNameAccumulator accumulator;
    for (const Slot& slot : slots) accumulator.feed(slot);
    return accumulator.take(OWNER_SLOT, pages);
}

TEST(LongNameAccumulator, JoinsThePiecesInNameOrder) {
    struct Case {
        const char* name;
        std::u16string longName;
        size_t takenSize;
        std::string copy, path;
    };
    const Case CASES[] = {
        {"one short piece", u"a.txt", 13, "a.txt", "a.txt"},
        {"exactly thirteen without end mark", u"thirteen.char", 13, "thirteen.char", "thirteen.char"},
        {"fourteen spill into a second slot", u"fourteen.chars", 26, "fourteen.chars", "fourteen.chars"},
        {"three slots", u"A rather long name for a file.text", 39, "A rather long name for a file.text",
         "A rather long name for a file.text"},
        {"unconvertible character", u"caf\u00e9 \u03b2eta.doc", 13, "caf\x82 ", "caf\x82  eta.doc"},
        {"0xFF byte blanked in the path form", u"x\u00a0y", 13, "x\xFFy", "x y"},
    };
    const CodePages pages;
    for (const Case& c : CASES) {
        const std::string taken = gather(slotsOf(c.longName), pages);
        EXPECT_EQ(taken.size(), c.takenSize) << c.name;
        EXPECT_EQ(LongNameAccumulator::copyForm(taken), c.copy) << c.name;
        EXPECT_EQ(LongNameAccumulator::pathForm(taken), c.path) << c.name;
    }
}

TEST(LongNameAccumulator, ConvertsWithTheCurrentCodePage) {
    CodePages pages;
    ASSERT_TRUE(pages.codePageSupported(737));
    EXPECT_EQ(LongNameAccumulator::copyForm(gather(slotsOf(u"\u03b2eta"), pages)), "\x99" "eta");
}

TEST(LongNameAccumulator, TheFirstBitRestartsAndTakeEmpties) {
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        std::string copy;
    };
    const uint8_t other = uint8_t(OWNER_SUM + 1);
    const Case CASES[] = {
        {"a new name drops the old pieces",
         {longNameSlot(0x42, u"tail", OWNER_SUM), longNameSlot(0x01, u"first piece..", OWNER_SUM),
          longNameSlot(0x41, u"new", OWNER_SUM)},
         "new"},
        {"a deleted long-name slot empties the text and adds nothing",
         {longNameSlot(0x41, u"old", OWNER_SUM), longNameSlot(0xE5, u"gone", OWNER_SUM)}, ""},
        {"pieces after a deleted one stand alone",
         {longNameSlot(0xE5, u"gone", OWNER_SUM), longNameSlot(0x41, u"kept", OWNER_SUM)}, "kept"},
        {"pieces without the bit go in front",
         {longNameSlot(0x41, u"C", OWNER_SUM), longNameSlot(0x02, u"B", OWNER_SUM), longNameSlot(0x01, u"A", OWNER_SUM)},
         "A"},
        {"pieces of another entry's checksum are no name", {longNameSlot(0x41, u"orphan", other)}, ""},
        {"one piece of another checksum spoils the name",
         {longNameSlot(0x42, u"tail", OWNER_SUM), longNameSlot(0x01, u"A long name..", other)}, ""},
    };
    const CodePages pages;
    for (const Case& c : CASES) {
        LongNameAccumulator accumulator, unitsOnly;
        for (const Slot& slot : c.slots) {
            accumulator.feed(slot);
            unitsOnly.feed(slot);
        }
        std::u16string units, unitsAlone = u"left from before";
        EXPECT_EQ(LongNameAccumulator::copyForm(accumulator.take(OWNER_SLOT, pages, &units)), c.copy) << c.name;
        EXPECT_TRUE(accumulator.empty()) << c.name;
        EXPECT_EQ(accumulator.take(OWNER_SLOT, pages), "") << c.name;
        EXPECT_EQ(units.empty(), c.copy.empty()) << c.name;
        unitsOnly.takeUnits(OWNER_SLOT, unitsAlone);
        EXPECT_EQ(unitsAlone, units) << c.name << ": the units alone are those take() gives";
        EXPECT_TRUE(unitsOnly.empty()) << c.name;
    }
}

TEST(LongNameAccumulator, ChecksumIsThatOfTheElevenStoredBytes) {
    // The rotate-right-and-add sum over "NAME    TXT", worked by hand.
    uint8_t sum = 0;
    for (char c : std::string_view("NAME    TXT")) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(c));
    EXPECT_EQ(shortNameChecksum(OWNER_SLOT.data()), sum);
    EXPECT_NE(shortNameChecksum(shortSlot("NAME    TXU", 0x20).data()), sum);
}

TEST(LongNameAccumulator, PiecesWithoutTheirEndMarkStayInOrder) {
    // Full pieces hold no end mark, so the joined order shows in the copy form.
    const Slot slots[] = {longNameSlot(0x43, u"ccccccccccccc", OWNER_SUM), longNameSlot(0x02, u"bbbbbbbbbbbbb", OWNER_SUM),
                          longNameSlot(0x01, u"aaaaaaaaaaaaa", OWNER_SUM)};
    LongNameAccumulator accumulator;
    for (const Slot& slot : slots) accumulator.feed(slot);
    EXPECT_EQ(accumulator.take(OWNER_SLOT, CodePages()), "aaaaaaaaaaaaabbbbbbbbbbbbbccccccccccccc");
}

// Every slot that is not a long-name piece takes the text; ordinary entries keep it.
std::vector<std::string> longNamesOfEntries(const std::vector<Slot>& slots) {
    const CodePages pages;
    LongNameAccumulator accumulator;
    std::vector<std::string> names;
    for (const Slot& slot : slots) {
        const DirEntry entry = DirEntry::decode(slot);
        if (classifySlot(entry) == SlotClass::longNamePiece) {
            accumulator.feed(slot);
            continue;
        }
        const std::string taken = accumulator.take(slot, pages);
        if (classifySlot(entry) == SlotClass::ordinary) names.push_back(LongNameAccumulator::copyForm(taken));
    }
    return names;
}

TEST(LongNameAccumulator, EverySlotButAPieceTakesTheText) {
    const uint8_t sum = checksumOf("ALONGF~1TXT");
    const Slot first = longNameSlot(0x42, u"ame.txt", sum), second = longNameSlot(0x01, u"A long file n", sum);
    const Slot entry = shortSlot("ALONGF~1TXT", 0x20, 3, 1), other = shortSlot("OTHER   TXT", 0x20, 4, 1);
    const Slot neverUsed{};
    const Slot filler = shortSlot("\xF6\xF6\xF6\xF6\xF6\xF6\xF6\xF6   ", 0);
    const Slot deleted = shortSlot("\xE5LONGF~1TXT", 0x20, 3, 1);
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        std::vector<std::string> names;
    };
    const Case CASES[] = {
        {"the entry after its pieces", {first, second, entry, other}, {"A long file name.txt", ""}},
        {"a deleted slot drops the text", {first, second, deleted, other}, {""}},
        {"a never-used slot drops the text", {first, second, neverUsed, other}, {""}},
        {"a filler slot drops the text", {first, second, filler, other}, {""}},
    };
    for (const Case& c : CASES) EXPECT_EQ(longNamesOfEntries(c.slots), c.names) << c.name;
}

}  // namespace
}  // namespace salvor

/*
 * Feeds hand-built directory slots to a LongNameAccumulator and compares the name it hands back.
 * slotsOf cuts a name into pieces in disk order, gather feeds them and takes the joined text, and
 * copyForm and pathForm turn that raw text into names. The accumulator carries state from slot to
 * slot, so the feeding order matters and the take must come after the last piece.
 */
#include "engine/LongNameAccumulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/DirEntry.h"
#include "support/Slots.h"

namespace salvor {
namespace {

using test::longNameSlot;
using test::shortSlot;
using test::Slot;

/// The long-name slots of a name in disk order: the last piece first, marked 0x40.
std::vector<Slot> slotsOf(std::u16string_view name) {
    // Rounds up to whole pieces of 13 units: 13 give (13 + 12) / 13 = 1 and 14 give 26 / 13 = 2.
    // An empty name still gets one slot.
    const size_t pieces = name.empty() ? 1 : (name.size() + 12) / 13;
    std::vector<Slot> slots;
    // Testing before the decrement lets the unsigned index stop after 0. Fourteen units yield
    // sequence 0x42 with the last unit, then 0x01 with the first thirteen.
    for (size_t i = pieces; i-- > 0;) {
        const auto sequence = static_cast<uint8_t>((i + 1) | (i + 1 == pieces ? LONG_NAME_FIRST : 0));
        slots.push_back(longNameSlot(sequence, name.substr(i * 13, 13)));
    }
    return slots;
}

std::string gather(const std::vector<Slot>& slots, const CodePages& pages) {
    LongNameAccumulator accumulator;
    for (const Slot& slot : slots) accumulator.feed(slot, pages);
    return accumulator.take();
}

TEST(LongNameAccumulator, JoinsThePiecesInNameOrder) {
    struct Case {
        const char* name;
        std::u16string longName;
        size_t takenSize;
        std::string copy, path;
    };
    // The taken text keeps thirteen bytes a piece, padding included, so a.txt takes 13. In the
    // beta case 437 has no byte for the letter and a zero byte stands in its place: the copy form
    // ends there, while the path form puts a blank and goes on.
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
    // This call also makes the switch to 737; under the starting page 437 beta would be a zero
    // byte and the copy form empty.
    ASSERT_TRUE(pages.codePageSupported(737));
    EXPECT_EQ(LongNameAccumulator::copyForm(gather(slotsOf(u"\u03b2eta"), pages)), "\x99" "eta");
}

TEST(LongNameAccumulator, TheFirstBitRestartsAndTakeEmpties) {
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        std::string copy;
    };
    // 0xE5 has the 0x40 bit set too, which is why a deleted piece starts afresh. In the last case
    // A ends up in front, and the end mark inside its own short piece cuts the copy form before B
    // and C.
    const Case CASES[] = {
        {"a new name drops the old pieces",
         {longNameSlot(0x42, u"tail"), longNameSlot(0x01, u"first piece.."), longNameSlot(0x41, u"new")}, "new"},
        {"a deleted long-name slot restarts", {longNameSlot(0x41, u"old"), longNameSlot(0xE5, u"gone")}, "gone"},
        {"pieces without the bit go in front",
         {longNameSlot(0x41, u"C"), longNameSlot(0x02, u"B"), longNameSlot(0x01, u"A")}, "A"},
    };
    const CodePages pages;
    for (const Case& c : CASES) {
        LongNameAccumulator accumulator;
        for (const Slot& slot : c.slots) accumulator.feed(slot, pages);
        EXPECT_EQ(LongNameAccumulator::copyForm(accumulator.take()), c.copy) << c.name;
        EXPECT_TRUE(accumulator.empty()) << c.name;
        EXPECT_EQ(accumulator.take(), "") << c.name;
    }
}

TEST(LongNameAccumulator, PiecesWithoutTheirEndMarkStayInOrder) {
    // Full pieces hold no end mark, so the joined order shows in the copy form.
    const Slot slots[] = {longNameSlot(0x43, u"ccccccccccccc"), longNameSlot(0x02, u"bbbbbbbbbbbbb"),
                          longNameSlot(0x01, u"aaaaaaaaaaaaa")};
    LongNameAccumulator accumulator;
    for (const Slot& slot : slots) accumulator.feed(slot, CodePages());
    EXPECT_EQ(accumulator.take(), "aaaaaaaaaaaaabbbbbbbbbbbbbccccccccccccc");
}

// Every slot that is not a long-name piece takes the text; ordinary entries keep it.
std::vector<std::string> longNamesOfEntries(const std::vector<Slot>& slots) {
    const CodePages pages;
    LongNameAccumulator accumulator;
    std::vector<std::string> names;
    for (const Slot& slot : slots) {
        const DirEntry entry = DirEntry::decode(slot);
        if (classifySlot(entry) == SlotClass::longNamePiece) {
            accumulator.feed(slot, pages);
            continue;
        }
        // Taken before the class is looked at, so that deleted, filler and never-used slots also
        // empty the accumulator and no stale piece reaches the next ordinary entry.
        const std::string taken = accumulator.take();
        if (classifySlot(entry) == SlotClass::ordinary) names.push_back(LongNameAccumulator::copyForm(taken));
    }
    return names;
}

TEST(LongNameAccumulator, EverySlotButAPieceTakesTheText) {
    const Slot first = longNameSlot(0x42, u"ame.txt"), second = longNameSlot(0x01, u"A long file n");
    const Slot entry = shortSlot("ALONGF~1TXT", 0x20, 3, 1), other = shortSlot("OTHER   TXT", 0x20, 4, 1);
    const Slot neverUsed{};
    const Slot filler = shortSlot("\xF6\xF6\xF6\xF6\xF6\xF6\xF6\xF6   ", 0);
    const Slot deleted = shortSlot("\xE5LONGF~1TXT", 0x20, 3, 1);
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        std::vector<std::string> names;
    };
    // The entry named other has no pieces of its own, so its empty name proves the text was used
    // up or dropped before it.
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

/*
 * Decodes a 32-byte directory slot into a DirEntry and answers questions about it: its class, its
 * first cluster, whether its values are plausible, and how its name, attributes and times read as
 * text. decode copies the fields unchecked, so the later functions have to cope with whatever bits
 * the slot held. classifySlot separates the special slots first, and ordinaryKind then divides
 * those it calls ordinary. The helpers at the end cut or blank raw name bytes for paths and
 * output. Nothing here keeps state between calls.
 */
#include "fat/DirEntry.h"

#include <algorithm>

#include "base/SectorSize.h"

namespace salvor {

namespace {


bool nameIsAll(const DirEntry& entry, uint8_t byte) {
    return std::all_of(entry.name.begin(), entry.name.end(), [byte](uint8_t b) { return b == byte; });
}

// The result is a view into text, empty when text is all blanks.
std::string_view trimTrailingBlanks(std::string_view text) {
    const size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

/// The last two digits of value, a leading zero included.
char* putTwoDigits(char* at, int value) {
    *at++ = char('0' + value / 10 % 10);
    *at++ = char('0' + value % 10);
    return at;
}

// date word: bits 15..9 year-1980 | 8..5 month | 4..0 day
int monthOf(const DirEntry& entry) { return (entry.date & 0x1E0) / 32; }
int dayOf(const DirEntry& entry) { return entry.date & 0x1F; }
int yearOf(const DirEntry& entry) { return (entry.date >> 9) + 1980; }

bool hasControl(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as controls.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 32; });
}

}  // namespace

DirEntry DirEntry::decode(std::span<const uint8_t, SLOT_SIZE> slot) {
    DirEntry entry;
    std::copy_n(slot.begin() + SLOT_NAME, entry.name.size(), entry.name.begin());
    std::copy_n(slot.begin() + SLOT_EXT, entry.ext.size(), entry.ext.begin());
    entry.attr = slot[SLOT_ATTR];
    entry.caseFlags = slot[SLOT_CASE_FLAGS];
    entry.clusterHigh = readLe16(slot.data(), SLOT_CLUSTER_HIGH);
    entry.time = readLe16(slot.data(), SLOT_TIME);
    entry.date = readLe16(slot.data(), SLOT_DATE);
    entry.clusterLow = readLe16(slot.data(), SLOT_CLUSTER_LOW);
    entry.size = readLe32(slot.data(), SLOT_SIZE_FIELD);
    return entry;
}

// The long-name test must come first: the name bytes of such a slot are a sequence number and
// characters, so a deleted piece would otherwise pass as a deleted file.
SlotClass classifySlot(const DirEntry& entry) {
    // The directory and archive bits do not matter: 0x3F is a long-name piece too.
    if ((entry.attr & ATTR_LONG_NAME) == ATTR_LONG_NAME) return SlotClass::longNamePiece;
    if (nameIsAll(entry, 0x00)) return SlotClass::neverUsed;
    if (nameIsAll(entry, FDISK_FILLER_BYTE)) return SlotClass::filler;
    if (entry.name[0] == DELETED_MARK) return SlotClass::deleted;
    return SlotClass::ordinary;
}

// The directory bit wins when the volume bit is set as well.
OrdinaryKind ordinaryKind(const DirEntry& entry) {
    if (entry.attr & ATTR_DIRECTORY) return OrdinaryKind::directory;
    if (entry.attr & ATTR_VOLUME) return OrdinaryKind::volumeLabel;
    return OrdinaryKind::file;
}

bool isDotEntry(const DirEntry& entry) { return slotNameIs(entry.name.data(), DOT_NAME); }

bool isDotDotEntry(const DirEntry& entry) { return slotNameIs(entry.name.data(), DOT_DOT_NAME); }

int32_t firstCluster(const DirEntry& entry) {
    // No bits are masked: a stale high word of 0x8000 or more makes the cluster negative.
    return static_cast<int32_t>(uint32_t(entry.clusterHigh) << 16 | entry.clusterLow);
}

int32_t expectedClusters(uint32_t size, int32_t bytesPerCluster) {
    if (bytesPerCluster <= 0) return 0;
    // Rounds up: with 4096-byte clusters, 4096 bytes give 1 and 4097 give 2. The 64-bit type keeps
    // size 0 from wrapping; -1 / 4096 truncates to 0, so it gives 1.
    return static_cast<int32_t>((int64_t(size) - 1) / bytesPerCluster + 1);
}

std::string attributeText(uint8_t attr) {
    struct Position {
        uint8_t bit;
        char letter;
    };
    constexpr Position POSITIONS[] = {{ATTR_ARCHIVE, 'A'}, {ATTR_DIRECTORY, 'D'}, {ATTR_VOLUME, 'V'},
                                      {ATTR_SYSTEM, 'S'},  {ATTR_HIDDEN, 'H'},    {ATTR_READ_ONLY, 'R'}};
    std::string text;
    // Each attribute keeps its own column: 0x21 gives A, four blanks and R.
    for (const Position& p : POSITIONS) text.push_back(attr & p.bit ? p.letter : ' ');
    return text;
}

// Date word 0x5921 is written as 09-01-2024, with no terminator.
char* putEntryDate(char* at, const DirEntry& entry) {
    at = putTwoDigits(at, monthOf(entry));
    *at++ = '-';
    at = putTwoDigits(at, dayOf(entry));
    *at++ = '-';
    // 1980 to 2107: always four digits.
    at = putTwoDigits(at, yearOf(entry) / 100);
    return putTwoDigits(at, yearOf(entry));
}

// Time word 0x7BCF is written as 15.30.30. The fields are not checked, but their largest values,
// 31, 63 and 62, still fit two digits.
char* putEntryTime(char* at, const DirEntry& entry) {
    // time word: bits 15..11 hours | 10..5 minutes | 4..0 seconds/2
    at = putTwoDigits(at, entry.time >> 11);
    *at++ = '.';
    at = putTwoDigits(at, (entry.time & 0x7E0) / 32);
    *at++ = '.';
    return putTwoDigits(at, (entry.time & 0x1F) * 2);
}

char* putEntryShortDate(char* at, const DirEntry& entry) {
    return putTwoDigits(putTwoDigits(at, monthOf(entry)), yearOf(entry));
}

EntryDateTexts entryDateTexts(const DirEntry& entry) {
    // The buffers fit exactly and hold no terminator, so each string is built from its start and
    // end.
    char date[10], time[8], shortDate[4];
    return {std::string(date, putEntryDate(date, entry)), std::string(time, putEntryTime(time, entry)),
            std::string(shortDate, putEntryShortDate(shortDate, entry))};
}

std::string shortPathName(const DirEntry& entry) {
    std::string text(trimTrailingBlanks(entry.nameText()));
    const std::string_view ext = trimTrailingBlanks(entry.extText());
    // A blank extension adds no dot.
    if (!ext.empty()) text.append(".").append(ext);
    return text;
}

bool entryIsInvalid(const DirEntry& entry, int32_t clusterUsed, int32_t clusterStored, int32_t lastCluster) {
    bool invalid = false;
    if (clusterUsed > lastCluster) {
        // An adjusted cluster past the end is forgiven when the stored one lies inside.
        invalid = clusterStored > lastCluster;
    } else if (clusterUsed < 0) {
        // firstCluster gives a negative number for a high word of 0x8000 or more.
        invalid = true;
    } else {
        // Cluster 0 means no data, so it is accepted only with size 0.
        invalid = clusterUsed == 0 && entry.size != 0;
    }
    return invalid || hasControl(entry.nameText()) || hasControl(entry.extText());
}

std::string blankControls(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<uint8_t>(c) < 32) c = ' ';
    }
    return out;
}

bool isPrintable(std::string_view text) { return !hasControl(text); }

// Without a NUL, find returns npos and substr keeps the whole text.
std::string cutAtNul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

std::string blankNulAndFf(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\0' || static_cast<uint8_t>(c) == 0xFF) c = ' ';
    }
    return out;
}

}  // namespace salvor

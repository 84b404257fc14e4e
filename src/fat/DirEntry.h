#pragma once
// One 32-byte directory slot of the examined partition, decoded from its bytes
// at named offsets. Pure functions of the slot bytes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/ByteOrder.h"
#include "base/ZeroBytes.h"

namespace salvor {

constexpr int SLOT_SIZE = 32;
/// The FAT limit for one directory; a longer chain is a loop or garbage.
constexpr int64_t MAX_DIRECTORY_SLOTS = 65536;
constexpr int SLOT_NAME = 0, SLOT_EXT = 8, SLOT_ATTR = 11, SLOT_CASE_FLAGS = 12, SLOT_CLUSTER_HIGH = 20, SLOT_TIME = 22,
              SLOT_DATE = 24, SLOT_CLUSTER_LOW = 26, SLOT_SIZE_FIELD = 28;

constexpr uint8_t ATTR_READ_ONLY = 0x01, ATTR_HIDDEN = 0x02, ATTR_SYSTEM = 0x04, ATTR_VOLUME = 0x08,
                  ATTR_DIRECTORY = 0x10, ATTR_ARCHIVE = 0x20, ATTR_LONG_NAME = 0x0F;
constexpr uint8_t DELETED_MARK = 0xE5;
constexpr uint8_t LONG_NAME_FIRST = 0x40;  // sequence bit of the slot that begins a long name

constexpr char DOT_NAME[] = ".       ";
constexpr char DOT_DOT_NAME[] = "..      ";

// Straight from the slot's bytes, as the decoded forms give them: the scan and
// the parent search test millions of slots this way.
inline int32_t slotFirstCluster(const uint8_t* slot) {
    return int32_t(uint32_t(readLe16(slot, SLOT_CLUSTER_HIGH)) << 16 | readLe16(slot, SLOT_CLUSTER_LOW));
}
inline bool slotNameIs(const uint8_t* slot, const char (&name)[9]) {
    for (int i = 0; i < 8; ++i) {
        if (slot[SLOT_NAME + i] != uint8_t(name[i])) return false;
    }
    return true;
}

/// Not a long-name piece, and name and extension all zero bytes: a slot that
/// classifies as never used, told from its bytes alone.
inline bool slotNeverUsed(const uint8_t* slot) {
    if (slot[SLOT_NAME] != 0 || (slot[SLOT_ATTR] & ATTR_LONG_NAME) == ATTR_LONG_NAME) return false;
    return allZero(slot + SLOT_NAME, 11);
}

/// A head whose first two slots are named "." and "..": one the scan takes
/// for a directory's and lists next. Only the names count, so a pure test of
/// the bytes that the host's read-ahead can ask on its own thread.
inline bool startsWithDotEntries(std::span<const uint8_t> head) {
    return head.size() >= size_t(2 * SLOT_SIZE) && slotNameIs(head.data(), DOT_NAME) &&
           slotNameIs(head.data() + SLOT_SIZE, DOT_DOT_NAME);
}

/// The first two slots of a directory's first cluster: "." naming that very
/// cluster, then "..". A cluster that begins so heads a directory of its own
/// and never continues another one.
inline bool isDirectoryHeadOf(const uint8_t* firstSlots, int32_t cluster) {
    return startsWithDotEntries(std::span<const uint8_t>(firstSlots, size_t(2 * SLOT_SIZE))) &&
           slotFirstCluster(firstSlots) == cluster;
}

/// The checksum every long-name piece of an entry carries: over the 11 stored
/// bytes of its short name, sum = ((sum & 1) << 7) + (sum >> 1) + byte, in 8 bits.
inline uint8_t shortNameChecksum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

struct DirEntry {
    std::array<uint8_t, 8> name{};
    std::array<uint8_t, 3> ext{};
    uint8_t attr = 0;
    uint8_t caseFlags = 0;  // 0x08: base name shown in lower case, 0x10: extension
    uint16_t clusterHigh = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint16_t clusterLow = 0;
    uint32_t size = 0;  // as stored: a FAT32 file holds up to 4 GB − 1 byte

    static DirEntry decode(std::span<const uint8_t, SLOT_SIZE> slot);
    std::string_view nameText() const { return {reinterpret_cast<const char*>(name.data()), name.size()}; }
    std::string_view extText() const { return {reinterpret_cast<const char*>(ext.data()), ext.size()}; }
};

enum class SlotClass { longNamePiece, neverUsed, filler, deleted, ordinary };
enum class OrdinaryKind { directory, volumeLabel, file };

SlotClass classifySlot(const DirEntry& entry);
OrdinaryKind ordinaryKind(const DirEntry& entry);
bool isDotEntry(const DirEntry& entry);     // name field ".       "
bool isDotDotEntry(const DirEntry& entry);  // name field "..      "

int32_t firstCluster(const DirEntry& entry);
int32_t expectedClusters(uint32_t size, int32_t bytesPerCluster);
/// The listing shows a size of 2 GB and more as "> 2 GB", not as a number.
constexpr uint32_t SIZE_SHOWN_AS_OVER_2_GB = 0x80000000u;
std::string attributeText(uint8_t attr);

struct EntryDateTexts {
    std::string date;       // MM-DD-YYYY
    std::string time;       // HH.MM.SS
    std::string shortDate;  // MMYY
};
EntryDateTexts entryDateTexts(const DirEntry& entry);
/// The texts of EntryDateTexts written at at, which has room for them (10, 8
/// and 4 characters); past them. The listing writes its lines in place.
char* putEntryDate(char* at, const DirEntry& entry);
char* putEntryTime(char* at, const DirEntry& entry);
char* putEntryShortDate(char* at, const DirEntry& entry);
std::string shortPathName(const DirEntry& entry);
bool entryIsInvalid(const DirEntry& entry, int32_t clusterUsed, int32_t clusterStored, int32_t lastCluster);

std::string blankControls(std::string_view text);
bool isPrintable(std::string_view text);
std::string cutAtNul(std::string_view text);
std::string blankNulAndFf(std::string_view text);

}  // namespace salvor

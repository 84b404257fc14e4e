// A whole search, from the command line to the summary, over a small FAT16
// disk held in memory behind the BIOS emulation. The input chooses options
// and numbers and then patches bytes anywhere on the disk: FAT, root,
// directories and files alike.
//
// Input: two option bytes, one value byte, then patches of a 3-byte offset
// (taken modulo the disk size), a length byte and that many bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzHost.h"
#include "app/RunContext.h"
#include "app/Startup.h"
#include "platform/BiosEmulation.h"

namespace salvor::fuzz {
namespace {

// 8 cylinders of 2 heads × 16 sectors; the FAT at sector 1 (0/0/2), one
// sector per FAT, a root of 32 entries, clusters of 1 KB from sector 5.
constexpr int HEADS = 2, SECTORS = 16, CYLINDERS = 8;
constexpr size_t DISK_BYTES = size_t(HEADS) * SECTORS * CYLINDERS * 512;
constexpr size_t FAT_START = 1, ROOT_START = 3, DATA_START = 5, SECTORS_PER_CLUSTER = 2;

size_t clusterOffset(uint32_t cluster) { return (DATA_START + (cluster - 2) * SECTORS_PER_CLUSTER) * 512; }

void putSlot(std::vector<uint8_t>& disk, size_t at, const char* name11, uint8_t attr, uint32_t cluster,
             uint32_t size) {
    std::copy(name11, name11 + 11, disk.begin() + ptrdiff_t(at));
    disk[at + 11] = attr;
    disk[at + 20] = uint8_t(cluster >> 16), disk[at + 21] = uint8_t(cluster >> 24);
    disk[at + 22] = 0x20, disk[at + 23] = 0x5A;  // 11:17:00
    disk[at + 24] = 0xA6, disk[at + 25] = 0x54;  // 2022-05-06
    disk[at + 26] = uint8_t(cluster), disk[at + 27] = uint8_t(cluster >> 8);
    for (int k = 0; k < 4; ++k) disk[at + 28 + size_t(k)] = uint8_t(size >> (8 * k));
}

/// One long-name piece of 13 characters (ASCII here), with its sequence byte.
void putLongPiece(std::vector<uint8_t>& disk, size_t at, uint8_t sequence, const char* text13, uint8_t checksum) {
    static const int UNIT_OFFSETS[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    disk[at] = sequence;
    disk[at + 11] = 0x0F;
    disk[at + 13] = checksum;
    for (int i = 0; i < 13; ++i) {
        disk[at + size_t(UNIT_OFFSETS[i])] = uint8_t(text13[i]);
        disk[at + size_t(UNIT_OFFSETS[i]) + 1] = 0;
    }
}

void setFatEntry(std::vector<uint8_t>& disk, uint32_t cluster, uint16_t value) {
    for (size_t copy = 0; copy < 2; ++copy) {
        size_t at = (FAT_START + copy) * 512 + cluster * 2;
        disk[at] = uint8_t(value), disk[at + 1] = uint8_t(value >> 8);
    }
}

uint8_t checksumOf(const char* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(name11[i]));
    return sum;
}

/// Root: a label, A, a file with a long name, C, a deleted file and F.TXT.
/// A holds B and X.BIN; C runs over two clusters.
std::vector<uint8_t> baseDisk() {
    std::vector<uint8_t> disk(DISK_BYTES, 0);
    const size_t root = ROOT_START * 512;
    const char* longShort = "LONGNA~1TXT";
    putSlot(disk, root + 0 * 32, "FUZZDISK   ", 0x08, 0, 0);
    putSlot(disk, root + 1 * 32, "A          ", 0x10, 2, 0);
    putLongPiece(disk, root + 2 * 32, 0x42, "file.txt\0\xff\xff\xff\xff", checksumOf(longShort));
    putLongPiece(disk, root + 3 * 32, 0x01, "A long named ", checksumOf(longShort));
    putSlot(disk, root + 4 * 32, longShort, 0x20, 4, 2500);
    putSlot(disk, root + 5 * 32, "C          ", 0x10, 7, 0);
    putSlot(disk, root + 6 * 32, "\xE5OLD    TXT", 0x20, 11, 10);
    putSlot(disk, root + 7 * 32, "F       TXT", 0x20, 9, 100);

    putSlot(disk, clusterOffset(2) + 0, ".          ", 0x10, 2, 0);
    putSlot(disk, clusterOffset(2) + 32, "..         ", 0x10, 0, 0);
    putSlot(disk, clusterOffset(2) + 64, "B          ", 0x10, 3, 0);
    putSlot(disk, clusterOffset(2) + 96, "X       BIN", 0x20, 8, 1024);
    putSlot(disk, clusterOffset(3) + 0, ".          ", 0x10, 3, 0);
    putSlot(disk, clusterOffset(3) + 32, "..         ", 0x10, 2, 0);
    putSlot(disk, clusterOffset(7) + 0, ".          ", 0x10, 7, 0);
    putSlot(disk, clusterOffset(7) + 32, "..         ", 0x10, 0, 0);
    for (int i = 2; i < 32; ++i) {
        char name[12] = "FILE00  DAT";
        name[4] = char('0' + i / 10), name[5] = char('0' + i % 10);
        putSlot(disk, clusterOffset(7) + size_t(i) * 32, name, 0x20, 0, 0);
    }
    putSlot(disk, clusterOffset(10) + 0, "LAST    DAT", 0x20, 12, 700);

    const uint16_t END = 0xFFFF;
    disk[FAT_START * 512] = 0xF8, disk[FAT_START * 512 + 1] = 0xFF;
    disk[(FAT_START + 1) * 512] = 0xF8, disk[(FAT_START + 1) * 512 + 1] = 0xFF;
    setFatEntry(disk, 1, END);
    setFatEntry(disk, 2, END);
    setFatEntry(disk, 3, END);
    setFatEntry(disk, 4, 5), setFatEntry(disk, 5, 6), setFatEntry(disk, 6, END);
    setFatEntry(disk, 7, 10), setFatEntry(disk, 10, END);
    setFatEntry(disk, 8, END);
    setFatEntry(disk, 9, END);
    setFatEntry(disk, 12, END);
    return disk;
}

std::vector<std::string> commandWords(uint8_t options1, uint8_t options2, uint8_t value) {
    const int8_t small = int8_t(value);
    std::string fatSize = "1", clusterKB = "1", root = "32";
    switch (options2 >> 6) {
    case 1: root = "0"; break;                   // laid out as FAT32, read with 2-byte entries
    case 2: fatSize = "999999999"; root = "2"; break;  // a FAT far larger than the disk
    case 3: clusterKB = "0"; break;
    default: break;
    }
    std::vector<std::string> words = {"1", "0", "0", "2", fatSize, clusterKB, root, "salv.txt"};
    const struct {
        uint8_t bit;
        const char* word;
    } FLAGS[] = {{0x01, "STRICT"}, {0x02, "NOSTRICT"}, {0x04, "NOFAT"}, {0x08, "QAD"},
                 {0x10, "XMS"},    {0x20, "FAT1"},     {0x40, "FAT2"},  {0x80, "BRIEF"}};
    for (const auto& flag : FLAGS) {
        if (options1 & flag.bit) words.push_back(flag.word);
    }
    if (options2 & 0x01) words.push_back("ERRNUM");
    if (options2 & 0x02) words.insert(words.end(), {"ADJUSTCLUSTERS", std::to_string(small * 37)});
    if (options2 & 0x04) {
        words.insert(words.end(), {"FROM", std::to_string(small % 9), "TO", std::to_string(value % 11), "ADJUST",
                                   std::to_string(small)});
    }
    if (options2 & 0x08) words.insert(words.end(), {"D1", std::to_string(value), "DNUM", std::to_string(value % 17)});
    if (options2 & 0x10) words.insert(words.end(), {"FCYL1", std::to_string(value % 5), "FCYL2", "3"});
    if (options2 & 0x20) words.insert(words.end(), {"MAX", std::to_string(value % 3), "MIN", "1"});
    return words;
}

}  // namespace
}  // namespace salvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace salvor;
    using namespace salvor::fuzz;
    if (size < 3) return 0;
    static const std::vector<uint8_t> BASE = baseDisk();
    std::vector<uint8_t> disk = BASE;
    for (size_t at = 3; at + 4 <= size;) {
        size_t offset = (size_t(data[at]) << 16 | size_t(data[at + 1]) << 8 | data[at + 2]) % DISK_BYTES;
        size_t length = std::min<size_t>(data[at + 3], size - at - 4);
        length = std::min(length, DISK_BYTES - offset);
        std::copy_n(data + at + 4, length, disk.begin() + ptrdiff_t(offset));
        at += 4 + length;
    }

    test::FakeHostServices fakes;
    fakes.env.vars["SALVOR_GEOMETRY1"] = "2,16";
    MemoryFileSystem files;
    MemoryHostDisks disks(std::move(disk));
    BiosEmulation bios(disks, fakes.env, fakes.processors);
    Host host = fakes.hostWith(files, bios);
    RunContext ctx(host);
    int status = runProgram(ctx, commandWords(data[0], data[1], data[2]));
    if (status < 0 || status > 2) __builtin_trap();
    return 0;
}

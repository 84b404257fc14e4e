/*
 * Drives BiosPath, and DiskReader on top of it, against a scripted BIOS that records its calls and
 * returns sectors beginning with the low byte of their number. That lets a test check both what
 * was asked of the BIOS and which sector reached the caller. Two ways of reading are covered,
 * chosen by biosExtensions in DiskInfo: the CHS read, bound by the BIOS geometry, and the extended
 * read, which passes a packet. Several tests put two readers on one BiosPath, because what was
 * read in place for one must survive the reads of the other.
 */
#include "disk/BiosDisk.h"

#include <gtest/gtest.h>

#include <array>

#include "support/DiskFakes.h"

namespace salvor {
namespace {

/// The IDE side of a reader that only ever reads BIOS disks.
struct NoIde {
    NoPortIo ports;
    test::FakeClock clock;
    // Built from ports and clock, so it has to stand after them: members are initialised in the
    // order of their declaration.
    IdePath path{ports, clock};
};

/// A BIOS that also hands sectors over in place: from one sector of its own,
/// stamped with the number asked for.
struct InPlaceBios : test::ScriptedBios {
    struct Ask {
        uint8_t drive;
        uint64_t sector;
        int count;
    };
    // Noted before the sectors are tried, so a request that ends in nullptr is counted too.
    std::vector<Ask> asked;
    // Owns the bytes handed out. The next call assigns it anew, so an earlier pointer must not be
    // used after that.
    std::vector<uint8_t> held;
    const uint8_t* sectorsInPlace(uint8_t drive, uint64_t first, int count) override {
        asked.push_back({drive, first, count});
        held.assign(size_t(count) * 512, 0);
        for (int k = 0; k < count; ++k) {
            // One unreadable sector refuses the whole run; there is no partial result.
            if (!readable(first + uint64_t(k))) return nullptr;
            // Each sector starts with its full number in four little-endian bytes: a run of 16
            // from sector 300 has 300 at offset 0 and 315 at offset 15 * 512 = 7680.
            writeLe32(std::span<uint8_t>(held).subspan(size_t(k) * 512), 0, uint32_t(first + uint64_t(k)));
        }
        return held.data();
    }
};

// A disk that CHS addresses can just cover: 1024 * 255 * 63 = 16450560 sectors, the last being
// 16450559. Disk 2 is expected as drive 0x81 in DL. Tests that want the extended read set
// biosExtensions on their copy.
DiskInfo chsDisk() {
    DiskInfo disk;
    disk.id = DiskId::bios(2);
    disk.cylinders = 1024;
    disk.heads = 255;
    disk.sectorsPerTrack = 63;
    disk.totalSectors = 1024 * 255 * 63;
    disk.biosCylinders = 1024;
    disk.biosHeads = 255;
    disk.biosSectors = 63;
    return disk;
}

TEST(BiosPath, ChsRegistersFromTheBiosGeometry) {
    struct Case {
        const char* name;
        int32_t sector;
        int count;
        // CH holds the low eight bits of the cylinder, CL the sector counted from 1 in bits 0 to 5
        // with cylinder bits 8 and 9 above it, and DH the head. Sector 16450559 is cylinder 1023,
        // head 254, sector 63, so CL is 0x3F + 0xC0 = 0xFF.
        uint8_t ch, cl, dh;
    };
    const Case cases[] = {
        {"sector 0", 0, 1, 0x00, 0x01, 0x00},
        {"last sector of 1024/255/63", 16450559, 1, 0xFF, 0xFF, 0xFE},
        {"cylinder 256 sets CL bit 6", 256 * 255 * 63, 1, 0x00, 0x41, 0x00},
        {"8 sectors from the last sector of a track: one call", 62, 8, 0x00, 0x3F, 0x00},
    };
    for (const Case& c : cases) {
        test::ScriptedBios bios;
        BiosPath path(bios);
        std::vector<uint8_t> buffer(size_t(c.count) * 512);
        ASSERT_TRUE(path.read(chsDisk(), c.sector, c.count, buffer)) << c.name;
        ASSERT_EQ(bios.calls.size(), 1u) << c.name;
        const Registers& in = bios.calls[0].in;
        EXPECT_EQ(highByte(in.ax), 0x02) << c.name;
        EXPECT_EQ(lowByte(in.ax), c.count) << c.name;
        EXPECT_EQ(highByte(in.cx), c.ch) << c.name;
        EXPECT_EQ(lowByte(in.cx), c.cl) << c.name;
        EXPECT_EQ(highByte(in.dx), c.dh) << c.name;
        EXPECT_EQ(lowByte(in.dx), 0x81) << c.name;
        // Only the low byte of the number fits: 16450559 is 0xFB03FF, so 0xFF is expected.
        EXPECT_EQ(buffer[0], uint8_t(c.sector)) << c.name << ": the data reaches the caller's buffer";
    }
}

TEST(BiosPath, ChsBeyondTheBiosCylindersIsRefusedWithoutACall) {
    test::ScriptedBios bios;
    BiosPath path(bios);
    DiskInfo disk = chsDisk();
    // Two cylinders hold 2 * 255 * 63 = 32130 sectors, so 32129 is the last one CHS reaches.
    // totalSectors stays large, which shows that the limit comes from the BIOS geometry.
    disk.biosCylinders = 2;
    std::vector<uint8_t> buffer(512);
    EXPECT_TRUE(path.read(disk, 2 * 255 * 63 - 1, 1, buffer));
    EXPECT_FALSE(path.read(disk, 2 * 255 * 63, 1, buffer));
    EXPECT_EQ(bios.calls.size(), 1u);
    // Sectors per track is a divisor when a sector number is split into cylinder, head and sector,
    // so zero must be refused before that.
    disk.biosSectors = 0;
    EXPECT_FALSE(path.read(disk, 0, 1, buffer)) << "no geometry, no address";
    EXPECT_EQ(bios.calls.size(), 1u);
}

TEST(BiosPath, FirstSectorPastTheChsRangeFailsTheRequestCheck) {
    test::ScriptedBios bios;
    BiosPath path(bios);
    NoIde ide;
    DiskReader reader(path, ide.path);
    std::vector<uint8_t> buffer(512);
    // This goes through DiskReader and not straight to the path: the number equals totalSectors,
    // one past the last sector, and is turned down before the BIOS is asked.
    EXPECT_FALSE(reader.readSectors(chsDisk(), 16450560, 1, buffer));
    EXPECT_TRUE(bios.calls.empty());
}

TEST(BiosPath, ExtendedReadIsOneCallWithThePacket) {
    test::ScriptedBios bios;
    BiosPath path(bios);
    DiskInfo disk = chsDisk();
    disk.biosExtensions = true;
    std::vector<uint8_t> buffer(32 * 512);
    // The first sector number CHS cannot express. Calling the path directly skips the reader's
    // check against totalSectors, which would refuse it.
    ASSERT_TRUE(path.read(disk, 16450560, 32, buffer));
    ASSERT_EQ(bios.calls.size(), 1u);
    const test::ScriptedBios::Call& call = bios.calls[0];
    // AH 0x42 is the extended read. The sector number travels in the packet as two 32-bit halves,
    // so no cylinder, head or sector registers are checked here.
    EXPECT_EQ(call.in.ax, 0x4200);
    EXPECT_EQ(lowByte(call.in.dx), 0x81);
    const uint8_t* p = call.packet.data();
    EXPECT_EQ(p[PACKET_LENGTH], 0x10);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[PACKET_COUNT], 32);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(readLe32(p, PACKET_SECTOR_LOW), 16450560u);
    EXPECT_EQ(readLe32(p, PACKET_SECTOR_HIGH), 0u);
    EXPECT_EQ(buffer[0], uint8_t(16450560));
    EXPECT_EQ(buffer[31 * 512], uint8_t(16450560 + 31));
}

TEST(BiosPath, CarryIsAFailedRead) {
    for (bool extensions : {false, true}) {
        test::ScriptedBios bios;
        bios.readable = [](uint64_t sector) { return sector != 3; };
        BiosPath path(bios);
        DiskInfo disk = chsDisk();
        disk.biosExtensions = extensions;
        std::vector<uint8_t> buffer(8 * 512, 0xEE);
        // Sectors 0 to 7 include the unreadable 3, so the whole read fails. The next read, from
        // sector 4, shows that the failure does not carry over, and two calls in total mean one
        // for each read.
        EXPECT_FALSE(path.read(disk, 0, 8, buffer)) << "extensions " << extensions;
        EXPECT_TRUE(path.read(disk, 4, 1, buffer)) << "extensions " << extensions;
        EXPECT_EQ(bios.calls.size(), 2u) << "no retry";
    }
}

TEST(BiosPath, PassesTheHeadFollowUpRuleToTheBiosWithoutACall) {
    test::ScriptedBios bios;
    BiosPath path(bios);
    path.noteHeadFollowUp([](std::span<const uint8_t> head) { return !head.empty(); });
    ASSERT_TRUE(bios.followUp);
    EXPECT_TRUE(bios.followUp(std::vector<uint8_t>(512)));
    // Passing nullptr takes the rule away from the BIOS again.
    path.noteHeadFollowUp(nullptr);
    EXPECT_FALSE(bios.followUp);
    EXPECT_TRUE(bios.calls.empty()) << "a hint, not a BIOS call";
}

TEST(BiosPath, CacheBlocksReadInPlaceStayApartAcrossReaders) {
    for (bool extensions : {false, true}) {
        test::ScriptedBios bios;
        BiosPath path(bios);
        NoIde ide;
        DiskReader first(path, ide.path), second(path, ide.path);
        DiskInfo disk = chsDisk();
        disk.biosExtensions = extensions;
        std::vector<uint8_t> buffer(512);
        ASSERT_TRUE(first.sectorCacheC.read(first, buffer, 100, disk)) << "extensions " << extensions;
        EXPECT_EQ(buffer[0], 100) << "extensions " << extensions;
        ASSERT_TRUE(second.sectorCacheC.read(second, buffer, 500, disk)) << "extensions " << extensions;
        EXPECT_EQ(buffer[0], uint8_t(500)) << "extensions " << extensions;
        // The block loaded for sector 100 also covers 101, so no third call is made. Had the
        // second reader's block for 500 overwritten it, this hit would return the wrong bytes.
        ASSERT_TRUE(first.sectorCacheC.read(first, buffer, 101, disk)) << "extensions " << extensions;
        EXPECT_EQ(buffer[0], 101) << "extensions " << extensions << ": the other reader's block is not this one";
        EXPECT_EQ(bios.calls.size(), 2u) << "extensions " << extensions << ": sector 101 is a hit";
    }
}

TEST(BiosPath, DirectSectorBufferIsFilledInPlaceAndBelongsToOneReader) {
    for (bool extensions : {false, true}) {
        test::ScriptedBios bios;
        BiosPath path(bios);
        NoIde ide;
        DiskReader first(path, ide.path), second(path, ide.path);
        DiskInfo disk = chsDisk();
        disk.biosExtensions = extensions;
        std::span<uint8_t, 512> head = first.directSectorBuffer();
        // Sectors 300, 301 and 302 begin with 44, 45 and 46, so a read that lands in the wrong
        // buffer shows in the first byte.
        ASSERT_TRUE(first.readSectorDirect(head, 300, disk)) << "extensions " << extensions;
        EXPECT_EQ(head[0], uint8_t(300)) << "extensions " << extensions;
        // The second reader gets a buffer of its own, so its reads leave the first one's alone.
        std::span<uint8_t, 512> other = second.directSectorBuffer();
        EXPECT_NE(other.data(), head.data()) << "extensions " << extensions;
        ASSERT_TRUE(second.readSectorDirect(other, 301, disk)) << "extensions " << extensions;
        EXPECT_EQ(other[0], uint8_t(301)) << "extensions " << extensions;
        EXPECT_EQ(head[0], uint8_t(300)) << "extensions " << extensions;
        // A buffer of the caller's own still gets the sector by copy.
        std::vector<uint8_t> own(512);
        ASSERT_TRUE(first.readSectorDirect(own, 302, disk)) << "extensions " << extensions;
        EXPECT_EQ(own[0], uint8_t(302)) << "extensions " << extensions;
        // The copy for the caller must not pass through the reader's own buffer, which still holds
        // sector 300.
        EXPECT_EQ(head[0], uint8_t(300)) << "extensions " << extensions;
    }
}

TEST(BiosPath, LargeReadBufferIsFilledInPlaceAndBelongsToOneReader) {
    test::ScriptedBios bios;
    BiosPath path(bios);
    NoIde ide;
    DiskReader first(path, ide.path), second(path, ide.path);
    DiskInfo disk = chsDisk();
    disk.biosExtensions = true;
    std::span<uint8_t> run = first.largeReadBuffer();
    ASSERT_EQ(run.size(), size_t(LARGE_READ_SECTORS) * 512);
    ASSERT_TRUE(first.readSectors(disk, 1000, LARGE_READ_SECTORS, run));
    ASSERT_EQ(bios.calls.size(), 1u) << "the largest run is one call";
    // Refers into bios.calls, which later reads add to, so it is used up before the second reader
    // reads.
    const std::vector<uint8_t>& packet = bios.calls[0].packet;
    // A real-mode address is segment * 16 + offset. Comparing the sum accepts whichever pair the
    // path chose for the same place.
    uint32_t target = uint32_t(readLe16(packet.data(), PACKET_BUFFER_SEGMENT)) * 16 + readLe16(packet.data(), PACKET_BUFFER_OFFSET);
    EXPECT_EQ(target, uint32_t(PASS_BLOCK_SEGMENT) * 16) << "the BIOS reads straight into the buffer";
    EXPECT_EQ(run[0], uint8_t(1000));
    EXPECT_EQ(run[size_t(LARGE_READ_SECTORS - 1) * 512], uint8_t(1000 + LARGE_READ_SECTORS - 1));
    // The second reader gets a buffer of its own, filled by copy.
    std::span<uint8_t> other = second.largeReadBuffer();
    EXPECT_NE(other.data(), run.data());
    ASSERT_TRUE(second.readSectors(disk, 2000, 2, other));
    // Offset 512 is the start of the second sector, so 2000 + 1 is expected there.
    EXPECT_EQ(other[512], uint8_t(2001));
    EXPECT_EQ(run[0], uint8_t(1000));
}

TEST(BiosPath, SectorsInPlaceOnlyWhereTheExtendedReadIsUsed) {
    struct Case {
        const char* name;
        bool extensions;
        int16_t biosCylinders;
        int32_t sector;
        int count;
        // asked tells whether the request reaches the BIOS at all, held whether a pointer comes
        // back. A CHS read has neither; an unreadable sector is asked for but not held.
        bool asked, held;
    };
    const Case cases[] = {
        {"extended read", true, 1024, 300, 1, true, true},
        {"extended read past the CHS cylinders", true, 2, 2 * 255 * 63, 1, true, true},
        {"a sector the BIOS cannot read", true, 1024, 3, 1, true, false},
        {"CHS read", false, 1024, 300, 1, false, false},
        {"a run by the extended read", true, 1024, 300, 16, true, true},
        {"a run over a sector the BIOS cannot read", true, 1024, 0, 16, true, false},
        {"a run by CHS", false, 1024, 300, 16, false, false},
    };
    for (const Case& c : cases) {
        InPlaceBios bios;
        bios.readable = [](uint64_t sector) { return sector != 3; };
        BiosPath path(bios);
        NoIde ide;
        DiskReader reader(path, ide.path);
        DiskInfo disk = chsDisk();
        disk.biosExtensions = c.extensions;
        disk.biosCylinders = c.biosCylinders;
        const uint8_t* sector = reader.readSectorsInPlace(c.sector, c.count, disk);
        ASSERT_EQ(sector != nullptr, c.held) << c.name;
        if (sector != nullptr) {
            EXPECT_EQ(sector, bios.held.data()) << c.name << ": the BIOS's own bytes, not a copy";
            EXPECT_EQ(readLe32(sector, 0), uint32_t(c.sector)) << c.name;
            // The last sector is checked as well, to show that the whole run lies in one piece
            // behind the pointer: for 16 sectors from 300 it must carry 315.
            EXPECT_EQ(readLe32(sector + size_t(c.count - 1) * 512, 0), uint32_t(c.sector + c.count - 1)) << c.name;
        }
        // One request covers the whole run, also when it is refused; it is not tried again sector
        // by sector.
        ASSERT_EQ(bios.asked.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            EXPECT_EQ(bios.asked[0].drive, 0x81) << c.name;
            EXPECT_EQ(bios.asked[0].sector, uint64_t(c.sector)) << c.name;
            EXPECT_EQ(bios.asked[0].count, c.count) << c.name;
        }
        EXPECT_TRUE(bios.calls.empty()) << c.name << ": no interrupt call, the caller reads as usual";
    }
}

}  // namespace
}  // namespace salvor

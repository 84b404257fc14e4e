/*
 * Tests a BIOS disk service that answers INT 13h calls from image files instead of real drives. A
 * test names sparse images in a fake environment, then asks for geometry and sectors, either
 * through the program's own probe, reader and caches or by filling registers and calling int13
 * itself. Images carry their sector number at the start of chosen sectors, so a read can be shown
 * to have delivered the right place and not merely to have succeeded. Settings go into the
 * environment before the disk they concern is first used. Expected values follow from the image
 * size divided by heads times sectors per track.
 */
#include "platform/BiosEmulation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "disk/BiosCalls.h"
#include "disk/DiskSelection.h"
#include "platform/BiosRecords.h"
#include "platform/PosixHostDisks.h"
#include "support/DiskFakes.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

namespace fs = std::filesystem;
constexpr int64_t MiB = 1 << 20;

/// Image files named by SALVOR_DISK<n>, on a host whose /sys/block lists nothing.
struct EmulatedHost {
    // Members are built in the order they are declared, and the later ones take the earlier ones
    // in their initializers: disks needs dir and env, bios needs disks, env and processors, and d
    // needs bios and env. Moving one up would hand over an object that is not constructed yet.
    test::TempDirectory dir;
    test::FakeEnvironment env;
    PosixHostDisks disks{env, (dir.path() / "no-sys-block").string(), (dir.path() / "no-dev").string()};
    test::FixedProcessors processors;
    BiosEmulation bios{disks, env, processors};
    test::DiskContext d{bios, env};

    /// A sparse image whose sectors listed in stamped begin with their number.
    std::string image(const std::string& name, int64_t bytes, std::initializer_list<int64_t> stamped = {}) {
        std::string path = (dir.path() / name).string();
        { std::ofstream create(path, std::ios::binary); }
        // Growing the empty file sets its length without writing data, and the bytes nobody stamps
        // read as zero.
        fs::resize_file(path, uintmax_t(bytes));
        // Opening for both reading and writing keeps the length just set; an output stream alone
        // would truncate the file to nothing.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        for (int64_t s : stamped) {
            file.seekp(s * 512);
            // The stamp is the number's eight bytes in the host's own order, which stampOf copies
            // back the same way.
            file.write(reinterpret_cast<const char*>(&s), sizeof s);
        }
        return path;
    }
    void useDisk1(const std::string& path) { env.vars["SALVOR_DISK1"] = path; }
    DiskInfo measure() {
        DiskInfo disk;
        detectGeometry(d.ctx.diskProbe(), DiskId::bios(1), disk);
        return disk;
    }
    // The reader takes 32-bit sector numbers, so callers must stay below 2^31; the largest one
    // used here is 81920.
    bool readDirect(int64_t sector, DiskInfo& disk, std::vector<uint8_t>& buffer) {
        return d.ctx.reader.readSectorDirect(buffer, int32_t(sector), disk);
    }
};

// Copies the bytes out because the offset need not be aligned for an int64_t. The buffer must hold
// at least eight bytes from there on.
int64_t stampOf(const std::vector<uint8_t>& buffer, size_t at = 0) {
    int64_t s;
    std::memcpy(&s, buffer.data() + at, sizeof s);
    return s;
}

// 40 MiB are 81920 sectors. With 255 heads and 63 sectors a cylinder has 16065 sectors, so 5 whole
// cylinders fit and 1595 sectors remain, which still count in totalSectors. With 16,63 a cylinder
// has 1008 sectors and 81 fit; with 64,32 it has 2048 and exactly 40 fit. Only the CHS path and a
// cylinder count set by hand end the disk at a whole cylinder.
TEST(BiosEmulation, GeometryOfImageFiles) {
    struct Case {
        const char* name;
        int64_t bytes;
        std::map<std::string, std::string> env;
        int32_t cylinders, heads, sectors;
        int64_t totalSectors;  // read by sector number, the disk ends at its last sector
    };
    const Case cases[] = {
        {"40 MiB, default geometry", 40 * MiB, {}, 5, 255, 63, 81920},
        {"40 MiB with 16,63", 40 * MiB, {{"SALVOR_GEOMETRY1", "16,63"}}, 81, 16, 63, 81920},
        {"40 MiB with 64,32", 40 * MiB, {{"SALVOR_GEOMETRY1", "64,32"}}, 40, 64, 32, 81920},
        {"a trailing piece is not part of the disk", 40 * MiB + 511, {{"SALVOR_GEOMETRY1", "16,63"}}, 81, 16, 63,
         81920},
        {"78,165,360 sectors", 78'165'360LL * 512, {}, 4865, 255, 63, 78'165'360},
        {"78,165,360 sectors by CHS: whole cylinders", 78'165'360LL * 512, {{"SURVEYOREXT13H", "Disable"}}, 1024,
         255, 63, 1024 * 16065},
        {"SVCYL_1 sets the cylinders and their end", 40 * MiB, {{"SVCYL_1", "3"}}, 3, 255, 63, 3 * 16065},
        {"less than one cylinder", 1 * MiB, {}, 0, 255, 63, 0},
    };
    for (const Case& c : cases) {
        EmulatedHost host;
        // This replaces the whole environment, so it has to come before useDisk1, whose entry it
        // would otherwise wipe out.
        host.env.vars = c.env;
        host.useDisk1(host.image("disk.img", c.bytes));
        ASSERT_EQ(host.bios.prepareDisk(1), "") << c.name;
        DiskInfo disk = host.measure();
        EXPECT_EQ(disk.cylinders, c.cylinders) << c.name;
        EXPECT_EQ(disk.heads, c.heads) << c.name;
        EXPECT_EQ(disk.sectorsPerTrack, c.sectors) << c.name;
        EXPECT_EQ(disk.totalSectors, c.totalSectors) << c.name;
        // The 1 MiB image has 2048 sectors, fewer than one cylinder, so it has no geometry to
        // compare.
        if (c.cylinders > 0) {
            EXPECT_EQ(disk.geometry().totalSectors(), c.totalSectors) << c.name;
        }
        // A true result means the geometry is refused, which is expected for the disk without a
        // whole cylinder and for no other row.
        EXPECT_EQ(checkGeometry(disk, host.d.ctx.out), c.cylinders == 0) << c.name;
    }
}

// The image has 3,000,000,000 sectors, more than a signed 32-bit number holds. The measured size
// stops at 2,048,000,000, which does fit, and the cylinders are computed from that capped figure:
// 2,048,000,000 / 16065 gives 127482.
TEST(BiosEmulation, DiskReportedAboveTheSectorCap) {
    EmulatedHost host;
    std::string path = (host.dir.path() / "huge.img").string();
    { std::ofstream create(path, std::ios::binary); }
    std::error_code error;
    // The overload with an error code lets a file system that cannot hold such a length skip the
    // test instead of throwing.
    fs::resize_file(path, 3'000'000'000ULL * 512, error);
    if (error) GTEST_SKIP() << "the temporary file system holds no sparse file of 1.5 TB";
    host.useDisk1(path);
    DiskInfo disk = host.measure();
    EXPECT_EQ(disk.cylinders, 2'048'000'000 / 16065);
    EXPECT_EQ(disk.totalSectors, 2'048'000'000);
}

// Drive numbers start at 80h for disk 1, so 81h is the second image and 82h has no disk. The
// second image has 40960 sectors, which hold 2 whole cylinders of 16065.
TEST(BiosEmulation, RegistersOfTheMeasuringCalls) {
    EmulatedHost host;
    host.useDisk1(host.image("disk.img", 40 * MiB));
    host.env.vars["SALVOR_DISK2"] = host.image("second.img", 20 * MiB);
    LowMemory memory;
    BiosDriveParameters chs = getDriveParameters(host.bios, memory, 0x80);
    EXPECT_FALSE(chs.failed);
    EXPECT_EQ(chs.cylinders, 5);
    EXPECT_EQ(chs.heads, 255);
    EXPECT_EQ(chs.sectors, 63);
    EXPECT_EQ(chs.driveCount, 2);
    EXPECT_EQ(getDriveParameters(host.bios, memory, 0x81).cylinders, 2);
    EXPECT_TRUE(getDriveParameters(host.bios, memory, 0x82).failed);

    EXPECT_TRUE(extensionsPresent(host.bios, memory, 0x80));
    EXPECT_FALSE(extensionsPresent(host.bios, memory, 0x82));
    ExtendedDriveParameters ext = getExtendedParameters(host.bios, memory, 0x80);
    // The extended call reports all 81920 sectors, although 5 x 255 x 63 accounts for only 80325
    // of them; a caller that multiplies the geometry loses the tail.
    EXPECT_EQ(ext.totalLow, 81920u);
    EXPECT_EQ(ext.totalHigh, 0u);
    EXPECT_EQ(ext.cylinders, 5u);
    EXPECT_EQ(ext.heads, 255u);
    EXPECT_EQ(ext.sectors, 63u);
}

// The CHS call has ten bits for a cylinder number, hence at most 1024 cylinders, while the large
// image has 4865. The small one has 8192 sectors, about half of 16065, and is still reported with
// one cylinder, unlike the measured count, which may be 0.
TEST(BiosEmulation, ChsCylindersAreCappedAt1024AndNeverZero) {
    struct Case {
        const char* name;
        int64_t bytes;
        int16_t cylinders;
    };
    const Case cases[] = {{"78,165,360 sectors", 78'165'360LL * 512, 1024}, {"half a cylinder", 4 * MiB, 1}};
    for (const Case& c : cases) {
        EmulatedHost host;
        host.useDisk1(host.image("disk.img", c.bytes));
        LowMemory memory;
        EXPECT_EQ(getDriveParameters(host.bios, memory, 0x80).cylinders, c.cylinders) << c.name;
    }
}

// The stamps sit on the borders of the 16,63 geometry: 62 and 63 on either side of a track change,
// 1008 at the start of cylinder 1, 81647 and 81648 on either side of the last whole cylinder's end
// (81 x 1008 = 81648), and 81919 at the end of the image.
TEST(BiosEmulation, SectorsReadThroughEveryPath) {
    for (const char* ext13h : {"", "DISABLE"}) {
        EmulatedHost host;
        host.env.vars["SURVEYOREXT13H"] = ext13h;
        host.env.vars["SALVOR_GEOMETRY1"] = "16,63";
        host.useDisk1(host.image("disk.img", 40 * MiB, {0, 1, 62, 63, 1008, 81647, 81648, 81888, 81919}));
        DiskInfo disk = host.measure();
        // By CHS alone the disk ends at its last whole cylinder, else at its last sector.
        const bool chs = std::string(ext13h) == "DISABLE";
        const int32_t end = chs ? 81648 : 81920;
        ASSERT_EQ(disk.totalSectors, end) << ext13h;
        // Room for 32 sectors, so the run of 8 read further down fits too.
        std::vector<uint8_t> buffer(32 * 512);
        for (int64_t s : {0, 62, 63, 1008, 81647}) {
            ASSERT_TRUE(host.readDirect(s, disk, buffer)) << ext13h << " sector " << s;
            EXPECT_EQ(stampOf(buffer), s) << ext13h;
        }
        // Sector 81648 is the first one behind the whole cylinders. It exists in the image in both
        // rounds, but it can be reached only where sectors are addressed by number.
        EXPECT_EQ(host.readDirect(81648, disk, buffer), !chs) << ext13h << ": the partial cylinder";
        EXPECT_EQ(host.readDirect(81919, disk, buffer), !chs) << ext13h << ": the last sector";
        EXPECT_FALSE(host.readDirect(81920, disk, buffer)) << ext13h << ": past the end";
        // With CHS alone these sectors lie past the disk's end, so the caches are asked for them
        // only in the other round.
        if (!chs) {
            ASSERT_TRUE(host.d.ctx.reader.sectorCacheB.read(host.d.ctx.reader, buffer, 81919, disk));
            EXPECT_EQ(stampOf(buffer), 81919) << "cache B reaches the last sector";
            ASSERT_TRUE(host.d.ctx.reader.sectorCacheC.read(host.d.ctx.reader, buffer, 81888, disk));
            EXPECT_EQ(stampOf(buffer), 81888) << "cache C's block ends at the last sector";
            ASSERT_TRUE(host.d.ctx.reader.sectorCacheC.read(host.d.ctx.reader, buffer, 81919, disk));
            EXPECT_EQ(stampOf(buffer), 81919) << "cache C reaches the last sector";
        }
        // Sectors 60 to 67 begin on one track and end on the next. The stamps of 62 and 63 are
        // therefore expected at the third and fourth sector of the buffer, which shows that the
        // pieces are joined without a gap.
        ASSERT_TRUE(host.d.ctx.reader.readSectors(disk, 60, 8, buffer)) << ext13h << ": across a track";
        EXPECT_EQ(stampOf(buffer, 2 * 512), 62) << ext13h;
        EXPECT_EQ(stampOf(buffer, 3 * 512), 63) << ext13h;
        // By CHS, 81647 is the disk's very last sector, so the cache has to deliver it although a
        // block reaching any further would pass the end.
        ASSERT_TRUE(host.d.ctx.reader.sectorCacheC.read(host.d.ctx.reader, buffer, 81647, disk)) << ext13h;
        EXPECT_EQ(stampOf(buffer), 81647) << ext13h;
    }
}

TEST(BiosEmulation, ChsReadsOutsideTheGeometryFail) {
    EmulatedHost host;
    host.useDisk1(host.image("disk.img", 40 * MiB));
    struct Case {
        const char* name;
        uint16_t cx, dx;
        bool carry;
    };
    // The default geometry gives 5 whole cylinders, numbered 0 to 4, and heads 0 to 254. In CX the
    // low six bits are the sector, which counts from 1, and the high byte is the low part of the
    // cylinder, so 0x0601 means cylinder 6, sector 1. The value 0x0040 sets a cylinder bit and
    // leaves the sector field at 0. DX holds the head in its high byte and the drive in its low
    // byte.
    const Case cases[] = {
        {"cylinder 0, head 0, sector 1", 0x0001, 0x0080, false},
        {"sector 0 does not exist", 0x0000, 0x0080, true},
        {"sector 64 does not exist", 0x0040 | 0x0000, 0x0080, true},
        {"head 255 of 255 heads", 0x0001, 0xFF80, true},
        {"cylinder 6 is past the end", 0x0601, 0x0080, true},
        {"drive 81h is not present", 0x0001, 0x0081, true},
    };
    for (const Case& c : cases) {
        Registers regs;
        // Function 02h in the high byte reads sectors, and the low byte asks for one.
        regs.ax = 0x0201;
        regs.cx = c.cx;
        regs.dx = c.dx;
        regs.es = 0x1000;
        LowMemory memory;
        host.bios.int13(regs, memory);
        EXPECT_EQ((regs.flags & CARRY_FLAG) != 0, c.carry) << c.name;
    }
}

/// A mapfile for disk 1 of 40 MiB that leaves out sector 100 alone.
void useMapLeavingOutSector100(EmulatedHost& host) {
    // Positions and sizes are in bytes: 0xC800 is 51200, or 100 x 512, and 0xCA00 is 101 x 512.
    // The last size makes the blocks end at 0x02800000, exactly 40 MiB, so a changed image size
    // needs a changed last line. The line before the blocks holds the current position and status
    // and is not a block itself.
    host.dir.write("disk.map",
                   "# Mapfile\n0x0 + 1\n"
                   "0x00000000 0x0000C800 +\n"  // sectors 0 to 99
                   "0x0000C800 0x00000200 -\n"  // sector 100
                   "0x0000CA00 0x027F3600 +\n");
    host.env.vars["SALVOR_MAP1"] = (host.dir.path() / "disk.map").string();
}

TEST(BiosEmulation, MapfileMakesExactlyItsSectorsUnreadable) {
    EmulatedHost host;
    // Sector 100 is stamped like its neighbours, so its data is present in the image and only the
    // mapfile can make the read fail.
    host.useDisk1(host.image("disk.img", 40 * MiB, {99, 100, 101}));
    useMapLeavingOutSector100(host);
    ASSERT_EQ(host.bios.prepareDisk(1), "");
    DiskInfo disk = host.measure();
    std::vector<uint8_t> buffer(512);
    for (int64_t s = 95; s < 106; ++s) EXPECT_EQ(host.readDirect(s, disk, buffer), s != 100) << "sector " << s;

    // Sectors 97 to 104 include the marked one. The reader must report failure for the run rather
    // than hand over a partly filled buffer as success.
    std::vector<uint8_t> run(8 * 512);
    EXPECT_FALSE(host.d.ctx.reader.readSectors(disk, 97, 8, run)) << "a request holding the sector fails whole";

    DiskReader& reader = host.d.ctx.reader;
    // The cache must confine the failure to sector 100 and still deliver 99 and 101, even where a
    // larger read around them fails.
    for (int32_t s = 96; s < 106; ++s) {
        EXPECT_EQ(reader.sectorCacheC.read(reader, buffer, s, disk), s != 100) << "cache C, sector " << s;
        if (s == 99 || s == 101) {
            EXPECT_EQ(stampOf(buffer), s) << "cache C, sector " << s;
        }
    }
}

/// count sectors by function 42h into the transfer buffer; empty when the call sets the carry.
std::vector<uint8_t> extendedRead(BiosDiskService& bios, uint8_t drive, uint64_t sector, int count) {
    LowMemory memory;
    std::span<uint8_t> packet = memory.at(PACKET_SEGMENT, PACKET_OFFSET, PACKET_SIZE);
    packet[PACKET_LENGTH] = PACKET_SIZE;
    packet[PACKET_COUNT] = uint8_t(count);
    writeLe16(packet, PACKET_BUFFER_OFFSET, TRANSFER_OFFSET);
    writeLe16(packet, PACKET_BUFFER_SEGMENT, TRANSFER_SEGMENT);
    // The packet holds a 64-bit sector number as two 32-bit halves; without the high one, sector
    // 2^32 would turn into sector 0.
    writeLe32(packet, PACKET_SECTOR_LOW, uint32_t(sector));
    writeLe32(packet, PACKET_SECTOR_HIGH, uint32_t(sector >> 32));
    Registers regs;
    // The function number belongs in AH, the drive in DL, and DS:SI points at the packet filled in
    // above.
    regs.ax = makeWord(BIOS_EXTENDED_READ, 0);
    regs.dx = drive;
    regs.ds = PACKET_SEGMENT;
    regs.si = PACKET_OFFSET;
    bios.int13(regs, memory);
    // An empty result stands for failure, and a count of 0 yields one whatever the carry says.
    if (regs.flags & CARRY_FLAG) return {};
    std::span<uint8_t> bytes = memory.at(TRANSFER_SEGMENT, TRANSFER_OFFSET, uint32_t(count) * 512);
    return {bytes.begin(), bytes.end()};
}

// Sectors handed over in place are there where the extended read of the same
// run succeeds, with its bytes: a run where that read left it held, which a
// long run read straight from the image is not.
TEST(BiosEmulation, SectorsInPlaceWhereTheExtendedReadSucceeds) {
    EmulatedHost host;
    host.env.vars["SALVOR_GEOMETRY1"] = "16,63";
    // The stamps mark both ends of the runs: 16 sectors from 101 end at 116, 127 sectors from 101
    // end at 227, and 16 sectors from 81904 end at 81919.
    host.useDisk1(host.image("disk.img", 40 * MiB, {0, 99, 101, 116, 227, 81647, 81904, 81919}));
    useMapLeavingOutSector100(host);
    ASSERT_EQ(host.bios.prepareDisk(1), "");
    struct Case {
        const char* name;
        uint8_t drive;
        uint64_t sector;
        int count;
        bool held;
        // Follows held unless a row says otherwise. Only the run of 127 sectors does: it can be
        // read, but it is not kept in memory afterwards.
        bool readable = held;  // by the extended read
    };
    // Some rows sit one step past a limit. 81904 + 16 is exactly 81920, while 81905 + 16 is one
    // too many. Sector 2^32 has a low half of 0, so cutting it to 32 bits would wrongly find the
    // first sector. Drives 80h to 87h are the eight possible ones, so 7Fh and 88h lie just
    // outside.
    const Case cases[] = {
        {"first sector", 0x80, 0, 1, true},
        {"beside the marked sector", 0x80, 99, 1, true},
        {"after the marked sector", 0x80, 101, 1, true},
        {"last sector of the geometry", 0x80, 81647, 1, true},
        {"last sector, in the partial cylinder", 0x80, 81919, 1, true},
        {"sector the mapfile marks", 0x80, 100, 1, false},
        {"the sector after the last", 0x80, 81920, 1, false},
        {"far beyond the end", 0x80, uint64_t(1) << 32, 1, false},
        {"drive without a disk", 0x81, 0, 1, false},
        {"drive below the first", 0x7F, 0, 1, false},
        {"drive beyond the eighth", 0x88, 0, 1, false},
        {"a run after the marked sector", 0x80, 101, 16, true},
        {"a run over the marked sector", 0x80, 90, 16, false},
        {"a run that ends at the disk's end", 0x80, 81904, 16, true},
        {"a run one sector past the end", 0x80, 81905, 16, false},
        {"the longest extended read", 0x80, 101, 127, false, true},
        {"one sector longer", 0x80, 101, 128, false},
        {"count 0", 0x80, 0, 0, false},
    };
    for (const Case& c : cases) {
        // This read has to come before sectorsInPlace, because a run is handed over only if an
        // earlier read left it in memory.
        const std::vector<uint8_t> expected = extendedRead(host.bios, c.drive, c.sector, c.count);
        EXPECT_EQ(!expected.empty(), c.readable) << c.name << ": the extended read";
        const uint8_t* held = host.bios.sectorsInPlace(c.drive, c.sector, c.count);
        ASSERT_EQ(held != nullptr, c.held) << c.name;
        if (held != nullptr) {
            EXPECT_EQ(std::vector<uint8_t>(held, held + size_t(c.count) * 512), expected) << c.name;
            // Comparing the low four bytes of the stamp is enough, since the sectors of the held
            // rows are far below 2^32.
            EXPECT_EQ(readLe32(held, 0), uint32_t(c.sector)) << c.name;
            EXPECT_EQ(readLe32(held + size_t(c.count - 1) * 512, 0), uint32_t(c.sector) + uint32_t(c.count - 1))
                << c.name << ": the run's last sector";
        }
    }
}

TEST(BiosEmulation, PrepareDiskRefusesBadSettings) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;  // $DIR stands for the temporary directory
        std::string message;
    };
    const Case cases[] = {
        {"good settings", {{"SALVOR_GEOMETRY1", "16,63"}, {"SALVOR_MAP1", "$DIR/good.map"}}, ""},
        {"heads 0", {{"SALVOR_GEOMETRY1", "0,63"}}, "Invalid SALVOR_GEOMETRY1."},
        {"one number", {{"SALVOR_GEOMETRY1", "16"}}, "Invalid SALVOR_GEOMETRY1."},
        {"a word", {{"SALVOR_GEOMETRY1", "big"}}, "Invalid SALVOR_GEOMETRY1."},
        {"missing mapfile", {{"SALVOR_MAP1", "$DIR/none.map"}}, "The file $DIR/none.map not found."},
        {"mapfile that is a directory", {{"SALVOR_MAP1", "$DIR"}}, "The file $DIR is not a regular file."},
        {"malformed mapfile", {{"SALVOR_MAP1", "$DIR/bad.map"}}, "Mapfile $DIR/bad.map line 3 not valid."},
    };
    for (const Case& c : cases) {
        EmulatedHost host;
        std::string dir = host.dir.path().string();
        // Takes the text by value, so the table row stays unchanged. The loop ends only if the
        // directory's own path does not contain $DIR.
        auto expand = [&](std::string text) {
            for (size_t at; (at = text.find("$DIR")) != std::string::npos;) text.replace(at, 4, dir);
            return text;
        };
        host.dir.write("good.map", "0 +\n0 0x100000 +\n");
        host.dir.write("bad.map", "# comment\n0 +\n0 0x100000\n");
        for (const auto& [name, value] : c.env) host.env.vars[name] = expand(value);
        host.useDisk1(host.image("disk.img", 40 * MiB));
        EXPECT_EQ(host.bios.prepareDisk(1), expand(c.message)) << c.name;
        // The second call must repeat the answer: a refusal is neither forgotten nor turned into
        // success once it has been reported.
        EXPECT_EQ(host.bios.prepareDisk(1), expand(c.message)) << c.name << ": asked again";
    }
}

TEST(BiosEmulation, DiskCheckNamesTheDiskOrWhyItIsMissing) {
    struct Case {
        const char* name;
        const char* image;  // below the temporary directory
        bool needsNonRoot;
        bool usable;
        std::string screen;  // $DIR stands for the temporary directory
    };
    const Case cases[] = {
        {"image", "disk.img", false, true, "Disk 1: $DIR/disk.img, 81920 sectors.\n"},
        {"missing image", "none.img", false, false,
         "Disk 1: $DIR/none.img: No such file or directory\nDisk not found.\n"},
        {"directory", "folder", false, false, "Disk 1: $DIR/folder: is a directory\nDisk not found.\n"},
        {"empty file", "empty.img", false, false, "Disk 1: $DIR/empty.img: is empty\nDisk not found.\n"},
        {"unreadable file", "locked.img", true, false,
         "Disk 1: $DIR/locked.img: Permission denied\nDisk not found.\n"},
    };
    for (const Case& c : cases) {
        if (c.needsNonRoot && geteuid() == 0) continue;  // root reads whatever the permissions say
        EmulatedHost host;
        std::string dir = host.dir.path().string();
        host.image("disk.img", 40 * MiB);
        host.image("empty.img", 0);
        host.image("locked.img", 40 * MiB);
        // The permissions go last, because image() has to open the file for writing first.
        fs::permissions(host.dir.path() / "locked.img", fs::perms::none);
        fs::create_directory(host.dir.path() / "folder");
        host.useDisk1(dir + "/" + c.image);
        ASSERT_EQ(host.bios.prepareDisk(1), "") << c.name << ": a missing disk is the disk check's to report";
        int16_t highest = 0;
        EXPECT_EQ(checkDisk(host.d.ctx.diskProbe(), DiskId::bios(1), highest), c.usable) << c.name;
        std::string screen = c.screen;
        for (size_t at; (at = screen.find("$DIR")) != std::string::npos;) screen.replace(at, 4, dir);
        // Compares the whole console, so an extra or repeated line fails the test as well.
        EXPECT_EQ(host.d.console.text, screen) << c.name;
    }
}

// Only disk 3 is set, and its drive number is 0x80 + 2 = 130. That number is reported whichever
// disk is asked about, present or not, and the gap at disks 1 and 2 does not end the search.
TEST(BiosEmulation, HighestDiskIsTheHighestThatResolves) {
    EmulatedHost host;
    host.env.vars["SALVOR_DISK3"] = host.image("third.img", 1 * MiB);
    struct Case {
        int index;
        bool usable;
    };
    for (Case c : {Case{3, true}, Case{1, false}, Case{2, false}, Case{4, false}}) {
        int16_t highest = 0;
        EXPECT_EQ(checkDisk(host.d.ctx.diskProbe(), DiskId::bios(c.index), highest), c.usable) << "disk " << c.index;
        EXPECT_EQ(highest, 130) << "disk " << c.index;
    }
    // The console has collected the text of all four checks by now, so the message is searched for
    // instead of compared.
    EXPECT_NE(host.d.console.text.find("Disk 1: SALVOR_DISK1 is not set and "), std::string::npos)
        << host.d.console.text;
}

}  // namespace
}  // namespace salvor

/*
 * Makes FAT test images by running mkfs.fat and mtools, and patches their bytes directly.
 * MkfsImage::create sizes the file, formats the partition, reads the resulting layout back from
 * the boot sector and then writes a partition table. The later methods compute their offsets from
 * that stored layout, so numbers() and the FAT entry methods still work after damage() has wiped
 * the boot sector, while mtools commands have to come before it. HostTree prepares files with
 * fixed times for copyIn, and ScratchDirectory gives a test a place that is removed afterwards.
 */
#include "support/MkfsImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/ChildProcess.h"

namespace salvor::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* MKFS = "/usr/sbin/mkfs.fat";
// Given to mkfs.fat so that the volume serial does not come from the clock and change with each
// run.
constexpr uint32_t INVARIANT_SERIAL = 0x1234ABCD;

// Boot sector offsets of the fields read back after mkfs.fat.
constexpr int BPB_SECTORS_PER_CLUSTER = 13, BPB_RESERVED = 14, BPB_FATS = 16, BPB_ROOT_ENTRIES = 17,
              BPB_TOTAL16 = 19, BPB_FAT_SIZE16 = 22, BPB_TOTAL32 = 32, BPB_FAT_SIZE32 = 36, BPB_ROOT_CLUSTER = 44;
// Counted from the start of the partition. create passes no backup option to mkfs.fat, so damage()
// relies on the tool's usual place.
constexpr int FAT32_BACKUP_BOOT_SECTOR = 6;

// Low byte first: the bytes CD AB read as 0xABCD.
uint32_t le16(const std::vector<uint8_t>& b, int at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& b, int at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::map<std::string, std::string> toolEnvironment() {
    // TZ makes mcopy store file times as UTC, the locale makes it read host names as UTF-8, and
    // MTOOLSRC keeps a user's own mtools settings out of the tests.
    return {{"MTOOLS_SKIP_CHECK", "1"}, {"TZ", "UTC"}, {"LC_ALL", "C.UTF-8"}, {"MTOOLSRC", "/dev/null"}};
}

bool runTool(const std::vector<std::string>& argv, std::string& error) {
    ChildOptions options;
    options.env = toolEnvironment();
    ChildResult result = runChild(argv, options);
    if (result.started && result.exitStatus == 0) return true;
    // Written on failure only, so a message from an earlier command stays in place after a later
    // success.
    error = argv[0] + " failed (" + std::to_string(result.exitStatus) + "): " + result.output;
    if (result.exitStatus == 127) error += " (the image tests need the packages dosfstools and mtools)";
    return false;
}

std::optional<FsLayout> readBootSector(const std::string& path, int64_t partitionStart) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b(512);
    in.seekg(partitionStart * IMAGE_SECTOR);
    if (!in.read(reinterpret_cast<char*>(b.data()), 512) || b[510] != 0x55 || b[511] != 0xAA) return std::nullopt;
    FsLayout layout;
    layout.partitionStart = partitionStart;
    layout.sectorsPerCluster = int32_t(b[BPB_SECTORS_PER_CLUSTER]);
    layout.reservedSectors = int32_t(le16(b, BPB_RESERVED));
    layout.rootEntries = int32_t(le16(b, BPB_ROOT_ENTRIES));
    uint32_t fat16Size = le16(b, BPB_FAT_SIZE16);
    // FAT32 leaves the 16-bit FAT size at zero and uses the 32-bit field. The total sector count
    // below is chosen the same way, by whether its 16-bit field is zero.
    layout.fat32 = fat16Size == 0;
    layout.fatSectors = int32_t(layout.fat32 ? le32(b, BPB_FAT_SIZE32) : fat16Size);
    layout.rootCluster = layout.fat32 ? le32(b, BPB_ROOT_CLUSTER) : 0;
    uint32_t total16 = le16(b, BPB_TOTAL16);
    layout.totalSectors = total16 != 0 ? total16 : le32(b, BPB_TOTAL32);
    // FsLayout and setFatEntry count on exactly two FATs, and clusterCount() divides by the
    // cluster size.
    if (b[BPB_FATS] != 2 || layout.sectorsPerCluster == 0) return std::nullopt;
    return layout;
}

// One primary partition entry, so that wiping the table is a real loss.
std::vector<uint8_t> masterBootRecord(const FsLayout& layout) {
    std::vector<uint8_t> mbr(512, 0);
    // The first of the four 16-byte partition entries.
    uint8_t* entry = mbr.data() + 446;
    entry[0] = 0x80;
    entry[1] = 0xFE, entry[2] = 0xFF, entry[3] = 0xFF;  // CHS fields: use the LBA values
    entry[4] = layout.fat32 ? 0x0C : 0x06;
    entry[5] = 0xFE, entry[6] = 0xFF, entry[7] = 0xFF;
    for (int i = 0; i < 4; ++i) {
        // Start and length are stored low byte first: a start of 63 becomes 3F 00 00 00.
        entry[8 + i] = uint8_t(uint64_t(layout.partitionStart) >> (8 * i));
        entry[12 + i] = uint8_t(uint64_t(layout.totalSectors) >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return mbr;
}

std::optional<int64_t> parseUtc(const std::string& when) {
    std::tm tm{};
    std::istringstream in(when);
    char dash1, dash2, colon1, colon2;
    in >> tm.tm_year >> dash1 >> tm.tm_mon >> dash2 >> tm.tm_mday >> tm.tm_hour >> colon1 >> tm.tm_min >> colon2 >> tm.tm_sec;
    if (!in || dash1 != '-' || dash2 != '-' || colon1 != ':' || colon2 != ':') return std::nullopt;
    // tm counts years from 1900 and months from 0, so "2021-03-04" becomes year 121, month 2.
    // timegm then reads the fields as UTC whatever the local time zone is.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return int64_t(::timegm(&tm));
}

bool setTime(const std::string& path, const std::string& when) {
    std::optional<int64_t> seconds = parseUtc(when);
    if (!seconds) return false;
    timespec times[2];
    times[0].tv_sec = time_t(*seconds);
    times[0].tv_nsec = 0;
    // The first element is the access time, the second the modification time that mcopy -m carries
    // over.
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace

std::vector<std::string> SearchNumbers::words() const {
    return {std::to_string(cylinder), std::to_string(head), std::to_string(sector),
            std::to_string(fatSize),  std::to_string(clusterKB), std::to_string(root)};
}

std::optional<MkfsImage> MkfsImage::create(const std::string& path, const MkfsRequest& request, std::string& error) {
    const DiskShape& disk = request.disk;
    // mkfs.fat with an offset claims one sector more than it was given.
    int64_t sectors = request.partitionSectors != 0 ? request.partitionSectors
                                                    : disk.totalSectors() - request.partitionStart - 2;
    if (!request.onExistingImage) {
        // Removing the old file first means that the resize below extends an empty one, so the
        // image starts as all zeros and stays sparse.
        fs::remove(path);
        { std::ofstream(path, std::ios::binary); }
        std::error_code ec;
        fs::resize_file(path, uint64_t(disk.totalSectors() * IMAGE_SECTOR), ec);
        if (ec) {
            error = "cannot size " + path + ": " + ec.message();
            return std::nullopt;
        }
    }
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08X", INVARIANT_SERIAL);
    // -a turns off mkfs.fat's alignment, which could otherwise enlarge the reserved area, and -f 2
    // gives the two FATs that readBootSector insists on.
    std::vector<std::string> mkfs = {MKFS, "-F", std::to_string(request.fatBits),
                                     "-s", std::to_string(request.sectorsPerCluster),
                                     "-a", "-f", "2", "-M", "0xF8", "-i", serial,
                                     "-g", std::to_string(disk.heads) + "/" + std::to_string(disk.sectorsPerTrack),
                                     "-h", std::to_string(request.partitionStart),
                                     "--offset=" + std::to_string(request.partitionStart)};
    if (request.fatBits == 16) mkfs.insert(mkfs.end(), {"-r", std::to_string(request.rootEntries)});
    // The size is given in blocks of 1024 bytes. One cylinder of 255 heads and 63 sectors has
    // 16065 sectors; with the partition at 63 that leaves 16065 - 63 - 2 = 16000 sectors, or 8000
    // blocks.
    mkfs.insert(mkfs.end(), {path, std::to_string(sectors / 2)});
    if (!runTool(mkfs, error)) return std::nullopt;
    std::optional<FsLayout> layout = readBootSector(path, request.partitionStart);
    if (!layout || layout->fat32 != (request.fatBits == 32)) {
        error = "mkfs.fat did not leave the expected boot sector";
        return std::nullopt;
    }
    MkfsImage image(path, disk, *layout);
    // Needs the layout read back above for its type, start and length. It fills sector 0, so the
    // partition has to begin after that.
    if (!image.write(0, masterBootRecord(*layout))) {
        error = "cannot write the partition table";
        return std::nullopt;
    }
    return image;
}

SearchNumbers MkfsImage::numbers() const {
    SearchNumbers n;
    const int64_t fat = layout_.fatStart();
    const int64_t perCylinder = int64_t(disk_.heads) * disk_.sectorsPerTrack;
    // Sectors count from 1, cylinders and heads from 0. With 255 heads, 63 sectors per track and
    // the FAT at sector 64, this gives cylinder 0, head 1, sector 2.
    n.cylinder = int32_t(fat / perCylinder);
    n.head = int32_t(fat % perCylinder / disk_.sectorsPerTrack);
    n.sector = int32_t(fat % disk_.sectorsPerTrack + 1);
    n.fatSize = layout_.fatSectors;
    n.clusterKB = layout_.bytesPerCluster() / 1024;
    n.root = layout_.fat32 ? int32_t(layout_.rootCluster) : layout_.rootEntries;
    return n;
}

bool MkfsImage::mtools(const std::vector<std::string>& command) {
    if (command.empty()) return false;
    // The offset after @@ is in bytes: a partition at sector 63 gives @@32256.
    std::vector<std::string> argv = {command[0], "-i", path_ + "@@" + std::to_string(layout_.partitionStart * IMAGE_SECTOR)};
    argv.insert(argv.end(), command.begin() + 1, command.end());
    return runTool(argv, error_);
}

bool MkfsImage::copyIn(const std::string& hostPath, const std::string& target) {
    // -Q makes mcopy stop at the first file that fails.
    return mtools({"mcopy", "-s", "-m", "-Q", hostPath, target});
}

std::vector<uint8_t> MkfsImage::read(int64_t offset, int64_t length) const {
    // The buffer starts as zeros, so whatever cannot be read, such as bytes past the end of the
    // file, comes back as zero without an error.
    std::vector<uint8_t> bytes(size_t(length), 0);
    std::ifstream in(path_, std::ios::binary);
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(bytes.data()), length);
    return bytes;
}

bool MkfsImage::write(int64_t offset, std::span<const uint8_t> bytes) {
    // Opening for both input and output keeps the existing content; output alone would truncate
    // the image. The file must already exist.
    std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushed before the state is tested, so that an error in writing the buffered bytes is
    // reported too.
    return bool(out.flush());
}

uint32_t MkfsImage::fatEntry(uint32_t cluster) const {
    const int width = layout_.fat32 ? 4 : 2;
    // Reads the first FAT copy only and returns the entry as stored, with the top four bits of a
    // FAT32 entry included. Cluster 5 lies at byte 10 of a FAT16 table and at byte 20 of a FAT32
    // one.
    std::vector<uint8_t> b = read(layout_.fatStart() * IMAGE_SECTOR + int64_t(cluster) * width, width);
    return layout_.fat32 ? le32(b, 0) : le16(b, 0);
}

bool MkfsImage::setFatEntry(uint32_t cluster, uint32_t value) {
    const int width = layout_.fat32 ? 4 : 2;
    std::vector<uint8_t> b(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) b[size_t(i)] = uint8_t(value >> (8 * i));
    for (int copy = 0; copy < 2; ++copy) {
        // The second copy follows directly after the first, fatSectors further on.
        int64_t at = (layout_.fatStart() + int64_t(copy) * layout_.fatSectors) * IMAGE_SECTOR + int64_t(cluster) * width;
        if (!write(at, b)) return false;
    }
    return true;
}

bool MkfsImage::damage() {
    const std::vector<uint8_t> zeros(512, 0);
    bool ok = write(0, zeros) && write(layout_.partitionStart * IMAGE_SECTOR, zeros);
    if (layout_.fat32) ok = ok && write((layout_.partitionStart + FAT32_BACKUP_BOOT_SECTOR) * IMAGE_SECTOR, zeros);
    return ok;
}

// This form of create_directories throws on failure, whereas the methods below return false.
HostTree::HostTree(std::string root) : root_(std::move(root)) { fs::create_directories(root_); }

bool HostTree::directory(const std::string& relative, const std::string& when) {
    std::error_code ec;
    fs::create_directories(pathOf(relative), ec);
    // Parents that had to be created keep the current time; only the named directory gets the
    // given one.
    return !ec && setTime(pathOf(relative), when);
}

bool HostTree::file(const std::string& relative, const std::string& content, const std::string& when) {
    {
        // The inner block closes the file before its time is set, since a write on closing would
        // change the time again.
        std::ofstream out(pathOf(relative), std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
        if (!out) return false;
    }
    return setTime(pathOf(relative), when);
}

bool HostTree::touch(const std::string& relative, const std::string& when) { return setTime(pathOf(relative), when); }

ScratchDirectory::ScratchDirectory(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy. If
    // it fails, path_ stays empty and the destructor removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    // An empty file inserts nothing and sets the fail bit on all, but str() still gives an empty
    // string, which differs from the nullopt for a file that cannot be opened.
    all << in.rdbuf();
    return all.str();
}

}  // namespace salvor::test

#pragma once
// The host services the program uses, each behind a small interface. Only the
// implementations in this folder call the operating system; everything above
// takes these interfaces, so tests can substitute image files, temporary
// directories and emulated hardware.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace salvor {

class DdrescueMap;

// ---------------------------------------------------------------- environment
class Environment {
public:
    virtual ~Environment() = default;
    /// The value of a variable, or nothing when it is not set.
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

// -------------------------------------------------------------------- console
/// Standard output. Takes UTF-8 text with "\n" line ends.
class Console {
public:
    virtual ~Console() = default;
    virtual void write(std::string_view utf8) = 0;
    virtual void flush() = 0;
    /// True when standard output is a terminal, where a line can be rewritten
    /// in place; a file or a pipe keeps every text written.
    virtual bool isTerminal() const { return false; }
};

// ---------------------------------------------------------------------- clock
/// A monotonic clock: for pacing what the screen shows while a long pass
/// runs, and for waits on hardware that must give up in the end.
class Clock {
public:
    virtual ~Clock() = default;
    /// Milliseconds since a fixed moment; never goes back.
    virtual int64_t milliseconds() = 0;
};

// ----------------------------------------------------------------- processors
/// The processors this process may run on: fewer than the machine has where
/// `taskset` or a cgroup's cpuset narrows them. Threads that work beside each
/// other are sized by it.
class Processors {
public:
    virtual ~Processors() = default;
    /// At least 1.
    virtual int usable() = 0;
};

// ---------------------------------------------------------- files and folders
/// A file opened for reading. Paths given to FileSystem are host paths (UTF-8,
/// "/" separators); the conversion from code-page names happens above.
class InputFile {
public:
    virtual ~InputFile() = default;
    /// Reads up to out.size() bytes at the current position; returns the count
    /// read, 0 at the end, -1 on an error.
    virtual int64_t read(std::span<uint8_t> out) = 0;
    /// Reads exactly out.size() bytes at offset; false on an error or short read.
    virtual bool readAt(int64_t offset, std::span<uint8_t> out) = 0;
    virtual int64_t size() const = 0;
};

/// Why a write, sync or close of a file failed, as far as a user can act on it.
enum class WriteFailure { none, noSpace, tooLarge, permissionDenied, other };

/// A file opened for writing at its end.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    /// False when not every byte was written.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    /// Hands everything written so far to the host, without waiting for the
    /// disk; false when that fails. Stand-ins that keep nothing back have
    /// nothing to hand over.
    virtual bool flush() { return true; }
    /// Asks the host to begin writing what it was handed to the disk, without
    /// waiting, so that the next fsync waits for less. A hint: nothing fails.
    virtual void startWriteBack() {}
    /// Flush and fsync; false when either fails.
    virtual bool sync() = 0;
    /// Closes the file; false when the close reports an error. Idempotent.
    virtual bool close() = 0;
    /// Why the first failed write, sync or close failed, for the message
    /// after it (none before any failed); stand-ins that cannot tell say other.
    virtual WriteFailure failure() const { return WriteFailure::other; }
};

/// What a name is. Only a DirectoryHandle, which never follows a symbolic
/// link, answers link; a path look-up follows it to what it names.
enum class EntryKind { missing, file, directory, link, other };

/// A file to be made, or why none was.
struct NewFile {
    std::unique_ptr<OutputFile> file;  // null when it could not be made
    bool nameTaken = false;            // something held the name already, in some case
};

/// What a rename that must never replace anything came to.
enum class RenameResult {
    renamed,
    nameTaken,  // something holds the new name already, in some case: nothing changed
    refused,    // the file system cannot rename without replacing
    failed,
};

/// A directory held open, so that what is made below it stays below it.
/// Names are single components, looked up exactly first and else ignoring
/// ASCII case, as FileSystem does. A symbolic link is never followed: it is
/// neither entered as a directory nor opened as a file, and a name it holds
/// is taken.
class DirectoryHandle {
public:
    virtual ~DirectoryHandle() = default;
    /// The name as it stands in the directory; nothing when it is absent.
    virtual std::optional<std::string> find(const std::string& name) const = 0;
    virtual EntryKind kind(const std::string& name) const = 0;
    /// What the name leads to, a link followed: for telling what a directory
    /// holds, never for going through it.
    virtual EntryKind followedKind(const std::string& name) const = 0;
    /// Names in it (without "." and ".."), sorted by bytes; nothing on an error.
    virtual std::optional<std::vector<std::string>> list() const = 0;
    /// A directory below this one; null when the name is missing, is not a
    /// directory or cannot be opened.
    virtual std::unique_ptr<DirectoryHandle> openDirectory(const std::string& name) const = 0;
    /// False when the name is taken or the directory cannot be made.
    virtual bool makeDirectory(const std::string& name) = 0;
    virtual NewFile createNew(const std::string& name) = 0;
    /// A new file under a name of the program's own that no other name meets
    /// in any case: only the exact name is tested, by the making itself,
    /// which spares the look-up of every name in the directory.
    virtual NewFile createOwn(const std::string& name) = 0;
    virtual bool remove(const std::string& name) = 0;
    /// Sets a file's modification time (seconds since the epoch).
    virtual bool setModificationTime(const std::string& name, int64_t seconds) = 0;
    /// Gives a file its new name, never replacing another file: with the
    /// file system's no-replace rename, else by a second link and the removal
    /// of the first.
    virtual RenameResult renameNoReplace(const std::string& from, const std::string& to) = 0;
    /// Marks the directory as one this process writes in, for as long as the
    /// handle lives, and tells whether no other process marks it so (true):
    /// then this process has it alone until share(). A host that cannot mark
    /// directories answers true.
    virtual bool takeAlone() = 0;
    /// Lets other processes write in it too, still marking it as in use.
    virtual void share() = 0;
    /// Writes out everything written to the file system holding it (syncfs).
    virtual bool syncFileSystem() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    /// What the path names. Look-ups are case-insensitive for ASCII letters
    /// when no exact match exists, as on DOS.
    virtual EntryKind kind(const std::string& path) const = 0;
    /// The path with each existing component replaced by the name found on
    /// disk (exact match first, else a case-insensitive one).
    virtual std::string resolve(const std::string& path) const = 0;
    virtual std::unique_ptr<InputFile> openRead(const std::string& path) = 0;
    /// Creates a new file; fails (nullptr) when the name exists.
    virtual std::unique_ptr<OutputFile> createNew(const std::string& path) = 0;
    /// Opens an existing file for appending; nullptr when that fails.
    virtual std::unique_ptr<OutputFile> openAppend(const std::string& path) = 0;
    /// Names in a directory (without "." and ".."), or nothing on an error.
    virtual std::optional<std::vector<std::string>> list(const std::string& path) const = 0;
    /// The absolute current directory, or nothing on an error.
    virtual std::optional<std::string> currentDirectory() const = 0;
    /// The mount point of the file system holding the current directory: the
    /// host's "root of the current drive".
    virtual std::optional<std::string> currentMountPoint() const = 0;
    /// The directory a path names, held open; links on the way are followed,
    /// as the user may have started the program behind one. Null when it
    /// cannot be opened; stand-ins without directories have none.
    virtual std::unique_ptr<DirectoryHandle> openDirectory(const std::string& path) {
        (void)path;
        return nullptr;
    }
};

// ---------------------------------------------------------------- block device
/// A disk as the host sees it: a regular file or a block device, read-only.
class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    /// False on an error or a short read.
    virtual bool readAt(int64_t offset, std::span<uint8_t> out) = 0;
    virtual int64_t size() const = 0;
    virtual bool isRegularFile() const = 0;
    /// Whether readAt may run on two threads at once.
    virtual bool allowsConcurrentReads() const { return false; }
};

/// Which part of a disk a read serves: the FAT area is asked for again and
/// again all over, the data area mostly once and in order.
enum class DiskArea { data, table };

/// Of a head that the read-ahead of heads has just read whole: whether the
/// rest of its stride is what the caller reads next (a directory's head is
/// followed by its listing). Called on the read-ahead's thread, so it must be
/// a pure function of the bytes.
using FollowUpRule = std::function<bool(std::span<const uint8_t> head)>;

/// Outcome of resolving a host disk: a device, or the reason it is absent.
struct HostDiskOpen {
    std::unique_ptr<BlockDevice> device;  // null when the disk is not present
    std::string path;                     // empty when nothing names the disk
    std::string reason;                   // why it is not present
};

/// BIOS disk n (1 to 8) on the host: SALVOR_DISK<n>, else the n-th whole disk
/// under /sys/block.
class HostDisks {
public:
    virtual ~HostDisks() = default;
    virtual HostDiskOpen open(int n) = 0;
    /// The host path that names disk n, without opening it; empty when nothing
    /// names the disk.
    virtual std::string pathOf(int n) = 0;
};

// -------------------------------------------------------------- current drive
/// A device number, major:minor.
struct DeviceNumber {
    uint32_t major = 0;
    uint32_t minor = 0;
    bool operator==(const DeviceNumber&) const = default;
};

/// The file system that holds the current directory.
struct DriveVolume {
    DeviceNumber device;
    bool fat = false;
    uint32_t serial = 0;  // the FAT volume serial; 0 when not FAT or its device cannot be read
};

/// The drive the program runs from and writes into: DOS's current drive, and
/// what the host knows beyond it about where that drive lies.
class CurrentDriveService {
public:
    virtual ~CurrentDriveService() = default;
    /// 0 A:, 1 B:, 2 C:, ...
    virtual uint16_t number() = 0;
    /// Nothing when the current directory cannot be examined.
    virtual std::optional<DriveVolume> volume() = 0;
    /// True when that file system lies, in whole or in part, on the sectors
    /// first to last of BIOS disk n (1 to 8).
    virtual bool overlapsDisk(int n, int64_t firstSector, int64_t lastSector) = 0;
};

// ------------------------------------------------------------ real-mode calls
/// One register set for a generic interrupt call.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0, ds = 0, es = 0;
};
constexpr uint16_t CARRY_FLAG = 0x0001;

inline uint8_t highByte(uint16_t word) { return uint8_t(word >> 8); }
inline uint8_t lowByte(uint16_t word) { return uint8_t(word & 0xFF); }
inline uint16_t makeWord(uint8_t high, uint8_t low) { return uint16_t(high << 8 | low); }

/// The memory below 1 MB that real-mode calls address through segment:offset.
/// Only the part the program uses for its buffers exists.
class LowMemory {
public:
    // 192 KiB: packets, results, the cache blocks, 64 KiB of transfer buffer and
    // the block of a whole-disk pass
    static constexpr uint32_t SIZE = 0x30000;
    // Page-aligned, as real memory is: a block the host copies in lands on
    // whole cache lines, which makes the copy markedly faster.
    static constexpr std::align_val_t ALIGNMENT{4096};

    LowMemory() : bytes_(static_cast<uint8_t*>(::operator new(SIZE, ALIGNMENT))) { std::memset(bytes_.get(), 0, SIZE); }
    /// The bytes at seg:off, or an empty span when they lie outside.
    std::span<uint8_t> at(uint16_t segment, uint16_t offset, uint32_t length) {
        uint32_t linear = uint32_t(segment) * 16 + offset;
        if (linear > SIZE || length > SIZE - linear) return {};
        return std::span<uint8_t>(bytes_.get() + linear, length);
    }
private:
    struct Release {
        void operator()(uint8_t* bytes) const { ::operator delete(bytes, ALIGNMENT); }
    };
    std::unique_ptr<uint8_t, Release> bytes_;
};

/// Sectors evenly spaced (the heads of a run of clusters) that the host holds
/// in place: count of them, the first one's bytes; the others follow at the
/// stride asked for. None (count 0) where the host holds no such run.
struct HeldStride {
    const uint8_t* first = nullptr;
    int count = 0;
};

/// Interrupt 13h, the BIOS disk services.
class BiosDiskService {
public:
    virtual ~BiosDiskService() = default;
    virtual void int13(Registers& regs, LowMemory& memory) = 0;
    /// The area that the following reads serve: a hint for what the host
    /// keeps of a disk image, never a change of what a read gives.
    virtual void noteArea(DiskArea area) { (void)area; }
    /// Which heads read ahead are followed by the rest of their cluster; an
    /// empty rule for none. A hint like the area, never a change of what a read gives.
    virtual void noteHeadFollowUp(FollowUpRule rule) { (void)rule; }
    /// count data sectors from LBA first of drive, as an extended read (42h)
    /// gives them, handed over where the host holds them instead of copied
    /// into low memory: valid until the next read of the drive. Null when the
    /// read fails or the host keeps no such bytes; the caller then reads as usual.
    virtual const uint8_t* sectorsInPlace(uint8_t drive, uint64_t first, int count) {
        (void)drive;
        (void)first;
        (void)count;
        return nullptr;
    }
    /// Of the count one-sector reads sectorsInPlace(drive, first + k × stride,
    /// 1), the leading ones that the host holds in place in one block, found
    /// without a read or any change: the caller looks at them one by one and
    /// then says with takeStride() how many it took, which leaves the host as
    /// those reads would have. Any other read in between spoils the run.
    virtual HeldStride heldStride(uint8_t drive, uint64_t first, int64_t stride, int count) {
        (void)drive;
        (void)first;
        (void)stride;
        (void)count;
        return {};
    }
    virtual void takeStride(uint8_t drive, uint64_t first, int64_t stride, int count) {
        (void)drive;
        (void)first;
        (void)stride;
        (void)count;
    }
    /// The screen line about BIOS disk n (1 to 8): "Disk n: path, total
    /// sectors." when present, else "Disk n: path: reason".
    virtual std::string describeDisk(int n) = 0;
    /// Opens disk n and reads what belongs to it (geometry setting, mapfile)
    /// before any log file is written. Empty when all is well, else the
    /// message that ends the run.
    virtual std::string prepareDisk(int n) = 0;
    /// The mapfile prepareDisk read for disk n, or null. Valid while the
    /// service lives.
    virtual const DdrescueMap* mapfile(int n) {
        (void)n;
        return nullptr;
    }
};

// --------------------------------------------------------------- stop signals
/// SIGINT and SIGTERM (Ctrl-C, kill) while a run can end in order: once
/// caught, either only raises a flag that the run polls where it polls Esc,
/// so the run ends through its normal end. A second one ends the program at
/// once, as it would without them being caught.
class StopSignals {
public:
    virtual ~StopSignals() = default;
    /// From now on, until release(), the signals are caught; the flag is
    /// lowered, unless they were caught already.
    virtual void catchSignals() = 0;
    /// What they did before catchSignals, they do again.
    virtual void release() = 0;
    /// True once one came while caught.
    virtual bool stopRequested() const = 0;
};

// --------------------------------------------------------------- keyboard, ports
class Keyboard {
public:
    virtual ~Keyboard() = default;
    /// A waiting key (0 when none); never blocks.
    virtual int poll() = 0;
};

/// Processor I/O ports and PCI configuration bytes, for direct IDE access.
class PortIo {
public:
    virtual ~PortIo() = default;
    /// False when the ports cannot be had on this host; the ports must not be
    /// used then.
    virtual bool acquire() = 0;
    virtual uint8_t inByte(uint16_t port) = 0;
    virtual uint16_t inWord(uint16_t port) = 0;
    virtual void outByte(uint16_t port, uint8_t value) = 0;
    virtual void outWord(uint16_t port, uint16_t value) = 0;
    /// Repeated 16-bit input: out.size() / 2 words from the one port, each
    /// stored low byte first, as the processor's string input stores them.
    virtual void inWords(uint16_t port, std::span<uint8_t> out) = 0;
    /// Configuration byte reg (0 to 63) of function 0 of PCI device (0 to 31)
    /// on bus 0; FFh when no device answers.
    virtual uint8_t pciConfigByte(int device, int reg) = 0;
};

/// The services of one program start, bundled.
struct Host {
    Environment& env;
    Console& console;
    FileSystem& files;
    BiosDiskService& bios;
    Keyboard& keyboard;
    PortIo& ports;
    CurrentDriveService& drive;
    Clock& clock;
    StopSignals& stops;
};

}  // namespace salvor

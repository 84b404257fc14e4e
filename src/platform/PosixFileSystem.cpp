/*
 * Turns paths into kinds, listings and open files by first rewriting the path to the spelling
 * found on disk, one component at a time, and handing the result to the POSIX calls. Creation
 * differs: only the parent is rewritten, and the last name keeps the spelling given. No state is
 * kept between calls, so each look-up goes to the disk afresh and its answer can be outdated by
 * the next call. Failures come back as null, an empty optional or a plain value, without the errno
 * behind them. A descriptor that passes its checks belongs to the file object returned.
 */
#include "platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/AsciiCaseMatch.h"
#include "platform/DirectoryNames.h"
#include "platform/PosixDirectory.h"
#include "platform/PosixOutputFile.h"

namespace salvor {

namespace {

// getcwd grows its buffer up to this; a deeper directory counts as unreadable.
constexpr size_t MAX_PATH_BYTES = 1 << 20;

// An empty directory means the current one, so the name stays relative instead of turning into
// "/name".
std::string joinPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// lstat looks at the entry itself, so a symbolic link counts as existing even when its target is
// gone.
bool entryExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

/// Every name of a directory except "." and "..", in directory order.
std::optional<std::vector<std::string>> readDirectory(const std::string& directory) {
    return readDirectoryNames(::opendir(directory.empty() ? "." : directory.c_str()));
}

std::optional<std::string> findIgnoringCase(const std::string& directory, const std::string& name) {
    // An unreadable directory gives nothing, just like one without a match; callers cannot tell
    // the two apart.
    std::optional<std::vector<std::string>> names = readDirectory(directory);
    if (!names) return std::nullopt;
    return matchIgnoringCase(*names, name);
}

/// The name as found in the directory: exact first, else ignoring case.
std::optional<std::string> findEntry(const std::string& directory, const std::string& name) {
    if (entryExists(joinPath(directory, name))) return name;
    return findIgnoringCase(directory, name);
}

struct SplitPath {
    std::string parent;  // empty for the current directory
    std::string name;
};

// "a/b" splits into "a" and "b", "/b" into "/" and "b", and "a/" into "a" and an empty name, which
// createNew refuses.
SplitPath splitLast(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Owns the descriptor and closes it once, which is why copying is deleted.
class PosixInputFile : public InputFile {
public:
    explicit PosixInputFile(int fd) : fd_(fd) {}
    ~PosixInputFile() override { ::close(fd_); }
    PosixInputFile(const PosixInputFile&) = delete;
    PosixInputFile& operator=(const PosixInputFile&) = delete;

    // May return fewer bytes than asked for; 0 is the end of the file and -1 an error. A call
    // interrupted by a signal is repeated.
    int64_t read(std::span<uint8_t> out) override {
        for (;;) {
            ssize_t got = ::read(fd_, out.data(), out.size());
            if (got >= 0) return got;
            if (errno != EINTR) return -1;
        }
    }

    // All or nothing in its result, but not in the buffer: 4 bytes asked at offset 8 of a 10-byte
    // file store 2, then pread returns 0 and the answer is false. pread leaves the position that
    // read() advances where it was.
    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        size_t done = 0;
        while (done < out.size()) {
            ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset) + done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    int64_t size() const override {
        struct stat info {};
        return ::fstat(fd_, &info) == 0 ? info.st_size : 0;
    }

private:
    int fd_;
};

}  // namespace

EntryKind PosixFileSystem::kind(const std::string& path) const {
    std::string found = resolve(path);
    struct stat info {};
    // stat follows links, so a dangling one fails here though its name is taken; it is reported as
    // other, not missing.
    if (::stat(found.c_str(), &info) != 0) return entryExists(found) ? EntryKind::other : EntryKind::missing;
    if (S_ISREG(info.st_mode)) return EntryKind::file;
    if (S_ISDIR(info.st_mode)) return EntryKind::directory;
    return EntryKind::other;
}

// Components after the first missing one cannot exist and stay as given.
std::string PosixFileSystem::resolve(const std::string& path) const {
    std::string result = (!path.empty() && path.front() == '/') ? "/" : "";
    bool missing = false;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = std::min(path.find('/', at), path.size());
        std::string component = path.substr(at, slash - at);
        at = slash + 1;
        // Skips the empty pieces from doubled, leading and trailing slashes.
        if (component.empty()) continue;
        // With "data" on disk holding "SALV.TXT", "Data//salv.txt" becomes "data/SALV.TXT". "."
        // and ".." are copied without a look-up.
        if (!missing && component != "." && component != "..") {
            std::optional<std::string> found = findEntry(result, component);
            if (found) {
                component = *found;
            } else {
                missing = true;
            }
        }
        result = joinPath(result, component);
    }
    return result;
}

std::unique_ptr<InputFile> PosixFileSystem::openRead(const std::string& path) {
    // Non-blocking, so a FIFO under the name cannot hang the open; only a
    // regular file is accepted.
    int fd = ::open(resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info {};
    // Checked on the descriptor, not the path, so the answer holds for the very file that was
    // opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixInputFile>(fd);
}

std::unique_ptr<OutputFile> PosixFileSystem::createNew(const std::string& path) {
    SplitPath split = splitLast(path);
    std::string parent = resolve(split.parent);
    // The look-up catches names differing in case, which O_EXCL cannot see; O_EXCL in turn refuses
    // an exact name that appears after the look-up.
    if (split.name.empty() || findEntry(parent, split.name)) return nullptr;
    int fd = ::open(joinPath(parent, split.name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return makePosixOutputFile(fd);
}

std::unique_ptr<OutputFile> PosixFileSystem::openAppend(const std::string& path) {
    // Tested before the open, since opening a FIFO for writing would block until it has a reader.
    // Without O_CREAT a missing file is never made.
    if (kind(path) != EntryKind::file) return nullptr;
    int fd = ::open(resolve(path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return makePosixOutputFile(fd);
}

std::optional<std::vector<std::string>> PosixFileSystem::list(const std::string& path) const {
    std::optional<std::vector<std::string>> names = readDirectory(resolve(path));
    if (names) std::sort(names->begin(), names->end());
    return names;
}

std::optional<std::string> PosixFileSystem::currentDirectory() const {
    std::string buffer(4096, '\0');
    while (buffer.size() <= MAX_PATH_BYTES) {
        // The buffer doubles from 4096 bytes while getcwd reports ERANGE; the copy through c_str()
        // drops the unused zero bytes behind the path.
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.c_str());
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    return std::nullopt;
}

std::optional<std::string> PosixFileSystem::currentMountPoint() const {
    std::optional<std::string> current = currentDirectory();
    if (!current) return std::nullopt;
    return mountPointOf(*current);
}

std::unique_ptr<DirectoryHandle> PosixFileSystem::openDirectory(const std::string& path) {
    return PosixDirectory::open(path.empty() ? path : resolve(path));
}

// Each step climbs one component, so the walk ends after as many steps as the
// path has slashes.
std::optional<std::string> mountPointOf(const std::string& absolutePath) {
    std::string current = absolutePath;
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    // Only an absolute path can climb to "/", where the loop below ends.
    if (current.empty() || current.front() != '/') return std::nullopt;
    struct stat info {};
    if (::stat(current.c_str(), &info) != 0) return std::nullopt;
    const dev_t device = info.st_dev;
    while (current != "/") {
        std::string parent = splitLast(current).parent;
        struct stat parentInfo {};
        // If "/mnt/usb/a" and "/mnt/usb" share a device and "/mnt" is on another, the climb stops
        // with "/mnt/usb". A parent that cannot be examined also ends it, keeping the last
        // directory reached.
        if (::stat(parent.c_str(), &parentInfo) != 0 || parentInfo.st_dev != device) break;
        current = parent;
    }
    return current;
}

}  // namespace salvor

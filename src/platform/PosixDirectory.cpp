#include "platform/PosixDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/AsciiCaseMatch.h"
#include "platform/DirectoryNames.h"
#include "platform/PosixOutputFile.h"

namespace salvor {

namespace {

constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/// One component that stays in the directory: a "/" or a dot name would
/// reach past it, whatever the caller checked before.
bool singleName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

EntryKind kindOf(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return EntryKind::link;
    if (S_ISREG(info.st_mode)) return EntryKind::file;
    if (S_ISDIR(info.st_mode)) return EntryKind::directory;
    return EntryKind::other;
}

}  // namespace

std::unique_ptr<PosixDirectory> PosixDirectory::open(const std::string& path) {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixDirectory>(fd);
}

PosixDirectory::~PosixDirectory() { ::close(fd_); }

std::optional<std::string> PosixDirectory::find(const std::string& name) const {
    if (!singleName(name)) return std::nullopt;
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
    std::optional<std::vector<std::string>> names = readNames();
    if (!names) return std::nullopt;
    return matchIgnoringCase(*names, name);
}

EntryKind PosixDirectory::kind(const std::string& name) const {
    std::optional<std::string> found = find(name);
    struct stat info {};
    if (!found || ::fstatat(fd_, found->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::missing;
    return kindOf(info);
}

// A link that leads nowhere is something, as a path look-up sees it too.
EntryKind PosixDirectory::followedKind(const std::string& name) const {
    std::optional<std::string> found = find(name);
    if (!found) return EntryKind::missing;
    struct stat info {};
    if (::fstatat(fd_, found->c_str(), &info, 0) != 0) return EntryKind::other;
    return kindOf(info);
}

std::optional<std::vector<std::string>> PosixDirectory::list() const {
    std::optional<std::vector<std::string>> names = readNames();
    if (names) std::sort(names->begin(), names->end());
    return names;
}

// The listing reads a descriptor of its own, so the held one keeps its
// position and stays open when the listing's is closed. In directory order:
// a look-up of one name has no use for the sorting.
std::optional<std::vector<std::string>> PosixDirectory::readNames() const {
    int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    return readDirectoryNames(dir);
}

std::unique_ptr<DirectoryHandle> PosixDirectory::openDirectory(const std::string& name) const {
    std::optional<std::string> found = find(name);
    if (!found) return nullptr;
    int fd = ::openat(fd_, found->c_str(), DIRECTORY_FLAGS);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixDirectory>(fd);
}

bool PosixDirectory::makeDirectory(const std::string& name) {
    if (!singleName(name) || find(name)) return false;
    return ::mkdirat(fd_, name.c_str(), 0777) == 0;
}

NewFile PosixDirectory::createNew(const std::string& name) {
    if (!singleName(name)) return {};
    if (find(name)) return {nullptr, true};
    return createOwn(name);
}

NewFile PosixDirectory::createOwn(const std::string& name) {
    if (!singleName(name)) return {};
    int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return {nullptr, errno == EEXIST};
    return {makePosixOutputFile(fd), false};
}

bool PosixDirectory::remove(const std::string& name) {
    std::optional<std::string> found = find(name);
    return found && ::unlinkat(fd_, found->c_str(), 0) == 0;
}

bool PosixDirectory::setModificationTime(const std::string& name, int64_t seconds) {
    std::optional<std::string> found = find(name);
    if (!found) return false;
    struct timespec times[2] = {};
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_sec = static_cast<time_t>(seconds);
    return ::utimensat(fd_, found->c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Some file systems (some FUSE ones) refuse the flag (EINVAL, ENOSYS on old
// kernels); a second link fails just as safely on an existing name. Where
// links are refused too, there is no rename that cannot replace.
RenameResult PosixDirectory::renameNoReplace(const std::string& from, const std::string& to) {
    if (!singleName(from) || !singleName(to)) return RenameResult::failed;
    if (find(to)) return RenameResult::nameTaken;
    if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return RenameResult::renamed;
    if (errno == EEXIST) return RenameResult::nameTaken;
    if (errno != EINVAL && errno != ENOSYS) return RenameResult::failed;
    if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) == 0) {
        // A first name that stays is a leftover of the temporary pattern,
        // removed by the next run; the file has its name either way.
        ::unlinkat(fd_, from.c_str(), 0);
        return RenameResult::renamed;
    }
    if (errno == EEXIST) return RenameResult::nameTaken;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL || errno == EMLINK) {
        return RenameResult::refused;
    }
    return RenameResult::failed;
}

// A lock that cannot be had for another reason than another holder (a file
// system without locks) tells nothing: the directory counts as this run's alone.
bool PosixDirectory::takeAlone() {
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        share();
        return false;
    }
}

void PosixDirectory::share() {
    while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
    }
}

bool PosixDirectory::syncFileSystem() { return ::syncfs(fd_) == 0; }

}  // namespace salvor

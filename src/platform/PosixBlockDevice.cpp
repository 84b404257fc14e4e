#include "platform/PosixBlockDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/SectorSize.h"

namespace salvor {

namespace {


/// The size of an open regular file or block device; -1 when it cannot be had.
int64_t sizeOf(int fd, const struct stat& info) {
    if (S_ISREG(info.st_mode)) return int64_t(info.st_size);
    off_t end = ::lseek(fd, 0, SEEK_END);
    return end < 0 ? -1 : int64_t(end);
}

bool clearNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

std::unique_ptr<PosixBlockDevice> PosixBlockDevice::open(const std::string& path, std::string& reason) {
    // Non-blocking, so that a FIFO named by mistake cannot hang the open
    // waiting for a writer; it is refused below like any other non-disk.
    // The access time of an examined disk stays as it was, where the host
    // lets the owner ask for that; and a read then costs less.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    bool regular = S_ISREG(info.st_mode);
    int64_t size = -1;
    if (S_ISDIR(info.st_mode)) {
        reason = "is a directory";
    } else if (!regular && !S_ISBLK(info.st_mode)) {
        reason = "is neither a file nor a block device";
    } else if ((size = sizeOf(fd, info)) < 0) {
        reason = std::strerror(errno);
    } else if (size == 0) {
        reason = "is empty";
    } else if (size < int64_t(SECTOR_SIZE)) {
        reason = "is smaller than one sector";
    } else if (!clearNonBlocking(fd)) {
        reason = std::strerror(errno);
    } else {
        // The scan reads the disk front to back: a larger kernel read-ahead
        // keeps a cold disk streaming. Not WILLNEED, which would read bad
        // areas ahead of any read the failure rule governs.
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return std::unique_ptr<PosixBlockDevice>(new PosixBlockDevice(fd, size, regular));
    }
    ::close(fd);
    return nullptr;
}

PosixBlockDevice::~PosixBlockDevice() { ::close(fd_); }

bool PosixBlockDevice::readAt(int64_t offset, std::span<uint8_t> out) {
    if (offset < 0) return false;
    size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + int64_t(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

}  // namespace salvor

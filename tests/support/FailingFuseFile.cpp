/*
 * Serves one read-only file through the kernel's FUSE device and makes chosen byte ranges of it
 * unreadable. mount opens the image and the device, mounts, and only then starts a thread, which
 * takes requests one at a time in serve, handles them in answer and sends results through reply. A
 * read is checked against the failing ranges before the image is touched. The test's thread and
 * the serving thread share the stop flag and the failure count, both atomic; the other fields are
 * set before the thread starts.
 */
#include "support/FailingFuseFile.h"

#include <fcntl.h>
#include <poll.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace salvor::test {

namespace {

constexpr uint64_t ROOT_NODE = FUSE_ROOT_ID, FILE_NODE = 2;
constexpr const char* FILE_NAME = "disk.img";
// Large enough for the largest request the kernel sends (a write never comes).
constexpr size_t REQUEST_BYTES = size_t(1) << 20;

// Copies the bytes instead of casting the pointer, since the request buffer promises neither the
// alignment nor the type of T. The caller must have sizeof(T) bytes to read.
template <class T>
T takeFrom(const uint8_t* bytes) {
    T value{};
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

fuse_attr attributesOf(uint64_t node, int64_t size) {
    fuse_attr attr{};
    attr.ino = node;
    attr.nlink = node == ROOT_NODE ? 2 : 1;
    attr.mode = node == ROOT_NODE ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    attr.size = node == ROOT_NODE ? 0 : uint64_t(size);
    // Blocks are counted in units of 512 bytes, rounded up: a size of 1000 gives 1511 / 512 = 2.
    attr.blocks = (attr.size + 511) / 512;
    attr.blksize = 4096;
    return attr;
}

}  // namespace

std::unique_ptr<FailingFuseFile> FailingFuseFile::mount(const std::string& image, const std::string& mountPoint,
                                                        std::vector<std::pair<int64_t, int64_t>> failing,
                                                        std::string& error) {
    // The constructor is private, so std::make_unique cannot reach it. From here on an early
    // return runs the destructor, which closes whatever was opened.
    std::unique_ptr<FailingFuseFile> file(new FailingFuseFile());
    file->failing_ = std::move(failing);
    file->image_ = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file->image_ < 0 || ::fstat(file->image_, &info) != 0) {
        error = image + ": " + std::strerror(errno);
        return nullptr;
    }
    file->size_ = int64_t(info.st_size);
    file->fuse_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (file->fuse_ < 0) {
        error = std::string("/dev/fuse: ") + std::strerror(errno);
        return nullptr;
    }
    // The fd option ties the mount to the device opened above; rootmode is octal and marks the
    // root as a directory.
    const std::string options = "fd=" + std::to_string(file->fuse_) +
                                ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("salvor-failing", mountPoint.c_str(), "fuse.salvor-failing", MS_NOSUID | MS_NODEV | MS_RDONLY,
                options.c_str()) != 0) {
        error = "mount of a FUSE file system: " + std::string(std::strerror(errno));
        return nullptr;
    }
    // Set only once the mount has succeeded, because the destructor unmounts whenever this is not
    // empty.
    file->mountPoint_ = mountPoint;
    file->path_ = mountPoint + "/" + FILE_NAME;
    // Started last: serve uses the descriptors, the size and the ranges without a lock.
    file->server_ = std::thread([raw = file.get()] { raw->serve(); });
    return file;
}

FailingFuseFile::~FailingFuseFile() {
    // Lazy: whatever still holds the file keeps it until it lets go; closing
    // the device afterwards ends the connection.
    if (!mountPoint_.empty()) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    stopping_ = true;
    // The thread uses both descriptors, so it must have ended before they are closed.
    if (server_.joinable()) server_.join();
    if (fuse_ >= 0) ::close(fuse_);
    if (image_ >= 0) ::close(image_);
}

void FailingFuseFile::serve() {
    std::vector<uint8_t> request(REQUEST_BYTES + 4096);
    while (true) {
        pollfd ready{fuse_, POLLIN, 0};
        // The 100 ms limit lets an idle thread notice stopping_. The flag is looked at only when
        // nothing is waiting, so requests already queued are still answered.
        if (::poll(&ready, 1, 100) == 0) {
            if (stopping_) return;
            continue;
        }
        const ssize_t got = ::read(fuse_, request.data(), request.size());
        // These errors concern this one read, such as a request withdrawn before it was taken, so
        // the loop goes on.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
        // The cast keeps the comparison signed; against an unsigned size, -1 would pass as a huge
        // length.
        if (got < ssize_t(sizeof(fuse_in_header))) return;  // ENODEV: unmounted
        if (!answer(request.data(), size_t(got))) return;
    }
}

bool FailingFuseFile::answer(const uint8_t* request, size_t length) {
    const auto header = takeFrom<fuse_in_header>(request);
    const uint8_t* body = request + sizeof header;
    const size_t bodyLength = length - sizeof header;
    switch (header.opcode) {
    case FUSE_INIT: {
        const auto in = takeFrom<fuse_init_in>(body);
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        // Both sides must speak the same protocol, so the lower of the two minor versions is used.
        out.minor = std::min<uint32_t>(in.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = in.max_readahead;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = 4096;
        out.time_gran = 1;
        out.max_pages = 32;
        reply(header.unique, 0, &out, sizeof out);
        return true;
    }
    case FUSE_LOOKUP: {
        const auto* text = reinterpret_cast<const char*>(body);
        const std::string name(text, strnlen(text, bodyLength));
        if (header.nodeid != ROOT_NODE || name != FILE_NAME) {
            reply(header.unique, -ENOENT);
            return true;
        }
        fuse_entry_out out{};
        out.nodeid = FILE_NODE;
        out.generation = 1;
        // The kernel may keep the name and attributes for an hour, which suits a file whose size
        // is fixed at mount.
        out.entry_valid = out.attr_valid = 3600;
        out.attr = attributesOf(FILE_NODE, size_);
        reply(header.unique, 0, &out, sizeof out);
        return true;
    }
    case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr_valid = 3600;
        out.attr = attributesOf(header.nodeid, size_);
        reply(header.unique, 0, &out, sizeof out);
        return true;
    }
    case FUSE_OPEN: {
        fuse_open_out out{};
        out.fh = 1;
        // Every read of the file reaches this thread as asked: no page cache between.
        out.open_flags = FOPEN_DIRECT_IO;
        reply(header.unique, 0, &out, sizeof out);
        return true;
    }
    case FUSE_READ: {
        const auto in = takeFrom<fuse_read_in>(body);
        // One byte in a failing range fails the whole read, and only these failures are counted,
        // not those of pread below.
        if (failsAt(in.offset, in.size)) {
            ++failedReads_;
            reply(header.unique, -EIO);
            return true;
        }
        std::vector<uint8_t> bytes(in.size);
        const ssize_t got = ::pread(image_, bytes.data(), bytes.size(), off_t(in.offset));
        if (got < 0) {
            reply(header.unique, -EIO);
            return true;
        }
        // Near the end of the image got is smaller than asked, and the short reply tells the
        // kernel where the file ends.
        reply(header.unique, 0, bytes.data(), size_t(got));
        return true;
    }
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return true;  // answered by no reply
    case FUSE_RELEASE:
    case FUSE_FLUSH:
    case FUSE_DESTROY:
        reply(header.unique, 0);
        // False after FUSE_DESTROY makes serve return, as no request follows it.
        return header.opcode != FUSE_DESTROY;
    default:
        // Even an unsupported request gets a reply, or its caller would go on waiting.
        reply(header.unique, -ENOSYS);
        return true;
    }
}

// Sends header and payload in a single write, as the device takes one whole reply per write. error
// is zero or a negative errno, and with an error the payload is left out. unique must be the
// request's own, since the kernel matches replies by it.
void FailingFuseFile::reply(uint64_t unique, int error, const void* payload, size_t size) {
    std::vector<uint8_t> message(sizeof(fuse_out_header) + (error == 0 ? size : 0));
    fuse_out_header header{};
    header.len = uint32_t(message.size());
    header.error = error;
    header.unique = unique;
    std::memcpy(message.data(), &header, sizeof header);
    if (error == 0 && size > 0) std::memcpy(message.data() + sizeof header, payload, size);
    // A reply to a request the kernel gave up on fails with ENOENT: nothing to do.
    (void)::write(fuse_, message.data(), message.size());
}

bool FailingFuseFile::failsAt(uint64_t offset, uint64_t size) const {
    for (const auto& [first, end] : failing_) {
        // Ranges are half open. With [4096, 4608) failing, a read of 512 bytes at 4000 ends at
        // 4512 and fails, while 96 bytes at 4000 or any read from 4608 on succeeds.
        if (int64_t(offset) < end && int64_t(offset + size) > first) return true;
    }
    return false;
}

}  // namespace salvor::test

#include "platform/PosixOutputFile.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/BackgroundWriteBack.h"

namespace salvor {

namespace {

WriteFailure failureOf(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return WriteFailure::noSpace;
        case EFBIG:
            return WriteFailure::tooLarge;
        case EACCES:
        case EPERM:
        case EROFS:
            return WriteFailure::permissionDenied;
        default:
            return WriteFailure::other;
    }
}

// Writes gather in a buffer and reach the file in large writes: a copy hands
// over its file 8 KB at a time, and each write call costs the kernel as much
// as the bytes it moves. flush(), sync() and close() write out what is
// gathered, so a failure shows there at the latest.
class PosixOutputFile : public OutputFile {
public:
    static constexpr size_t BUFFER_BYTES = size_t(256) << 10;

    explicit PosixOutputFile(int fd) : fd_(fd) { buffer_.reserve(BUFFER_BYTES); }
    ~PosixOutputFile() override { close(); }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    bool write(std::span<const uint8_t> bytes) override {
        if (fd_ < 0 || failed_) return false;
        if (buffer_.size() + bytes.size() > BUFFER_BYTES && !drain()) return false;
        if (bytes.size() >= BUFFER_BYTES) return writeAll(bytes);
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return true;
    }

    bool flush() override { return fd_ >= 0 && drain(); }

    // Begun on a thread of its own: the scan goes on while the host places the pages.
    void startWriteBack() override {
        if (fd_ < 0 || failed_) return;
        if (!writeBack_) writeBack_ = std::make_unique<BackgroundWriteBack>(fd_);
        writeBack_->request();
    }

    // A device that cannot be synchronised (EINVAL) has nothing to lose.
    bool sync() override {
        if (fd_ < 0 || !drain()) return false;
        return ::fsync(fd_) == 0 || errno == EINVAL || noteFailure(errno);
    }

    bool close() override {
        if (fd_ < 0) return true;
        const bool drained = drain();
        writeBack_.reset();
        int fd = fd_;
        fd_ = -1;
        return (::close(fd) == 0 || noteFailure(errno)) && drained;
    }

    WriteFailure failure() const override { return failure_; }

private:
    bool drain() {
        if (failed_) return false;
        const bool written = writeAll(buffer_);
        buffer_.clear();
        failed_ = !written;
        return written;
    }

    bool writeAll(std::span<const uint8_t> bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                failed_ = true;
                return noteFailure(put < 0 ? errno : 0);
            }
            done += static_cast<size_t>(put);
        }
        return true;
    }

    /// Keeps the first failure's reason; false, for the caller's return.
    bool noteFailure(int error) {
        if (failure_ == WriteFailure::none) failure_ = failureOf(error);
        return false;
    }

    int fd_;
    std::unique_ptr<BackgroundWriteBack> writeBack_;  // made at the first request
    std::vector<uint8_t> buffer_;
    bool failed_ = false;  // a write failed: the file misses bytes from here on
    WriteFailure failure_ = WriteFailure::none;
};

}  // namespace

std::unique_ptr<OutputFile> makePosixOutputFile(int fd) { return std::make_unique<PosixOutputFile>(fd); }

}  // namespace salvor

/*
 * Loads a mapfile in three steps, each with its own message on failure: open the path, check that
 * it is a regular file, and parse it through a stream laid over the descriptor. The result holds
 * either a map or a problem.
 */
#include "platform/PosixMapfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <istream>
#include <streambuf>

namespace salvor {

namespace {

/// An open file descriptor as a stream buffer, read in large pieces.
class DescriptorBuffer : public std::streambuf {
public:
    // Takes over the descriptor, which the destructor closes; a copy would close it twice, hence
    // no copying.
    explicit DescriptorBuffer(int fd) : fd_(fd) {}
    ~DescriptorBuffer() override { ::close(fd_); }
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        ssize_t got = 0;
        // A signal can interrupt the read before any byte arrives; that is not the end of the
        // file, so it is tried again.
        do {
            got = ::read(fd_, buffer_.data(), buffer_.size());
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        // The conversion keeps a byte of FFh distinct from eof.
        return traits_type::to_int_type(*gptr());
    }

private:
    int fd_;
    std::array<char, 64 * 1024> buffer_{};
};

}  // namespace

MapfileLoad loadMapfile(const std::string& path) {
    MapfileLoad result;
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.problem = "The file " + path + " not found.";
        return result;
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the one read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.problem = "The file " + path + " is not a regular file.";
        return result;
    }
    // From here the buffer closes the descriptor on each return; the return above has to do it
    // itself.
    DescriptorBuffer buffer(fd);
    std::istream in(&buffer);
    DdrescueMapParse parsed = parseDdrescueMap(in);
    if (!parsed.map) {
        result.problem = "Mapfile " + path + " line " + std::to_string(parsed.badLine) + " not valid.";
        return result;
    }
    result.map = std::move(parsed.map);
    return result;
}

}  // namespace salvor

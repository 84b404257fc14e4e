#include "platform/BackgroundWriteBack.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace salvor {

BackgroundWriteBack::BackgroundWriteBack(int fd) : fd_(::dup(fd)) {
    if (fd_ < 0) return;
    try {
        worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to be had: each request is done where it is made.
    }
}

BackgroundWriteBack::~BackgroundWriteBack() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_one();
    if (worker_.joinable()) worker_.join();
    if (fd_ >= 0) ::close(fd_);
}

void BackgroundWriteBack::request() {
    if (fd_ < 0) return;
    if (!worker_.joinable()) {
        startWriting(fd_);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = true;
    }
    wanted_.notify_one();
}

void BackgroundWriteBack::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wanted_.wait(lock, [this] { return pending_ || stopping_; });
        if (stopping_) return;
        pending_ = false;
        lock.unlock();
        startWriting(fd_);
        lock.lock();
    }
}

// A hint: where the host cannot (a pipe, a file system without it), the fsync does it all.
void BackgroundWriteBack::startWriting(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

}  // namespace salvor

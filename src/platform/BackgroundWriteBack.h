#pragma once
// Starts the disk's writing of a file from a thread of its own: the host's
// work of placing dirty pages on the disk would otherwise fall on the thread
// that writes the file, at its fsync or at each request to begin. Asked at
// each write-out of a log; requests that come while one is done make one.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace salvor {

class BackgroundWriteBack {
public:
    /// Works on its own duplicate of fd, so the owner may close fd at any time
    /// after this object is gone.
    explicit BackgroundWriteBack(int fd);
    ~BackgroundWriteBack();
    BackgroundWriteBack(const BackgroundWriteBack&) = delete;
    BackgroundWriteBack& operator=(const BackgroundWriteBack&) = delete;

    /// Has everything the file was handed so far begin to reach the disk,
    /// without waiting; done on the caller's thread where no thread can be had.
    void request();

private:
    void work();
    static void startWriting(int fd);

    int fd_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread worker_;  // last: it starts once everything above is set up
};

}  // namespace salvor

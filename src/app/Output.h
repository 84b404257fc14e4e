#pragma once
// Everything the program reports goes through one Output: to the screen, and
// to the output log file and the summary file once they are open. Texts are
// code-page bytes; the screen receives them as UTF-8.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/LineSink.h"
#include "fat/CodePages.h"
#include "platform/Platform.h"

namespace salvor {

class Output : public LineSink {
public:
    // A log written out at every progress point reaches the disk at most
    // this long after: an fsync per point made a search of small clusters
    // wait for the disk hundreds of times.
    static constexpr int64_t SYNC_INTERVAL_MS = 1000;

    /// clock paces the fsyncs of the output log file and the twin.
    Output(Console& console, const CodePages& codePages, Clock& clock);
    ~Output() override;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    /// Screen and output log file. A text ending in CR LF ends the line.
    void printAndLog(std::string_view text) override;
    /// printAndLog, then the summary file.
    void printToAll(std::string_view text);
    /// Screen only.
    void printScreen(std::string_view text) override;
    /// An empty line, the banner line and an empty line, through printAndLog.
    void printBannerBlock(std::string_view banner);

    /// Files are handed over open; names are as typed (code-page bytes), for
    /// messages.
    void attachOutputLog(std::unique_ptr<OutputFile> file, std::string name);
    void attachSummary(std::unique_ptr<OutputFile> file, std::string name);
    /// The search log's machine-readable twin: flushed with the output log
    /// file, and failing as it does.
    void attachTwin(std::unique_ptr<OutputFile> file, std::string name);
    bool hasOutputLog() const { return outputLog_ != nullptr; }
    bool hasSummary() const { return summary_ != nullptr; }
    bool hasTwin() const { return twin_ != nullptr; }
    /// Writes the twin only: one record, its line end included.
    void writeTwin(std::string_view text);
    /// Called before the twin is flushed or closed, to write what the caller
    /// still holds back for it; an empty one for none.
    void setTwinFeed(std::function<void()> feed) { twinFeed_ = std::move(feed); }
    /// Writes the summary file only (its banner line on opening).
    void writeSummaryOnly(std::string_view text);

    /// The progress safeguard: the output log file and the twin written out to
    /// the host, and fsynced where SYNC_INTERVAL_MS has passed since they
    /// were last (the first time at once).
    void flushOutputLog() override;
    /// Flushes the screen and writes out every file's buffers, without fsync.
    void flushAll();
    /// Writes out, fsyncs and closes the files; they count as not open
    /// afterwards. Failures are reported as for any write.
    void closeFiles();
    /// True once a write, flush or fsync of a log file failed; "Error writing "
    /// + name has then been shown on the screen.
    bool writeFailed() const override { return writeFailed_; }

private:
    struct LogFile;
    static std::unique_ptr<LogFile> makeLogFile(std::unique_ptr<OutputFile> file, std::string name);
    void writeFile(LogFile* file, std::string_view text);
    void drain(LogFile& file);
    void syncFile(LogFile& file);
    /// drain(), then the file's own buffer handed to the host.
    void writeOut(LogFile& file);
    void closeFile(std::unique_ptr<LogFile>& file);
    void reportFailure(LogFile& file);
    void writeScreen(std::string_view text);
    void feedTwin();

    Console& console_;
    const CodePages& codePages_;
    Clock& clock_;
    int64_t lastSync_ = 0;
    bool synced_ = false;  // lastSync_ holds a time
    std::unique_ptr<LogFile> outputLog_;
    std::unique_ptr<LogFile> summary_;
    std::unique_ptr<LogFile> twin_;
    std::function<void()> twinFeed_;
    bool writeFailed_ = false;
    std::string screenText_;  // reused, so a screen line costs no allocation
    // The bytes that go to the screen as they are (not CR or LF), for the code
    // page whose table plainFor_ is; made again when another becomes current.
    std::array<bool, 256> plainOnScreen_{};
    bool printableIsPlain_ = false;  // every byte 0x20 to 0x7E among them
    const CodePageTable* plainFor_ = nullptr;
};

}  // namespace salvor

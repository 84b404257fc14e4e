#include "app/Output.h"
#include "base/Text.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace salvor {

namespace {


// A search writes millions of short lines: they gather here and reach the
// file in large writes.
constexpr size_t FILE_BUFFER_BYTES = 64 * 1024;

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

struct Output::LogFile {
    std::unique_ptr<OutputFile> file;
    std::string name;
    std::string buffer;
    bool failed = false;  // reported once; nothing more is written after it
};

Output::Output(Console& console, const CodePages& codePages, Clock& clock)
    : console_(console), codePages_(codePages), clock_(clock) {}

Output::~Output() {
    for (LogFile* file : {outputLog_.get(), summary_.get(), twin_.get()}) {
        if (file == nullptr) continue;
        if (!file->failed && !file->buffer.empty()) file->file->write(bytesOf(file->buffer));
        file->file->close();
    }
}

void Output::printAndLog(std::string_view text) {
    writeScreen(text);
    writeFile(outputLog_.get(), text);
}

void Output::printToAll(std::string_view text) {
    printAndLog(text);
    writeFile(summary_.get(), text);
}

void Output::printScreen(std::string_view text) { writeScreen(text); }

void Output::printBannerBlock(std::string_view banner) {
    printAndLog(CRLF);
    printAndLog(std::string(banner) + std::string(CRLF));
    printAndLog(CRLF);
}

// A file that never opened leaves the destination closed.
std::unique_ptr<Output::LogFile> Output::makeLogFile(std::unique_ptr<OutputFile> file, std::string name) {
    if (file == nullptr) return nullptr;
    auto log = std::make_unique<Output::LogFile>();
    log->file = std::move(file);
    log->name = std::move(name);
    log->buffer.reserve(FILE_BUFFER_BYTES);
    return log;
}

void Output::attachOutputLog(std::unique_ptr<OutputFile> file, std::string name) {
    outputLog_ = makeLogFile(std::move(file), std::move(name));
}

void Output::attachSummary(std::unique_ptr<OutputFile> file, std::string name) {
    summary_ = makeLogFile(std::move(file), std::move(name));
}

void Output::attachTwin(std::unique_ptr<OutputFile> file, std::string name) {
    twin_ = makeLogFile(std::move(file), std::move(name));
}

void Output::writeSummaryOnly(std::string_view text) { writeFile(summary_.get(), text); }

void Output::writeTwin(std::string_view text) { writeFile(twin_.get(), text); }

void Output::feedTwin() {
    if (twinFeed_ && twin_ != nullptr) twinFeed_();
}

// A killed search keeps its logs up to the last progress point; a power cut
// loses at most what was written out in the last interval.
void Output::flushOutputLog() {
    feedTwin();
    for (LogFile* file : {outputLog_.get(), twin_.get()}) {
        if (file != nullptr) writeOut(*file);
    }
    if (outputLog_ == nullptr && twin_ == nullptr) return;
    const int64_t now = clock_.milliseconds();
    if (synced_ && now - lastSync_ < SYNC_INTERVAL_MS) {
        // The disk writes meanwhile, so the fsync a second on and the one at
        // the end wait for little (at the end of a search, for all of its logs).
        for (LogFile* file : {outputLog_.get(), twin_.get()}) {
            if (file != nullptr && !file->failed) file->file->startWriteBack();
        }
        return;
    }
    synced_ = true;
    lastSync_ = now;
    for (LogFile* file : {outputLog_.get(), twin_.get()}) {
        if (file != nullptr) syncFile(*file);
    }
}

void Output::flushAll() {
    feedTwin();
    for (LogFile* file : {outputLog_.get(), summary_.get(), twin_.get()}) {
        if (file != nullptr) writeOut(*file);
    }
    console_.flush();
}

void Output::closeFiles() {
    feedTwin();
    // What all three files handed over already goes to the disk at once,
    // before the first fsync waits. Nothing is written out here: a failure
    // shows in each file's own close, in the order of the closes.
    for (LogFile* file : {outputLog_.get(), summary_.get(), twin_.get()}) {
        if (file != nullptr && !file->failed) file->file->startWriteBack();
    }
    closeFile(outputLog_);
    closeFile(summary_);
    closeFile(twin_);
    console_.flush();
}

// Files take the text as it is: the code-page bytes with their CR LF.
void Output::writeFile(LogFile* file, std::string_view text) {
    if (file == nullptr || file->failed) return;
    if (file->buffer.size() + text.size() > FILE_BUFFER_BYTES) drain(*file);
    if (file->failed) return;
    if (text.size() >= FILE_BUFFER_BYTES) {
        if (!file->file->write(bytesOf(text))) reportFailure(*file);
        return;
    }
    file->buffer.append(text);
}

void Output::drain(LogFile& file) {
    if (file.failed || file.buffer.empty()) return;
    bool written = file.file->write(bytesOf(file.buffer));
    file.buffer.clear();
    if (!written) reportFailure(file);
}

void Output::writeOut(LogFile& file) {
    drain(file);
    if (!file.failed && !file.file->flush()) reportFailure(file);
}

void Output::syncFile(LogFile& file) {
    if (!file.failed && !file.file->sync()) reportFailure(file);
}

void Output::closeFile(std::unique_ptr<LogFile>& file) {
    if (file == nullptr) return;
    drain(*file);
    syncFile(*file);
    if (!file->file->close() && !file->failed) reportFailure(*file);
    file.reset();
}

void Output::reportFailure(LogFile& file) {
    file.failed = true;
    writeFailed_ = true;
    writeScreen("Error writing " + file.name + std::string(CRLF));
}

namespace {

constexpr uint64_t EVERY_BYTE = ~uint64_t(0) / 255;  // 0x0101...01

/// Eight bytes of printable ASCII (0x20 to 0x7E), tested at once.
bool eightPrintable(const char* bytes) {
    uint64_t x;
    std::memcpy(&x, bytes, sizeof x);
    const uint64_t below = (x - EVERY_BYTE * 0x20) & ~x & EVERY_BYTE * 0x80;
    const uint64_t above = ((x + EVERY_BYTE * (127 - 0x7E)) | x) & EVERY_BYTE * 0x80;
    return (below | above) == 0;
}

}  // namespace

// The screen gets UTF-8 with "\n" line ends: a CR LF pair becomes "\n". The
// bytes go through the code page's own conversion, as every other host text.
void Output::writeScreen(std::string_view text) {
    // One look-up per byte: the screen text is as long as the search log.
    if (plainFor_ != &codePages_.table()) {
        plainFor_ = &codePages_.table();
        for (int b = 0; b < 256; ++b) {
            plainOnScreen_[size_t(b)] = b != '\r' && b != '\n' && codePages_.showsAsItself(uint8_t(b));
        }
        printableIsPlain_ = true;
        for (int b = 0x20; b < 0x7F; ++b) printableIsPlain_ = printableIsPlain_ && plainOnScreen_[size_t(b)];
    }
    screenText_.clear();
    size_t i = 0;
    while (i < text.size()) {
        // A run of bytes that show as themselves goes in at once; where all
        // of printable ASCII does, eight bytes are looked at a time.
        size_t run = i;
        if (printableIsPlain_) {
            while (run + 8 <= text.size() && eightPrintable(text.data() + run)) run += 8;
        }
        while (run < text.size() && plainOnScreen_[static_cast<uint8_t>(text[run])]) ++run;
        screenText_.append(text.substr(i, run - i));
        if (run == text.size()) break;
        i = run;
        char c = text[i++];
        if (c == '\r' && i < text.size() && text[i] == '\n') continue;
        if (c == '\r' || c == '\n') {
            screenText_.push_back(c);
        } else {
            screenText_.append(codePages_.utf8Of(static_cast<uint8_t>(c)));
        }
    }
    console_.write(screenText_);
}

}  // namespace salvor

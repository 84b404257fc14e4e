/*
 * Appends text to a file created on demand, flushing each time. expect() closes the last file and
 * names the next one. A null file_ means none is open, which sync() and close() count as success.
 */
#include "copy/DirectoryTextFile.h"

#include <span>

#include "copy/FileService.h"

namespace salvor {

void DirectoryTextFile::expect(std::string name, NextName next) {
    close();
    name_ = std::move(name);
    next_ = next;
    holdsLines_ = false;
}

DirectoryTextFile::Outcome DirectoryTextFile::writeLine(std::string_view text) {
    while (!file_) {
        NewFile made = files_.createNewFile(dir_, name_);
        file_ = std::move(made.file);
        if (file_) break;
        // Only a taken name moves on to the next; another failure, or no next_, ends as
        // notCreated.
        std::optional<std::string> next = made.nameTaken && next_ ? next_(name_) : std::nullopt;
        if (!next) return Outcome::notCreated;
        name_ = *next;
    }
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (file_->write(bytes) && file_->flush()) {
        holdsLines_ = true;
        return Outcome::written;
    }
    // Once a line was written, the file stays open and keeps it.
    if (!holdsLines_) {
        file_->close();
        file_.reset();
        files_.deleteFile(dir_, name_);
    }
    return Outcome::notWritten;
}

bool DirectoryTextFile::sync() { return !file_ || file_->sync(); }

bool DirectoryTextFile::close() {
    if (!file_) return true;
    const bool closed = file_->close();
    file_.reset();
    return closed;
}

}  // namespace salvor

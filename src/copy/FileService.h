#pragma once
// The file services of the working drive as the copy uses them, over the
// host's file system. Names are host names (UTF-8) of the current directory;
// a name that could reach outside it is refused as one that cannot be made.

#include <cstdint>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "copy/TemporaryCopies.h"
#include "platform/Platform.h"

namespace salvor {

struct FoundFile {
    bool found = false;
    std::string shortName;  // the long name when it has at most 12 characters, else empty
    std::string longName;   // the name as it stands on the host
};

/// The working drive's file services, each on a directory held open, so a
/// copy never leaves the directory it writes into: a symbolic link where a
/// directory goes cannot be entered, and one where a file goes is a file
/// that exists.
class FileService {
public:
    explicit FileService(FileSystem& files) : files_(files) {}

    /// The current directory, held open; null when it cannot be opened.
    std::unique_ptr<DirectoryHandle> openCurrentDirectory() { return files_.openDirectory("."); }
    /// The directory name below dir, made first when it is missing; null when
    /// the name is not allowed or no directory of that name can be entered.
    std::unique_ptr<DirectoryHandle> enterDirectory(DirectoryHandle& dir, const std::string& name);

    /// A file or link (not a directory) of that name, matched exactly or else
    /// without regard to ASCII case.
    FoundFile findFirst(const DirectoryHandle& dir, const std::string& name) const;
    /// A new file; none when the name exists in any case or is not allowed.
    NewFile createNewFile(DirectoryHandle& dir, const std::string& name);
    bool deleteFile(DirectoryHandle& dir, const std::string& name);
    /// Sets the modification time of a file or directory from the DOS date
    /// and time words, read as local time; a date or time that names no real
    /// moment leaves its own time. The result is not looked at, as on DOS.
    void setTimeStamp(DirectoryHandle& dir, const std::string& name, uint16_t date, uint16_t time);

    /// Whether a directory holds no files: subdirectories do not count, as a
    /// DOS search for files passes over them. Nothing when it cannot be listed.
    std::optional<bool> holdsNoFiles(const DirectoryHandle& dir) const;
    /// The same for a directory by its path, not counting the paths in
    /// notCounted either (as the host resolves them).
    std::optional<bool> holdsNoFiles(const std::string& directory, const std::vector<std::string>& notCounted) const;
    /// Writes out the copies made so far (syncfs of the file system holding dir).
    bool syncCopies(DirectoryHandle& dir) { return dir.syncFileSystem(); }
    /// Where copies are written until they are whole: one for the run.
    TemporaryCopies& temporaries() { return temporaries_; }

private:
    FileSystem& files_;
    TemporaryCopies temporaries_;
};

}  // namespace salvor

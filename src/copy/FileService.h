#pragma once
// The file services of the working drive as the copy uses them, over the
// host's file system. Names are host names (UTF-8) of the current directory;
// a name that could reach outside it is refused as one that cannot be made.

#include <cstdint>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

/// The longest name the host takes, in bytes of UTF-8.
constexpr size_t MAX_HOST_NAME_BYTES = 255;

/// False for a name that is empty, ".", "..", holds "/" or NUL, or is longer
/// than the host allows: nothing may be created, opened or entered under it.
bool hostNameAllowed(std::string_view name);

/// The host name of a name from the disk or a search log, in UTF-8: a final
/// "." goes, as DOS and Windows treat "README." as README, and a control
/// character (U+0001 to U+001F, U+007F) becomes U+F700 + its value, so no
/// escape sequence or line break reaches the host and no two names meet.
std::string hostName(std::string_view utf8);

struct FoundFile {
    bool found = false;
    std::string shortName;  // the long name when it has at most 12 characters, else empty
    std::string longName;   // the name as it stands on the host
};

class FileService {
public:
    explicit FileService(FileSystem& files) : files_(files) {}

    /// A file (not a directory) of that name, matched exactly or else without
    /// regard to ASCII case.
    FoundFile findFirst(const std::string& name) const;
    /// A new file; nothing when the name exists in any case or is not allowed.
    std::unique_ptr<OutputFile> createNewFile(const std::string& name);
    bool deleteFile(const std::string& name);
    /// Sets the modification time from the DOS date and time words, read as
    /// local time; a date or time that names no real moment leaves the file's
    /// own time. The result is not looked at, as on DOS.
    void setTimeStamp(const std::string& name, uint16_t date, uint16_t time);

    /// One directory below the current one; false when the name is not
    /// allowed or the directory cannot be made (it may exist already).
    bool makeDirectory(const std::string& name);
    /// Into a directory below the current one, or to an absolute host path.
    bool changeDirectory(const std::string& path);
    /// Whether a directory holds no files: subdirectories do not count, as a
    /// DOS search for files passes over them, and neither do the paths in
    /// notCounted (as the host resolves them). Nothing when it cannot be listed.
    std::optional<bool> holdsNoFiles(const std::string& directory, const std::vector<std::string>& notCounted = {}) const;
    /// Writes out the copies made so far (syncfs of the current directory's file system).
    bool syncCopies() { return files_.syncFileSystem(); }

private:
    FileSystem& files_;
};

}  // namespace salvor

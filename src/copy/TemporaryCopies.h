#pragma once
// Copies are written under a temporary name in the directory they belong to
// and get their own name only when they are whole and their time is set, so
// a run that is stopped or killed never leaves a short file under a real
// name: at most a temporary, which the next run removes. Temporaries have one
// fixed pattern that no copy's host name ever has.

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

constexpr std::string_view TEMPORARY_PREFIX = ".salvor-partial-";
constexpr size_t TEMPORARY_RANDOM_CHARACTERS = 6;

/// Exactly the pattern: the prefix and six ASCII letters or digits.
bool isTemporaryName(std::string_view name);
/// Begins as a temporary does: a name from the disk that does gets a prefix
/// on the host, as a name that meets another does.
bool beginsAsTemporary(std::string_view name);

/// A copy being written: under a temporary name, or under its own where the
/// file system has no rename that cannot replace.
struct PendingCopy {
    std::unique_ptr<OutputFile> file;  // null when no file could be made
    std::string name;                  // what it is written under
    bool temporary = false;
};

enum class Placement {
    placed,
    exists,   // a file of that name was made meanwhile: the copy is gone again
    refused,  // no rename here cannot replace: the copy is gone, write it again under its own name
    failed,   // the name cannot be made: the copy is gone again
};

class TemporaryCopies {
public:
    /// A new file for the copy named target.
    PendingCopy begin(DirectoryHandle& dir, const std::string& target);
    /// Gives a whole copy its name, never replacing a file.
    Placement place(DirectoryHandle& dir, const PendingCopy& copy, const std::string& target);
    /// Removes the copy (closed first); false when its file stays.
    bool discard(DirectoryHandle& dir, PendingCopy& copy);
    /// Removes the temporaries a killed run left in dir, unless another run
    /// writes there now (their temporaries are still being written), and
    /// marks dir as in use by this run. The names removed.
    std::vector<std::string> removeLeftovers(DirectoryHandle& dir);
    /// True once a file system refused every rename that cannot replace:
    /// copies are then written under their own names, as a copy was before.
    bool writesUnderOwnNames() const { return renamesRefused_; }

private:
    std::string temporaryName();

    std::optional<std::mt19937> random_;
    bool renamesRefused_ = false;
};

}  // namespace salvor

#pragma once
// Copy mode's part of listing a directory: the preparation before its
// entries, one copied file per entry that reaches its copy step, and the end
// that closes the directory's failure log and rename script.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/DirEntry.h"
#include "platform/Platform.h"

namespace salvor {

struct EngineContext;

/// An entry's long name in both forms: the code-page copy form and the UTF-8
/// of its own UTF-16 units (empty when it has none).
struct CopyLongName {
    std::string codePage;
    std::string utf8;
};

class DirectoryCopy {
public:
    explicit DirectoryCopy(EngineContext& ctx) : ctx_(ctx) {}

    /// Before a directory's entries: LONGNAME.BAT must not be there in the
    /// 8.3 form, and the failure log's name is chosen. False, after the
    /// message, when the run must end.
    bool prepare();
    /// Copies the file of one entry from cluster (as used) over count
    /// clusters and appends its status words to line. False when the run
    /// must end: the line and the message have then been written.
    bool copyEntry(const DirEntry& entry, int32_t cluster, int32_t count, const CopyLongName& longName,
                   std::string& line);
    /// After a directory's entries: its failure log and rename script are
    /// closed. False, after the message, when that failed.
    bool finish();

private:
    enum class NameTest { free, exists };
    NameTest testName(const std::string& shortName, std::string& longName);
    bool copyClusters(OutputFile& file, const DirEntry& entry, int32_t cluster, int32_t count, bool& readError,
                      bool& filler);
    bool logFailure(const std::string& text, std::string& line);
    bool addRenameLine(const std::string& shortName, const std::string& longName, std::string& line);
    bool fatalAfterLine(std::string& line, const char* message);

    EngineContext& ctx_;
    std::string failureLogName_;
    std::unique_ptr<OutputFile> failureLog_;
    std::unique_ptr<OutputFile> renameScript_;
    int suffixCounter_ = 0;  // the "(n)" prefixes of one call of listDirectories
    std::vector<uint8_t> chunk_;
};

}  // namespace salvor

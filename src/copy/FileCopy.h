#pragma once
// Copy mode's part of listing a directory: the preparation before its
// entries, one copied file per entry that reaches its copy step, and the end
// that closes the directory's failure log and rename script. The scan hears
// it as its entry observer; one value serves one call of listDirectories, so
// the "(n)" prefixes count through that call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "copy/CopyOutcomes.h"
#include "copy/DirectoryTextFile.h"
#include "fat/DirEntry.h"
#include "platform/Platform.h"
#include "scan/ClusterChunks.h"
#include "scan/EntryObserver.h"

namespace salvor {

struct EngineContext;
class FileService;
struct PendingCopy;

/// How the clusters of one file came through.
struct ClusterCopy {
    bool written = true;      // false: a write failed, the copy is no copy
    bool readError = false;   // a chunk or a next cluster could not be had
    bool filler = false;      // fdisk's filler bytes were met
    UnreadableBytes unreadable;  // PARTIAL: the holes, zero bytes in the copy
    bool stopped = false;     // a stop signal came: the copy is no copy
};

class DirectoryCopy : public EntryObserver {
public:
    /// Copies into dir. longNames: copies under long names; the 8.3 form
    /// ("DOS") writes LONGNAME.BAT. outcomes, when given, hears what became
    /// of each file.
    DirectoryCopy(EngineContext& engine, FileService& files, DirectoryHandle& dir, bool longNames,
                  CopyOutcomes* outcomes = nullptr)
        : engine_(engine), files_(files), dir_(dir), longNames_(longNames), outcomes_(outcomes),
          failureLog_(files, dir), renameScript_(files, dir) {}

    /// LONGNAME.BAT must not be there in the 8.3 form, and the failure log's
    /// name is chosen.
    bool beginDirectory() override;
    /// Copies the file of the entry from its cluster (as used) over its count
    /// of clusters.
    EntryAnswer onEntry(const CopyStepEntry& step, std::string& statusWords) override;
    /// Its failure log and rename script are closed.
    bool endDirectory() override;

private:
    enum class NameTest { free, exists };
    /// The 8.3 name, the long name (with its "(n)") and the host name of one copy.
    struct CopyNames {
        std::string shortName;
        std::string longName;
        std::string target;
    };
    std::string longHostName(const EntryLongName& longName) const;
    std::string shortHostName(const DirEntry& entry, const std::string& shortName) const;
    NameTest testName(const std::string& shortName, std::string& longName);
    /// Makes, writes and closes the copy, and gives it its name.
    EntryAnswer copyFile(const CopyStepEntry& step, const CopyNames& names, std::string& line);
    /// Nothing when the copy is whole and written; else it goes again, and
    /// the answer says why: stopped, not written in full, or a read error.
    std::optional<EntryAnswer> discardFailedCopy(const CopyStepEntry& step, const CopyNames& names, PendingCopy& copy,
                                                 const ClusterCopy& copied, std::string& line);
    /// The whole copy dated and renamed to its target.
    EntryAnswer placeCopy(const CopyStepEntry& step, const CopyNames& names, const PendingCopy& copy,
                          const ClusterCopy& copied, std::string& line);
    /// A copy in its place: the outcome, its status words, its rename line
    /// and its failure log line.
    EntryAnswer tellCopied(const CopyStepEntry& step, const CopyNames& names, const ClusterCopy& copied,
                           std::string& line);
    EntryAnswer exists(const CopyStepEntry& step, const CopyNames& names, std::string& line);
    EntryAnswer nameTaken(const CopyStepEntry& step, const CopyNames& names, std::string& line);
    EntryAnswer openError(const CopyStepEntry& step, const CopyNames& names, std::string& line);
    /// The entry's copy was stopped, or never began: the run ends after its line.
    EntryAnswer stopped(const CopyStepEntry& step, const CopyNames& names, std::string& line);
    ClusterCopy copyClusters(OutputFile& file, const DirEntry& entry, int32_t cluster, int32_t count);
    std::vector<ByteRun> unreadableBytes(const DirEntry& entry, int32_t cluster, int32_t count);
    /// ERRNUM takes a file as contiguous, the other forms along the FAT.
    NextClusterRule copyRule() const;
    EntryAnswer logFailure(const std::string& text, std::string& line);
    EntryAnswer addRenameLine(const std::string& shortName, const std::string& longName, std::string& line);
    void tell(const FileOutcome& outcome);

    EngineContext& engine_;
    FileService& files_;
    DirectoryHandle& dir_;
    bool longNames_;
    CopyOutcomes* outcomes_;
    DirectoryTextFile failureLog_;
    DirectoryTextFile renameScript_;
    int suffixCounter_ = 0;  // the "(n)" prefixes of one call of listDirectories
    std::vector<uint8_t> chunk_;
};

}  // namespace salvor

#pragma once
// What became of each file the copy took up, told to whoever keeps the run's
// account (its totals, its report, its hints): the copier itself prints none
// of it beyond the status words on the entry's line.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "scan/ClusterChunks.h"
#include "scan/EntryObserver.h"

namespace salvor {

/// The outcome behind each of the copier's status words.
enum class FileFate {
    saved,       // "  Saved" (with " F6" when filler bytes were met), or an empty file made
    partial,     // "  Partial": PARTIAL wrote zero bytes where sectors could not be read
    exists,      // "  Exists": a file of that name is there already
    aboveMax,    // "  > Max"
    belowMin,    // "  < Min"
    pastEnd,     // "  Past end": under ERRNUM, contiguous past the partition's end
    openError,   // "  Open error": the file could not be made
    readError,   // "  Error": a cluster or the chain could not be read
    writeError,  // "Error writing file.": the run ends
    stopped,     // "  Stopped": a stop signal ended the run before the copy was whole
};

struct FileOutcome {
    FileOutcome(FileFate fileFate, const CopyStepEntry& copyStep, const std::string& name)
        : fate(fileFate), step(copyStep), hostName(name) {}

    FileFate fate;
    const CopyStepEntry& step;
    const std::string& hostName;         // the name made, or that would have been
    int64_t bytesWritten = 0;            // of a saved or partial copy
    bool fillerFound = false;            // saved, but fdisk's filler bytes were met ("F6")
    std::vector<ByteRun> unreadable;     // of a read error or a partial copy, in file order
    WriteFailure writeFailure = WriteFailure::none;  // of a write error
};

class CopyOutcomes {
public:
    virtual ~CopyOutcomes() = default;
    virtual void onFile(const FileOutcome& outcome) = 0;
};

}  // namespace salvor

#pragma once
// The copy run's account of what came back: it hears each file's outcome from
// the copier and keeps what the run's end shows.

#include <string>

#include "copy/CopyOutcomes.h"

namespace salvor {

struct RunContext;

class CopyTally : public CopyOutcomes {
public:
    explicit CopyTally(RunContext& ctx) : ctx_(ctx) {}

    /// The host path of the directory the next files go into.
    void intoDirectory(std::string hostPath) { hostDirectory_ = std::move(hostPath); }

    void onFile(const FileOutcome& outcome) override;

private:
    RunContext& ctx_;
    std::string hostDirectory_;
};

}  // namespace salvor

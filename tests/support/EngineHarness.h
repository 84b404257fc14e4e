#pragma once
// A run context over a RawImageBuilder image, with the output log held in
// memory, for the directory engine tests.

#include <memory>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "support/Fakes.h"
#include "support/MemoryLogFiles.h"
#include "support/PartitionFixture.h"
#include "support/RawImageBuilder.h"

namespace salvor::test {

struct EngineHarness : FakeHostServices {
    MemoryFiles files;
    Host host = hostWith(files);
    MemoryDiskPath diskPath;
    RunContext ctx{host, diskPath};
    std::shared_ptr<WrittenFile> log = std::make_shared<WrittenFile>();

    /// The image on the disk, its numbers in the layout, the log attached.
    explicit EngineHarness(const RawImageBuilder& image);

    /// The output log file so far, split at CR LF (a last unended piece kept).
    std::vector<std::string> logLines();
    /// The screen so far, split at "\n".
    std::vector<std::string> screenLines() const;
};

/// Splits text at sep; a trailing piece without sep is kept when not empty.
std::vector<std::string> splitLines(const std::string& text, const std::string& sep);

/// Line by line, so a missing or an extra line names its place.
void expectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                 const std::string& caseName = "");

}  // namespace salvor::test

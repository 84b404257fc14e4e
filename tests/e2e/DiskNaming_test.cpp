// How a user names the examined disk on the host: an environment variable
// that is set but empty names no disk at all.

#include <gtest/gtest.h>

#include <string>

#include "support/ChildProcess.h"
#include "support/MkfsImage.h"

namespace salvor::test {
namespace {

TEST(DiskNaming, AnEmptyDiskVariableIsADiskThatIsNotPresent) {
    ScratchDirectory work("salvor-naming");
    ChildOptions options;
    options.env = {{"SALVOR_DISK1", ""}, {"CODEPAGE", "437"}};
    options.workingDirectory = work.path();
    ChildResult run = runChild({SALVOR_BINARY, "1", "0", "1", "2", "32", "2", "512", "salv.txt"}, options);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("Disk 1: SALVOR_DISK1 is set but empty\nDisk not found.\n"), std::string::npos)
        << run.output;
}

}  // namespace
}  // namespace salvor::test

#pragma once
// Runs the built salvor binary on an image, the way a user would: a fresh
// working directory, the image as BIOS disk 1, and the search log read back.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/MkfsImage.h"

namespace salvor::test {

struct SalvorRun {
    ChildResult child;
    std::optional<std::string> searchLog;  // salv.txt, when it was written
};

/// salvor 1 <numbers> salv.txt <extra words> in workDirectory, with
/// SALVOR_DISK1 (unless options set it) and SALVOR_GEOMETRY1 set for the
/// image and CODEPAGE set.
SalvorRun runSalvorSearch(const MkfsImage& image, const std::string& workDirectory, int codePage = 437,
                          const std::vector<std::string>& extraWords = {}, ChildOptions options = {});

/// Any command line, with the image as disk 1 (unless the options name
/// another path for it: a loop device over the image, say).
SalvorRun runSalvor(const MkfsImage& image, const std::string& workDirectory, const std::vector<std::string>& words,
                    ChildOptions options = {});

/// Local time UTC and the mapfile as disk 1's: the options of the runs over a mapfile-marked image.
ChildOptions utcWithMapfile(const std::string& mapfile);

/// Empty when both texts hold the same lines; else the first line that
/// differs, with its number, both ways.
std::string firstDifference(const std::string& actual, const std::string& expected);

}  // namespace salvor::test

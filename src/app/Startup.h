#pragma once
// The program's start: the code page, the command text, the keywords every
// mode shares and the choice of mode, up to the run that takes over.

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

struct RunContext;

/// The whole program over the host's services. args are the command-line
/// arguments (UTF-8) without the program name; the result is the exit status.
int runProgram(Host& host, const std::vector<std::string>& args);
/// The same in a context the caller built (a disk image standing in for the
/// BIOS path, say).
int runProgram(RunContext& ctx, const std::vector<std::string>& args);

}  // namespace salvor

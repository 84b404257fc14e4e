#pragma once
// The three fixed help texts, screen only. SALVOR=fortxt leaves out the hints
// that name further commands, for users who paste the texts into a file.

#include "app/Output.h"
#include "platform/Platform.h"

namespace salvor {

/// For a search command that is not valid (after the banner block).
void printUsage(Output& out, const Environment& env);
/// For an invalid copy command and for "MOREINFO".
void printAlternateUsage(Output& out, const Environment& env);
/// For the command line "EXAMPLE".
void printExample(Output& out);

}  // namespace salvor

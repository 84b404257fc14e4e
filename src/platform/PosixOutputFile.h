#pragma once
// A file opened for writing on a POSIX host, from its descriptor.

#include <memory>

#include "platform/Platform.h"

namespace salvor {

/// Takes over fd, a descriptor open for writing.
std::unique_ptr<OutputFile> makePosixOutputFile(int fd);

}  // namespace salvor

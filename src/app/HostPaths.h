#pragma once
// The meeting point of program paths (code-page bytes, "\" separators, a
// leading "\" for the root of the current drive) and host paths (UTF-8, "/").

#include <optional>
#include <string>
#include <string_view>

#include "fat/CodePages.h"
#include "platform/Platform.h"

namespace salvor {

/// The host path of a program path. A leading "\" stands for mountPoint; a
/// component ending in "." loses that dot, as DOS treats "README." as README.
std::string toHostPath(std::string_view programPath, std::string_view mountPoint, const CodePages& codePages);
/// The same with the mount point of the current directory ("/" when unknown).
std::string toHostPath(const FileSystem& files, const CodePages& codePages, std::string_view programPath);

/// A host directory as a program path relative to mountPoint, without leading
/// "\" (empty for the mount point itself). Nothing when the directory lies
/// outside mountPoint, or a name has no form in the code page or holds a "\".
std::optional<std::string> toProgramDirectory(std::string_view hostDirectory, std::string_view mountPoint,
                                              const CodePages& codePages);

/// The refusal of a host name that the code page cannot hold; the name as it
/// came (UTF-8), for the screen as it is.
std::string unrepresentableMessage(std::string_view utf8Name, int codePage);

}  // namespace salvor

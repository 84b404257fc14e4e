/*
 * Converts paths between the program's form and the host's, in both directions. toHostPath splits
 * a program path at each "\", drops a final dot from each component, converts it with the code
 * page and joins the pieces with "/". toProgramDirectory goes the other way by taking the mount
 * point off the front, and returns nothing where no faithful program path exists. Both trim
 * trailing slashes from the mount point first.
 */
#include "app/HostPaths.h"

#include <algorithm>

namespace salvor {

namespace {

// A name of dots alone keeps them all: "..." must not turn into "..".
std::string withoutFinalDot(std::string_view component) {
    // An empty component also counts as dots alone, so back() is not called on an empty view.
    bool onlyDots = component.find_first_not_of('.') == std::string_view::npos;
    if (!onlyDots && component.back() == '.') component.remove_suffix(1);
    return std::string(component);
}

// A lone "/" survives, because the loop stops at one character.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string toHostPath(std::string_view programPath, std::string_view mountPoint, const CodePages& codePages) {
    std::string host;
    std::string_view rest = programPath;
    if (!rest.empty() && rest.front() == '\\') {
        host = withoutTrailingSlashes(mountPoint);
        // The root mount point already ends in its slash; adding another would give "//DOCS".
        if (host != "/") host += '/';
        rest.remove_prefix(1);
    }
    size_t at = 0;
    // With mount point "/mnt/c", "\DOCS\README." becomes "/mnt/c/DOCS/README". The "<=" allows one
    // last empty component, so "DOCS\" keeps its final slash as "DOCS/", and an empty rest ends
    // after one pass.
    while (at <= rest.size()) {
        size_t separator = std::min(rest.find('\\', at), rest.size());
        host += codePages.toUtf8(withoutFinalDot(rest.substr(at, separator - at)));
        if (separator < rest.size()) host += '/';
        at = separator + 1;
    }
    return host;
}

std::string toHostPath(const FileSystem& files, const CodePages& codePages, std::string_view programPath) {
    bool fromRoot = !programPath.empty() && programPath.front() == '\\';
    std::string mountPoint = fromRoot ? files.currentMountPoint().value_or("/") : std::string();
    return toHostPath(programPath, mountPoint, codePages);
}

std::optional<std::string> toProgramDirectory(std::string_view hostDirectory, std::string_view mountPoint,
                                              const CodePages& codePages) {
    std::string_view directory = withoutTrailingSlashes(hostDirectory);
    std::string_view root = withoutTrailingSlashes(mountPoint);
    // With the root emptied, the rest of "/work" still begins with "/", as the test of the first
    // character below expects.
    if (root == "/") root = "";
    if (directory.substr(0, root.size()) != root) return std::nullopt;
    std::string_view relative = directory.substr(root.size());
    if (relative.empty() || relative == "/") return std::string();
    if (relative.front() != '/') return std::nullopt;  // "/work2" does not lie in "/work"
    relative.remove_prefix(1);
    // Must come before the "/" are turned into "\": afterwards a "\" inside a host name would look
    // like a separator.
    if (relative.find('\\') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> program = codePages.fromUtf8(relative);
    if (!program) return std::nullopt;
    for (char& c : *program) {
        if (c == '/') c = '\\';
    }
    return program;
}

std::string unrepresentableMessage(std::string_view utf8Name, int codePage) {
    return std::string(utf8Name) + " cannot be represented in codepage " + std::to_string(codePage) + ".\n";
}

}  // namespace salvor

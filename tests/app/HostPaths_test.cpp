/*
 * Checks the translation of paths between the program's form, with backslashes and code page
 * bytes, and the host's form, with slashes and UTF-8. One table runs through toHostPath, the other
 * through toProgramDirectory, and in both the mount point stands for the root of the drive.
 */
#include "app/HostPaths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace salvor {
namespace {

TEST(HostPaths, ProgramPathsBecomeHostPaths) {
    struct HostCase {
        const char* name;
        std::string programPath;
        std::string mountPoint;
        std::string hostPath;
    };
    // A leading backslash gives way to the mount point with a single slash after it, whether the
    // mount point is /mnt/stick, /mnt/stick/ or just /. A final dot is dropped from a component
    // such as README. but a component of dots alone stays, or .. would no longer lead to the
    // parent.
    const HostCase cases[] = {
        {"plain name", "salv.txt", "/mnt/stick", "salv.txt"},
        {"backslashes separate", "logs\\run\\a.txt", "/mnt/stick", "logs/run/a.txt"},
        {"leading backslash is the drive root", "\\salv.txt", "/mnt/stick", "/mnt/stick/salv.txt"},
        {"drive root with trailing slash", "\\logs\\a.txt", "/mnt/stick/", "/mnt/stick/logs/a.txt"},
        {"drive root at the host root", "\\salv.txt", "/", "/salv.txt"},
        {"final dot dropped", "README.", "/", "README"},
        {"final dot dropped in every component", "OLD.\\README.", "/", "OLD/README"},
        {"parent directory kept", "..\\up.txt", "/", "../up.txt"},
        {"dots alone kept", "...", "/", "..."},
        {"code page letters in UTF-8", "\x82t\x82.txt", "/", "\xC3\xA9t\xC3\xA9.txt"},
    };
    CodePages codePages;
    for (const HostCase& c : cases) EXPECT_EQ(toHostPath(c.programPath, c.mountPoint, codePages), c.hostPath) << c.name;
}

TEST(HostPaths, HostDirectoriesBecomeProgramDirectoriesBelowTheMountPoint) {
    struct DirectoryCase {
        const char* name;
        std::string hostDirectory;
        std::string mountPoint;
        std::optional<std::string> programDirectory;
    };
    // An empty string is a valid answer, the root, while nullopt says that the directory has no
    // program form. /mnt/sticky/a shares its first ten characters with /mnt/stick, so a match has
    // to end at a separator.
    const DirectoryCase cases[] = {
        {"the mount point is the root", "/mnt/stick", "/mnt/stick", ""},
        {"trailing slash", "/mnt/stick/", "/mnt/stick", ""},
        {"nested", "/mnt/stick/a/b", "/mnt/stick", "a\\b"},
        {"host root as mount point", "/home/user", "/", "home\\user"},
        {"host root itself", "/", "/", ""},
        {"name that only begins like the mount point", "/mnt/sticky/a", "/mnt/stick", std::nullopt},
        {"outside the mount point", "/other", "/mnt/stick", std::nullopt},
        {"letter of the code page", "/mnt/stick/\xC3\xA9t\xC3\xA9", "/mnt/stick", "\x82t\x82"},
        {"letter outside the code page", "/mnt/stick/\xE4\xB8\xAD", "/mnt/stick", std::nullopt},
        {"backslash inside a host name", "/mnt/stick/a\\b", "/mnt/stick", std::nullopt},
    };
    CodePages codePages;
    for (const DirectoryCase& c : cases) {
        EXPECT_EQ(toProgramDirectory(c.hostDirectory, c.mountPoint, codePages), c.programDirectory) << c.name;
    }
}

}  // namespace
}  // namespace salvor

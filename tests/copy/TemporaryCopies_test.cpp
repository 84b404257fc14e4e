/*
 * Follows temporary copies on a real directory: begin makes one under a pattern name, then place
 * gives it its final name or discard removes it. Leftovers of earlier runs are cleared by
 * removeLeftovers, which depends on whether another handle holds the directory. The tests open "."
 * and create a link by relative path, so the temporary directory must be the current one.
 */
#include "copy/TemporaryCopies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/PosixFileSystem.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

TEST(TemporaryNames, OnlyThePatternItselfIsATemporary) {
    struct Case {
        std::string name;
        bool temporary;
        bool beginsAsOne;
    };
    // The pattern is the prefix, in exactly this case, and then six letters or digits: Ab12C has
    // five, Ab12Cde seven, and Ab-2Cd a hyphen. beginsAsTemporary asks for the prefix alone, so
    // those three still pass it.
    const Case CASES[] = {
        {".salvor-partial-Ab12Cd", true, true},   {".salvor-partial-abcdef", true, true},
        {".salvor-partial-Ab12C", false, true},   {".salvor-partial-Ab12Cde", false, true},
        {".salvor-partial-Ab-2Cd", false, true},  {".salvor-partial-", false, true},
        {".SALVOR-PARTIAL-Ab12Cd", false, false}, {"salvor-partial-Ab12Cd", false, false},
        {"x.salvor-partial-Ab12Cd", false, false},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(isTemporaryName(c.name), c.temporary) << c.name;
        EXPECT_EQ(beginsAsTemporary(c.name), c.beginsAsOne) << c.name;
    }
}

TEST(TemporaryCopies, ATemporaryIsNamedByThePatternAndGoesWhenDiscarded) {
    test::TempDirectory temp;
    PosixFileSystem files;
    std::unique_ptr<DirectoryHandle> dir = files.openDirectory(".");
    TemporaryCopies copies;
    PendingCopy first = copies.begin(*dir, "COPY.DAT");
    PendingCopy second = copies.begin(*dir, "COPY.DAT");
    ASSERT_TRUE(first.file && second.file);
    EXPECT_TRUE(first.temporary && isTemporaryName(first.name)) << first.name;
    EXPECT_NE(first.name, second.name);
    EXPECT_TRUE(copies.discard(*dir, second));
    // Just one name is left: discard took the second temporary, and COPY.DAT itself does not
    // appear before place.
    EXPECT_EQ(dir->list(), std::vector<std::string>{first.name});
    ASSERT_TRUE(first.file->close());
    EXPECT_EQ(copies.place(*dir, first, "COPY.DAT"), Placement::placed);
    PendingCopy again = copies.begin(*dir, "copy.dat");
    ASSERT_TRUE(again.file && again.file->close());
    EXPECT_EQ(copies.place(*dir, again, "copy.dat"), Placement::exists) << "a name in another case is taken too";
    // The refused copy leaves no temporary behind, although the test never calls discard for it.
    EXPECT_EQ(dir->list(), std::vector<std::string>{"COPY.DAT"});
}

// What a killed run leaves is removed, and nothing else; while another run
// writes in the directory, its temporaries may still be written, so none goes.
TEST(TemporaryCopies, LeftoversGoUnlessAnotherRunWritesThere) {
    test::TempDirectory temp;
    const std::vector<std::string> kept = {".salvor-partial-Ab12C", ".salvor-partial-Ab12Cde", ".SALVOR-PARTIAL-Ab12Cd",
                                           "COPY.DAT"};
    for (const std::string& name : kept) temp.write(name, "kept");
    // Dir123 and Link12 both fit the six-character pattern, so here it is not the name that keeps
    // them but that one is a directory and the other a symbolic link.
    temp.write(".salvor-partial-Dir123/inside", "");
    ASSERT_EQ(::symlink("COPY.DAT", ".salvor-partial-Link12"), 0);
    PosixFileSystem files;
    TemporaryCopies copies;

    temp.write(".salvor-partial-Ab12Cd", "left");
    std::unique_ptr<DirectoryHandle> other = files.openDirectory(".");
    // Taking the directory alone and then sharing it leaves this handle with a shared hold, as a
    // run that is writing there would have.
    ASSERT_TRUE(other->takeAlone());
    other->share();
    std::unique_ptr<DirectoryHandle> dir = files.openDirectory(".");
    EXPECT_TRUE(copies.removeLeftovers(*dir).empty()) << "another run holds the directory";
    EXPECT_TRUE(temp.exists(".salvor-partial-Ab12Cd"));
    // Both handles must go, so that no earlier hold stands in the way of the next one.
    other.reset();
    dir.reset();

    temp.write(".salvor-partial-zz99ZZ", "left");
    dir = files.openDirectory(".");
    // The order counts in this comparison. Ab12Cd is still there from the refused pass above, so
    // both leftovers go in one call.
    EXPECT_EQ(copies.removeLeftovers(*dir), (std::vector<std::string>{".salvor-partial-Ab12Cd", ".salvor-partial-zz99ZZ"}));
    for (const std::string& name : kept) EXPECT_EQ(temp.read(name), "kept") << name;
    EXPECT_TRUE(temp.exists(".salvor-partial-Dir123/inside"));
    EXPECT_TRUE(temp.exists(".salvor-partial-Link12"));
    // Held as in use: a second run now leaves this one's temporaries alone.
    std::unique_ptr<DirectoryHandle> second = files.openDirectory(".");
    EXPECT_FALSE(second->takeAlone());
}

}  // namespace
}  // namespace salvor

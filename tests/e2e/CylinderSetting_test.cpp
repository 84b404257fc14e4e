// SVCYL_1 set far beyond the image: the host knows the image's size, so the
// count is capped to it and the search reads no further than an unset one.

#include <gtest/gtest.h>

#include <string>

#include "support/MkfsImage.h"
#include "support/SalvorRun.h"

namespace salvor::test {
namespace {

TEST(CylinderSetting, ACountBeyondTheImageIsCappedToIt) {
    ScratchDirectory temp("salvor-svcyl");
    std::string error;
    MkfsRequest request;
    request.disk = {20, 16, 63};
    std::optional<MkfsImage> image = MkfsImage::create(temp / "disk.img", request, error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->mtools({"mmd", "::DOCS"})) << image->error();
    ASSERT_TRUE(image->damage());

    ScratchDirectory plainWork("salvor-svcyl-plain");
    SalvorRun plain = runSalvorSearch(*image, plainWork.path());
    ASSERT_EQ(plain.child.exitStatus, 0) << plain.child.output;
    ASSERT_TRUE(plain.searchLog);

    ScratchDirectory cappedWork("salvor-svcyl-capped");
    ChildOptions options;
    options.env["SVCYL_1"] = "99999999";
    options.timeout = std::chrono::seconds(60);
    SalvorRun capped = runSalvorSearch(*image, cappedWork.path(), 437, {}, options);
    ASSERT_FALSE(capped.child.timedOut);
    ASSERT_EQ(capped.child.exitStatus, 0) << capped.child.output;
    EXPECT_NE(capped.child.output.find("SVCYL-1 is larger than disk 1; 20 cylinders used.\n"), std::string::npos)
        << capped.child.output;
    ASSERT_TRUE(capped.searchLog);
    EXPECT_EQ(firstDifference(*capped.searchLog, *plain.searchLog), "");
}

}  // namespace
}  // namespace salvor::test

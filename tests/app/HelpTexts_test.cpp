/*
 * Prints the two usage texts through an Output into a captured console and compares whole screens,
 * with the environment variable SALVOR set in different ways. The hints are dropped for the exact
 * value "fortxt"; upper case, a trailing blank or an empty value keeps them. A change to a text
 * therefore needs the same change in the expected screens.
 */
#include "app/HelpTexts.h"

#include <gtest/gtest.h>

#include <functional>

#include "fat/CodePages.h"
#include "support/ExpectedHelpTexts.h"
#include "support/Fakes.h"

namespace salvor {
namespace {

using test::ALTERNATE_USAGE_BODY_SCREEN;
using test::ALTERNATE_USAGE_HINT_SCREEN;
using test::USAGE_BODY_SCREEN;
using test::USAGE_HINT_SCREEN;

std::string screenOf(const std::function<void(Output&)>& print) {
    test::CaptureConsole console;
    CodePages codePages;
    test::FakeClock clock;
    {
        // The text is flushed and the Output gone before the console is read, so nothing is still
        // held back.
        Output out(console, codePages, clock);
        print(out);
        out.flushAll();
    }
    return console.text;
}

TEST(HelpTexts, HintsAreLeftOutOnlyForSalvorFortxt) {
    struct Case {
        const char* name;
        std::optional<std::string> salvor;
        std::string usage;
        std::string alternateUsage;
    };
    // Without its hint the usage still gets one more line feed; the alternate usage ends with its
    // body.
    const Case cases[] = {
        {"not set", std::nullopt, USAGE_BODY_SCREEN + USAGE_HINT_SCREEN,
         ALTERNATE_USAGE_BODY_SCREEN + ALTERNATE_USAGE_HINT_SCREEN},
        {"fortxt", "fortxt", USAGE_BODY_SCREEN + "\n", ALTERNATE_USAGE_BODY_SCREEN},
        {"upper case", "FORTXT", USAGE_BODY_SCREEN + USAGE_HINT_SCREEN,
         ALTERNATE_USAGE_BODY_SCREEN + ALTERNATE_USAGE_HINT_SCREEN},
        {"with a blank", "fortxt ", USAGE_BODY_SCREEN + USAGE_HINT_SCREEN,
         ALTERNATE_USAGE_BODY_SCREEN + ALTERNATE_USAGE_HINT_SCREEN},
        {"empty", "", USAGE_BODY_SCREEN + USAGE_HINT_SCREEN, ALTERNATE_USAGE_BODY_SCREEN + ALTERNATE_USAGE_HINT_SCREEN},
    };
    for (const Case& c : cases) {
        // A new environment for each row leaves SALVOR unset where the row has no value.
        test::FakeEnvironment env;
        if (c.salvor) env.vars["SALVOR"] = *c.salvor;
        EXPECT_EQ(screenOf([&](Output& out) { printUsage(out, env); }), c.usage) << c.name;
        EXPECT_EQ(screenOf([&](Output& out) { printAlternateUsage(out, env); }), c.alternateUsage) << c.name;
    }
}

}  // namespace
}  // namespace salvor

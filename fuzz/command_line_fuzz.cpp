// The command-line splitter and every keyword taker on any command text, and
// the search and copy forms parsed from what is left.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/CommandLine.h"
#include "app/RunOptions.h"
#include "app/WordList.h"
#include "partition/PartitionLayout.h"

// Splits the input into words once and hands them to two separate users: the single keyword
// takers, then the full option parse, which ends in either the copy or the search form. Parse
// results are dropped, so an input fails only by crashing or hanging.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace salvor;
    // Built with an explicit size, so zero bytes inside the input stay in the text.
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)isWholeCommandLine(text, "EXAMPLE");

    WordList words = splitCommandLine(text);
    for (int i = 1; i <= words.count; ++i) {
        (void)parseDiskName(words.upper(i));
        // numberValue only gets words that isNumberWord accepted.
        if (isNumberWord(words.upper(i))) (void)numberValue(words.upper(i));
    }
    {
        // A copy, so whatever the takers do to it, the parse below still starts from all the
        // words.
        WordList list = words;
        int32_t value = 0;
        std::string typed;
        bool append = false;
        (void)takeKeyword(list, "STRICT");
        (void)takeKeywordNumber(list, "MAX", value);
        (void)takeKeywordValue(list, "SALV", typed);
        takeLogFileWord(list, typed, append);
    }

    RunOptions options;
    PartitionLayout layout;
    options.words = words;
    // Needs options.words filled in first, and runs before copyFamily picks the form.
    takeSharedKeywords(options);
    if (options.copyFamily) {
        (void)parseCopyCommand(options);
    } else {
        (void)parseSearchCommand(options, layout);
    }
    return 0;
}

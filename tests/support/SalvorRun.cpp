/*
 * Starts the built program as a child process and gathers its result and search log.
 * runSalvorSearch only assembles the command line and code page, then goes through runSalvor,
 * which sets the rest of the environment.
 */
#include "support/SalvorRun.h"

#include "support/ExpectedSearchLog.h"

namespace salvor::test {

SalvorRun runSalvor(const MkfsImage& image, const std::string& workDirectory, const std::vector<std::string>& words,
                    ChildOptions options) {
    std::vector<std::string> argv = {SALVOR_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    options.env.try_emplace("SALVOR_DISK1", image.path());
    // Assigned, not try_emplace: the geometry always comes from the image, even when the caller
    // named another path for the disk.
    options.env["SALVOR_GEOMETRY1"] = image.disk().geometryText();
    options.env.try_emplace("CODEPAGE", "437");
    // Without it no run of the built program asks for port access, even as root.
    options.unsetEnv.push_back("SURVEYOR");
    options.workingDirectory = workDirectory;
    SalvorRun run;
    run.child = runChild(argv, options);
    // Read after the child has ended. A salv.txt left from an earlier run would be picked up too,
    // so give each run its own directory.
    run.searchLog = readWholeFile(workDirectory + "/salv.txt");
    return run;
}

SalvorRun runSalvorSearch(const MkfsImage& image, const std::string& workDirectory, int codePage,
                          const std::vector<std::string>& extraWords, ChildOptions options) {
    std::vector<std::string> words = {"1"};
    for (const std::string& w : image.numbers().words()) words.push_back(w);
    words.push_back("salv.txt");
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    // Set before runSalvor, whose default of 437 then leaves it alone; it replaces a CODEPAGE in
    // the options.
    options.env["CODEPAGE"] = std::to_string(codePage);
    return runSalvor(image, workDirectory, words, options);
}

std::string firstDifference(const std::string& actual, const std::string& expected) {
    std::vector<std::string> a = splitCrLf(actual), e = splitCrLf(expected);
    // Runs to the longer text, so a missing or extra last line is reported as well.
    for (size_t i = 0; i < std::max(a.size(), e.size()); ++i) {
        const std::string got = i < a.size() ? a[i] : "<no line>";
        const std::string want = i < e.size() ? e[i] : "<no line>";
        if (got != want) return "line " + std::to_string(i + 1) + ":\n  got:  [" + got + "]\n  want: [" + want + "]";
    }
    if (actual != expected) return "same lines, different line ends";
    return {};
}

ChildOptions utcWithMapfile(const std::string& mapfile) {
    ChildOptions options;
    options.env["TZ"] = "UTC";
    options.env["SALVOR_MAP1"] = mapfile;
    return options;
}

}  // namespace salvor::test

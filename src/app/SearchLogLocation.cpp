/*
 * Settles which search log file a run reads: a path already named is taken without a look at the
 * host, otherwise the current directory is tried before the root.
 */
#include "app/SearchLogLocation.h"

#include "app/HostPaths.h"
#include "app/RunContext.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr const char* DEFAULT_SEARCH_LOG = "salv.txt";
constexpr const char* ROOT_SEARCH_LOG = "\\salv.txt";

}  // namespace

// EntryKind::other is accepted besides plain files; a path of any remaining kind counts as not
// found.
bool searchLogExists(RunContext& ctx, const std::string& programPath) {
    EntryKind kind = ctx.host.files.kind(toHostPath(ctx.host.files, ctx.codePages, programPath));
    return kind == EntryKind::file || kind == EntryKind::other;
}

bool locateSearchLog(RunContext& ctx) {
    if (!ctx.options.searchLogPath.empty()) return true;
    for (const char* candidate : {DEFAULT_SEARCH_LOG, ROOT_SEARCH_LOG}) {
        if (searchLogExists(ctx, candidate)) {
            ctx.options.searchLogPath = candidate;
            return true;
        }
    }
    ctx.out.printScreen(std::string("The file salv.txt not found in current directory") + CRLF);
    ctx.out.printScreen(std::string("or in the root of current partition.") + CRLF);
    return false;
}

}  // namespace salvor

#pragma once
// Listing mode: an overview of a search log file, one line per directory
// section with its cluster number and its long-name path, written to salv.lst
// in the current directory, so the user can pick the clusters for a copy;
// from the search log's twin also salv-list.txt, the same in UTF-8.

#include "platform/Platform.h"

namespace salvor {

struct RunContext;

/// How the copying of a search log into a listing ended.
enum class ListingEnd {
    complete,     // every section listed
    endsEarly,    // the file ended within the two lines after a "Directory cluster:" line
    readFailed,   // the search log could not be read on
    writeFailed,  // a write, sync or close of the listing failed
};

/// Reads the search log to its end and writes one line per "Directory
/// cluster:" line to the listing: the cluster right-aligned in 10 columns,
/// two blanks, the second line after it, CR LF. Complete lines already met
/// are written whatever the end; the listing is synced and closed. A write
/// failure ends the reading and wins over the other ends.
ListingEnd copyListingLines(InputFile& searchLog, OutputFile& listing);

/// The whole mode: locates the search log, refuses an existing salv.lst (and
/// salv-list.txt when the twin is used), writes the listings and reports.
/// Returns the exit status.
int writeListing(RunContext& ctx);

}  // namespace salvor

/*
 * Prints fixed help texts line by line through one helper, which adds the line ends and writes to
 * the screen. The usage and the alternate usage each end in a hint naming a further command, kept
 * in a list of its own so that one environment setting can drop it without touching the main text.
 * The example has no such hint and never consults the environment. Nothing is kept between calls,
 * so the texts can be printed in any order.
 */
#include "app/HelpTexts.h"
#include "base/Text.h"

#include <initializer_list>
#include <string>

namespace salvor {

namespace {


// Each element becomes one line, so a blank line needs an explicit "" in the list; an empty list
// would print nothing at all.
void printLines(Output& out, std::initializer_list<const char*> lines) {
    for (const char* line : lines) out.printScreen(std::string(line) + CRLF);
}

// The comparison is with an optional holding the exact lower-case word, so an unset variable or
// any other value leaves the hints in.
bool hintsLeftOut(const Environment& env) { return env.get("SALVOR") == std::optional<std::string>("fortxt"); }

}  // namespace

void printUsage(Output& out, const Environment& env) {
    printLines(out, {
        "Usage: Salvor <disk number> <cylinder> <head> <sector> <FAT size>",
        "<cluster size> <root>  [copyfiles <directory cluster>] [<search log file>]",
        "",
        "Lists lost, not lost and obsolete directories found in a FAT",
        "partition with FAT at the given location. Short filenames are shown.",
        "<FAT size> in sectors. <cluster size> in KB. <root> entries for FAT16,",
        "root cluster for FAT32. <search log file> extension must be .txt. ",
        "",
        "Or copies files from a lost directory. If the 'copyfiles' option is used,",
        "the current directory must be empty if not root. The directory cluster",
        "numbers can be found in the search log file.",
        "",
        "In pure DOS longname.bat for renaming is added. A file salvor.log is",
        "added with names of files which are not readable or may be fdisk damaged.",
        "Files > 2 GB cannot be copied. The correct DOS codepage should loaded,",
        "or (example) the command 'set codepage=865' issued before search. During",
        "file copying the correct codepage should be loaded.",
        "",
        "Run Salvor from floppy or a partition without problems.",
        "Copied files cannot be expected to be OK.",
    });
    // The main text above does not end in a blank line, so this one stands in for the hints and
    // sets off whatever is printed next.
    if (hintsLeftOut(env)) {
        printLines(out, {""});
        return;
    }
    printLines(out, {"To find the numbers for a disk, type:  Salvor locate <disk number>",
                     "For more information, type: Salvor moreinfo"});
}

void printAlternateUsage(Output& out, const Environment& env) {
    // This list already ends in "", so the hint below it stands apart, and without the hint the
    // text still closes with a blank line. The name salv.lst must stay the one that
    // ListingMode.cpp creates, and a backslash has to be doubled here to show as one.
    printLines(out, {
        "",
        "Alternate usage:  Salvor <directory cluster> dir  [<copy log file>]",
        "Or:               Salvor <directory cluster> tree [<copy log file>]",
        "",
        "A search log file salv.txt must exist in current directory, or in the root",
        "of current partition. Recommended: Put salv.txt and salvor.exe in a new",
        "empty directory, e.g. \\target, and work from there.",
        "",
        "Copies files from lost partition. Directories are created relative",
        "to current directory. If 'tree' is specified, files in subdirectories",
        "are copied. If target subdirectories already exist, they must be empty.",
        "Up to ten <directory cluster> can be entered. If the root directory",
        "cluster number is entered with the tree option, you can add '+lost' to",
        "the command line to include lost directories, beginning with ? in salv.txt.",
        "",
        "If run in a Windows DOS box, long file names are copied. If run in pure",
        "DOS, a file longname.bat for renaming to long file names is created in",
        "each directory. Enough free space should be present.",
        "",
        "With 'partial', a file with sectors that cannot be read is copied whole,",
        "zeros in their place, and salvor.log names the byte ranges missing.",
        "",
        "To stop after current directory, press <Esc>.",
        "To write a directory listing to salv.lst, use:  Salvor list",
        "",
    });
    if (!hintsLeftOut(env)) printLines(out, {"For an example of how to list and copy files, type: Salvor example"});
}

void printExample(Output& out) {
    // The command is built from the table row and must change with it: after disk 1 come 260, 0
    // and 33 for cylinder, head and sector, 1204 for the FAT size, 4 for the cluster size in KB
    // and 2 for the root, in the order printUsage gives. The row's numbers are padded to end under
    // their headings, so a changed value must keep its column width.
    printLines(out, {
        "",
        "Example: From Surveyor or Mapster you have for disk 1:",
        "",
        "-----FAT CHS -Size Cl --Root -Good -Rep. Maybe --Bad YYMMDD DataMB",
        "  260   0 33  1204  4      2  1204     0     0     0 981124    516",
        "",
        "The Salvor command line to list the files to salv.txt is the",
        "disk number followed by the first 6 numbers in the above line, ",
        "followed by the file name salv.txt:",
        "",
        "salvor 1 260 0 33 1204 4 2 salv.txt",
        "",
        "Then find some directory cluster numbers in salv.txt, or do",
        "'salvor list' and find the numbers in salv.lst. Copy salvor.exe",
        "and salv.txt to a new directory e.g. \\target if they are not already",
        "there. The commands to copy a single directory, or an entire tree,",
        "with cluster number 117 (example) are (only do one of these):",
        "",
        "salvor 117 dir",
        "salvor 117 tree",
        "",
        "In most cases the main challenge is to be sure that no copy of lost",
        "files can be in the target partition. This could be the case if partitions",
        "overlap, or old deleted copies of the lost files exist.",
    });
}

}  // namespace salvor

/*
 * Holds the expected help screens as plain string constants, which tests compare with captured
 * console text. Each screen is built from a body and a hint, so that a test can also check the
 * parts alone. Nothing here is taken from the program's own texts, so a change of wording there
 * has to be repeated here before the comparisons hold again. The joined screens are put together
 * at start-up from the parts above them, so the parts must stay defined first.
 */
#pragma once
// The help texts as the screen shows them, written out once for the tests that
// compare whole screens.

#include <string>

namespace salvor::test {

// The space before the first line end belongs to the expected text: an exact comparison fails
// without it. The two line ends after it finish the version line and leave one empty line.
inline const std::string BANNER_BLOCK_SCREEN = "\nSalvor, version 5.5. \n\n";

// The adjacent literals form one string, so each screen line needs its own "\n"; without it two
// lines would run together. The line about the .txt extension ends in a space that counts in the
// comparison.
inline const std::string USAGE_BODY_SCREEN =
    "Usage: Salvor <disk number> <cylinder> <head> <sector> <FAT size>\n"
    "<cluster size> <root>  [copyfiles <directory cluster>] [<search log file>]\n"
    "\n"
    "Lists lost, not lost and obsolete directories found in a FAT\n"
    "partition with FAT at the given location. Short filenames are shown.\n"
    "<FAT size> in sectors. <cluster size> in KB. <root> entries for FAT16,\n"
    "root cluster for FAT32. <search log file> extension must be .txt. \n"
    "\n"
    "Or copies files from a lost directory. If the 'copyfiles' option is used,\n"
    "the current directory must be empty if not root. The directory cluster\n"
    "numbers can be found in the search log file.\n"
    "\n"
    "In pure DOS longname.bat for renaming is added. A file salvor.log is\n"
    "added with names of files which are not readable or may be fdisk damaged.\n"
    "Files > 2 GB cannot be copied. The correct DOS codepage should loaded,\n"
    "or (example) the command 'set codepage=865' issued before search. During\n"
    "file copying the correct codepage should be loaded.\n"
    "\n"
    "Run Salvor from floppy or a partition without problems.\n"
    "Copied files cannot be expected to be OK.\n";
// Follows the usage body directly: that body ends with a single "\n", so no empty line stands
// between them.
inline const std::string USAGE_HINT_SCREEN =
    "To find the numbers for a disk, type:  Salvor locate <disk number>\n"
    "For more information, type: Salvor moreinfo\n";

// Starts with an empty line of its own and ends with another, which sets the hint apart.
// "\\target" is one backslash on the screen.
inline const std::string ALTERNATE_USAGE_BODY_SCREEN =
    "\n"
    "Alternate usage:  Salvor <directory cluster> dir  [<copy log file>]\n"
    "Or:               Salvor <directory cluster> tree [<copy log file>]\n"
    "\n"
    "A search log file salv.txt must exist in current directory, or in the root\n"
    "of current partition. Recommended: Put salv.txt and salvor.exe in a new\n"
    "empty directory, e.g. \\target, and work from there.\n"
    "\n"
    "Copies files from lost partition. Directories are created relative\n"
    "to current directory. If 'tree' is specified, files in subdirectories\n"
    "are copied. If target subdirectories already exist, they must be empty.\n"
    "Up to ten <directory cluster> can be entered. If the root directory\n"
    "cluster number is entered with the tree option, you can add '+lost' to\n"
    "the command line to include lost directories, beginning with ? in salv.txt.\n"
    "\n"
    "If run in a Windows DOS box, long file names are copied. If run in pure\n"
    "DOS, a file longname.bat for renaming to long file names is created in\n"
    "each directory. Enough free space should be present.\n"
    "\n"
    "With 'partial', a file with sectors that cannot be read is copied whole,\n"
    "zeros in their place, and salvor.log names the byte ranges missing.\n"
    "\n"
    "To stop after current directory, press <Esc>.\n"
    "To write a directory listing to salv.lst, use:  Salvor list\n"
    "\n";
inline const std::string ALTERNATE_USAGE_HINT_SCREEN =
    "For an example of how to list and copy files, type: Salvor example\n";

/// Usage with its hint, after the banner block: what an invalid search shows.
inline const std::string INVALID_SEARCH_SCREEN = BANNER_BLOCK_SCREEN + USAGE_BODY_SCREEN + USAGE_HINT_SCREEN;
// Unlike the invalid search screen, this one has no banner block in front, so a test that expects
// the banner must add it.
inline const std::string ALTERNATE_USAGE_SCREEN = ALTERNATE_USAGE_BODY_SCREEN + ALTERNATE_USAGE_HINT_SCREEN;

// The sample row and the sample command must agree when either is edited. The row's 260, 0, 33,
// 1204, 4 and 2 follow disk number 1 in the command, in the order the usage text gives: cylinder,
// head, sector, FAT size, cluster size and root.
inline const std::string EXAMPLE_SCREEN =
    "\n"
    "Example: From Surveyor or Mapster you have for disk 1:\n"
    "\n"
    "-----FAT CHS -Size Cl --Root -Good -Rep. Maybe --Bad YYMMDD DataMB\n"
    "  260   0 33  1204  4      2  1204     0     0     0 981124    516\n"
    "\n"
    "The Salvor command line to list the files to salv.txt is the\n"
    "disk number followed by the first 6 numbers in the above line, \n"
    "followed by the file name salv.txt:\n"
    "\n"
    "salvor 1 260 0 33 1204 4 2 salv.txt\n"
    "\n"
    "Then find some directory cluster numbers in salv.txt, or do\n"
    "'salvor list' and find the numbers in salv.lst. Copy salvor.exe\n"
    "and salv.txt to a new directory e.g. \\target if they are not already\n"
    "there. The commands to copy a single directory, or an entire tree,\n"
    "with cluster number 117 (example) are (only do one of these):\n"
    "\n"
    "salvor 117 dir\n"
    "salvor 117 tree\n"
    "\n"
    "In most cases the main challenge is to be sure that no copy of lost\n"
    "files can be in the target partition. This could be the case if partitions\n"
    "overlap, or old deleted copies of the lost files exist.\n";

}  // namespace salvor::test

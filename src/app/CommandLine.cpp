/*
 * Parses a command by taking known keywords out of a shared word list until only positional words
 * are left, so a leftover keyword fails the count, number or disk checks. takeSharedKeywords must
 * run first: parseCopyCommand relies on the errNum and allowTree it sets, and both command parsers
 * expect the shared words to be gone. parseCopyCommand then leaves the cluster numbers in the list
 * for the copy run, while parseSearchCommand stores the values of its words in the
 * PartitionLayout.
 */
#include "app/CommandLine.h"

#include <string_view>

#include "app/CommandKeywords.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr int SEARCH_WORDS = 7;
// The seven search words, then COPYFILES and its directory number.
constexpr int COPYFILES_SEARCH_WORDS = 9;
constexpr int COPYFILES_SLOT = 8;
constexpr size_t DISK_NAME_WIDTH = 30;
constexpr int IDE_DEVICES = 16;
// Device n has the two characters at 2n - 1: channel letter, then master or slave.
constexpr std::string_view IDE_DEVICE_CODES = "PMPSSMSSTMTSQMQS5M5S6M6S7M7S8M8S ";

void takeModeKeywords(WordList& list, SearchOptions& options) {
    options.qad = takeKeyword(list, KEYWORD_QAD);
    options.strict = takeKeyword(list, KEYWORD_STRICT);
    options.noStrict = takeKeyword(list, KEYWORD_NOSTRICT);
    options.fatFile = takeKeyword(list, KEYWORD_FATFILE);
    options.useXms = takeKeyword(list, KEYWORD_XMS);
}

/// The first selection keyword wins; a second one stays and spoils the command.
void takeFatCopy(WordList& list, SearchOptions& options) {
    if (takeKeyword(list, KEYWORD_FAT1)) {
        options.fatCopy = FatCopy::first;
    } else if (takeKeyword(list, KEYWORD_FAT2)) {
        options.fatCopy = FatCopy::second;
    } else if (takeKeyword(list, KEYWORD_NOFAT)) {
        options.fatCopy = FatCopy::none;
    } else if (takeKeyword(list, KEYWORD_DEFAULT1)) {
        options.fatCopy = FatCopy::preferFirst;
    } else {
        options.fatCopy = FatCopy::preferSecond;
    }
}

/// Each keyword of a chain is only looked for when the one before it was found.
void takeAdjustments(WordList& list, LayoutArguments& args, SearchOptions& options) {
    options.adjustClustersOn = takeKeywordNumber(list, KEYWORD_ADJUSTCLUSTERS, args.adjustClusters);

    // The && stops at the first keyword missing. After FROM 5 ADJUST 3 without TO, ADJUST and its
    // number stay in the list, and positionalWordsValid refuses the command.
    options.adjustOn = takeKeywordNumber(list, KEYWORD_FROM, args.adjustFromArg) &&
                       takeKeywordNumber(list, KEYWORD_TO, args.adjustToArg) &&
                       takeKeywordNumber(list, KEYWORD_ADJUST, args.adjustArg);

    args.damageFirstSector = 0;
    args.damageLength = 0;
    if (takeKeywordNumber(list, KEYWORD_D1, args.damageFirstSector)) {
        // DNUM is optional, so its result is not tested and D1 alone is accepted.
        takeKeywordNumber(list, KEYWORD_DNUM, args.damageLength);
    }

    args.fdiskFirstCylinder = 0;
    args.fdiskLastCylinder = 0;
    options.fdiskDamage = takeKeywordNumber(list, KEYWORD_FCYL1, args.fdiskFirstCylinder) &&
                          takeKeywordNumber(list, KEYWORD_FCYL2, args.fdiskLastCylinder);
}

bool positionalWordsValid(const WordList& list) {
    // The count comes first, so that word 8 is compared only when nine words exist. Word 1 is left
    // to parseDiskName, because a disk may be a code such as PM.
    if (list.count != SEARCH_WORDS && list.count != COPYFILES_SEARCH_WORDS) return false;
    for (int i = 2; i <= list.count; ++i) {
        if (i != COPYFILES_SLOT && !isNumberWord(list.upper(i))) return false;
    }
    return list.count == SEARCH_WORDS || list.upper(COPYFILES_SLOT) == KEYWORD_COPYFILES;
}

std::string fixedWidth(std::string text, size_t width) {
    // resize also cuts a text longer than the width.
    text.resize(width, ' ');
    return text;
}

bool anyCopyFamilyWord(const WordList& list) {
    for (int i = 1; i <= list.count; ++i) {
        const std::string& word = list.upper(i);
        if (word == KEYWORD_LIST || word == KEYWORD_DIR || word == KEYWORD_TREE || word == KEYWORD_MOREINFO) {
            return true;
        }
    }
    return false;
}

/// Without "SUMMARY" the first log file word names the output log file and the
/// next one the summary file; with it the first one names the summary file.
void takeLogFiles(RunOptions& options) {
    WordList& words = options.words;
    options.outputLogName.clear();
    if (!takeKeyword(words, KEYWORD_SUMMARY)) takeLogFileWord(words, options.outputLogName, options.outputLogAppend);
    options.listing.brief = takeKeyword(words, KEYWORD_BRIEF);
    options.listing.errNum = takeKeyword(words, KEYWORD_ERRNUM);
    options.allowTree = options.listing.errNum && takeKeyword(words, KEYWORD_ALLOWTREE);
    takeLogFileWord(words, options.summaryName, options.summaryAppend);
}

// False means that neither DIR nor TREE was there. Only one of +LOST and LOST is taken; the other
// would stay and fail the number check in parseCopyCommand.
bool takeCopyForm(RunOptions& options) {
    WordList& words = options.words;
    options.copyForm = CopyForm::tree;
    if (takeKeyword(words, KEYWORD_DIR)) {
        options.copyForm = CopyForm::directory;
        return true;
    }
    if (!takeKeyword(words, KEYWORD_TREE)) return false;
    if (takeKeyword(words, KEYWORD_PLUS_LOST)) {
        options.copyForm = CopyForm::treeWithLost;
    } else if (takeKeyword(words, KEYWORD_LOST)) {
        options.copyForm = CopyForm::lostOnly;
    }
    return true;
}

}  // namespace

bool isWholeCommandLine(std::string_view commandText, std::string_view word) {
    return trimBlanks(commandText) == word;
}

void takeSharedKeywords(RunOptions& options) {
    WordList& words = options.words;
    if (takeKeyword(words, KEYWORD_DOS)) options.longNames = false;
    takeKeywordValue(words, KEYWORD_SALV, options.searchLogPath);
    takeLogFiles(options);
    // Asked after the log file words and the SALV value are gone, so a search log named LIST after
    // SALV does not count as a command word.
    options.copyFamily = anyCopyFamilyWord(words);

    ListingOptions& listing = options.listing;
    listing.maxValue = 0;
    listing.minValue = 0;
    takeKeywordNumber(words, KEYWORD_MAX, listing.maxValue);
    takeKeywordNumber(words, KEYWORD_MIN, listing.minValue);
    options.noEmptyCheck = takeKeyword(words, KEYWORD_NER);
    listing.partial = takeKeyword(words, KEYWORD_PARTIAL);
    options.checkSerial = !takeKeyword(words, KEYWORD_NOSERIAL);
}

CopyCommandCheck parseCopyCommand(RunOptions& options) {
    if (!takeCopyForm(options)) return CopyCommandCheck::alternateUsage;
    // DIR may go with ERRNUM as it is; the tree forms need ALLOWTREE too.
    if (options.copyForm != CopyForm::directory && options.listing.errNum && !options.allowTree) {
        return CopyCommandCheck::alternateUsage;
    }
    const WordList& words = options.words;
    // Checked before the count: eleven words of which one is not a number give alternateUsage,
    // eleven numbers tooManyClusters.
    for (int i = 1; i <= words.count; ++i) {
        if (!isNumberWord(words.upper(i))) return CopyCommandCheck::alternateUsage;
    }
    if (words.count == 0) return CopyCommandCheck::alternateUsage;
    if (words.count > MAX_COPY_CLUSTERS) return CopyCommandCheck::tooManyClusters;
    return CopyCommandCheck::valid;
}

bool parseSearchCommand(RunOptions& runOptions, PartitionLayout& layout) {
    WordList& list = runOptions.words;
    LayoutArguments& args = layout.args;
    SearchOptions& options = layout.options;
    takeModeKeywords(list, options);
    takeFatCopy(list, options);
    takeAdjustments(list, args, options);
    // The list must hold only positional words by now, as the fixed indexes below depend on it. On
    // failure the options set above stay changed.
    if (!positionalWordsValid(list)) return false;

    runOptions.copyFilesDirectory.reset();
    if (list.count == COPYFILES_SEARCH_WORDS) runOptions.copyFilesDirectory = numberValue(list.upper(COPYFILES_SEARCH_WORDS));

    args.disk = parseDiskName(list.upper(1));
    args.diskName = fixedWidth(list.upper(1), DISK_NAME_WIDTH);
    // An unknown disk ends the parse with the numbers not yet stored, though diskName is already
    // set.
    if (args.disk.isNone()) return false;

    args.cylinder = numberValue(list.upper(2));
    args.head = numberValue(list.upper(3));
    args.sector = numberValue(list.upper(4));
    args.fatSizeArg = numberValue(list.upper(5));
    args.clusterKB = numberValue(list.upper(6));
    args.root = numberValue(list.upper(7));
    return true;
}

DiskId parseDiskName(std::string argument) {
    std::string_view text = trimBlanks(argument);
    // One digit only: 9 and 12 fall through to the IDE codes, match none and give no disk.
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '8') return DiskId::bios(text[0] - '0');
    for (int n = 1; n <= IDE_DEVICES; ++n) {
        // Steps through the codes in pairs, so no match straddles two: n = 3 reads SM at offset 4,
        // and the MP at offset 1 is not seen.
        if (text == IDE_DEVICE_CODES.substr(size_t(2 * n - 2), 2)) return DiskId::ide(n);
    }
    return DiskId();
}

}  // namespace salvor

#include "app/CommandLine.h"

#include <string_view>

#include "base/Text.h"
#include "disk/DiskInfo.h"

namespace salvor {

namespace {

constexpr int SEARCH_WORDS = 7;
constexpr int COPYFILES_SEARCH_WORDS = 9;
constexpr int COPYFILES_SLOT = 8;
constexpr size_t DISK_NAME_WIDTH = 30;
constexpr int IDE_DEVICES = 16;
// Device n has the two characters at 2n - 1: channel letter, then master or slave.
constexpr std::string_view IDE_DEVICE_CODES = "PMPSSMSSTMTSQMQS5M5S6M6S7M7S8M8S ";

void takeModeKeywords(WordList& list, PartitionLayout& layout) {
    layout.qad = toFlag(takeKeyword(list, "QAD"));
    layout.strict = toFlag(takeKeyword(list, "STRICT"));
    layout.noStrict = toFlag(takeKeyword(list, "NOSTRICT"));
    layout.fatFile = toFlag(takeKeyword(list, "FATFILE"));
    layout.useXms = toFlag(takeKeyword(list, "XMS"));
}

/// The first selection keyword wins; a second one stays and spoils the command.
void takeFatCopy(WordList& list, PartitionLayout& layout) {
    layout.noFat = FLAG_FALSE;
    if (takeKeyword(list, "FAT1")) {
        layout.fatCopy = FAT_COPY_FIRST;
    } else if (takeKeyword(list, "FAT2")) {
        layout.fatCopy = FAT_COPY_SECOND;
    } else if (takeKeyword(list, "NOFAT")) {
        layout.fatCopy = FAT_COPY_NONE;
        layout.noFat = FLAG_TRUE;
    } else if (takeKeyword(list, "DEFAULT1")) {
        layout.fatCopy = FAT_COPY_PREFER_FIRST;
    } else {
        layout.fatCopy = FAT_COPY_PREFER_SECOND;
    }
}

/// Each keyword of a chain is only looked for when the one before it was found.
void takeAdjustments(WordList& list, PartitionLayout& layout) {
    layout.adjustClustersOn = toFlag(takeKeywordNumber(list, "ADJUSTCLUSTERS", layout.adjustClusters));

    layout.adjustOn = FLAG_FALSE;
    if (takeKeywordNumber(list, "FROM", layout.adjustFromArg) &&
        takeKeywordNumber(list, "TO", layout.adjustToArg) &&
        takeKeywordNumber(list, "ADJUST", layout.adjustArg)) {
        layout.adjustOn = FLAG_TRUE;
    }

    layout.damageFirstSector = 0;
    layout.damageLength = 0;
    if (takeKeywordNumber(list, "D1", layout.damageFirstSector)) {
        takeKeywordNumber(list, "DNUM", layout.damageLength);
    }

    layout.fdiskFirstCylinder = 0;
    layout.fdiskLastCylinder = 0;
    layout.fdiskDamage = FLAG_FALSE;
    if (takeKeywordNumber(list, "FCYL1", layout.fdiskFirstCylinder) &&
        takeKeywordNumber(list, "FCYL2", layout.fdiskLastCylinder)) {
        layout.fdiskDamage = FLAG_TRUE;
    }
}

bool positionalWordsValid(const WordList& list) {
    if (list.count != SEARCH_WORDS && list.count != COPYFILES_SEARCH_WORDS) return false;
    for (int i = 2; i <= list.count; ++i) {
        if (i != COPYFILES_SLOT && !isNumberWord(list.upper(i))) return false;
    }
    return list.count == SEARCH_WORDS || list.upper(COPYFILES_SLOT) == "COPYFILES";
}

std::string fixedWidth(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

bool anyCopyFamilyWord(const WordList& list) {
    for (int i = 1; i <= list.count; ++i) {
        const std::string& word = list.upper(i);
        if (word == "LIST" || word == "DIR" || word == "TREE" || word == "MOREINFO") return true;
    }
    return false;
}

/// Without "SUMMARY" the first log file word names the output log file and the
/// next one the summary file; with it the first one names the summary file.
void takeLogFiles(RunOptions& options, PartitionLayout& layout) {
    WordList& words = options.words;
    options.outputLogName.clear();
    if (!takeKeyword(words, "SUMMARY")) takeLogFileWord(words, options.outputLogName, options.outputLogAppend);
    layout.brief = toFlag(takeKeyword(words, "BRIEF"));
    layout.errNum = toFlag(takeKeyword(words, "ERRNUM"));
    options.allowTree = layout.errNum != FLAG_FALSE && takeKeyword(words, "ALLOWTREE");
    takeLogFileWord(words, options.summaryName, options.summaryAppend);
}

bool takeCopyForm(RunOptions& options) {
    WordList& words = options.words;
    options.plusLost = false;
    options.lostOnly = false;
    options.singleDirectory = takeKeyword(words, "DIR");
    if (options.singleDirectory) return true;
    if (!takeKeyword(words, "TREE")) return false;
    options.plusLost = takeKeyword(words, "+LOST");
    if (!options.plusLost) options.lostOnly = takeKeyword(words, "LOST");
    return true;
}

}  // namespace

bool isWholeCommandLine(std::string_view commandText, std::string_view word) {
    return trimBlanks(commandText) == word;
}

void takeSharedKeywords(RunOptions& options, PartitionLayout& layout) {
    WordList& words = options.words;
    if (takeKeyword(words, "DOS")) options.longNames = false;
    takeKeywordValue(words, "SALV", options.searchLogPath);
    takeLogFiles(options, layout);
    options.copyFamily = anyCopyFamilyWord(words);

    layout.maxValue = 0;
    layout.minValue = 0;
    takeKeywordNumber(words, "MAX", layout.maxValue);
    takeKeywordNumber(words, "MIN", layout.minValue);
    options.noEmptyCheck = takeKeyword(words, "NER");
    layout.checkSerial = toFlag(!takeKeyword(words, "NOSERIAL"));
    layout.adjustAmount = 0;
}

CopyCommandCheck parseCopyCommand(RunOptions& options, const PartitionLayout& layout) {
    if (!takeCopyForm(options)) return CopyCommandCheck::alternateUsage;
    if (!options.singleDirectory && layout.errNum != FLAG_FALSE && !options.allowTree) {
        return CopyCommandCheck::alternateUsage;
    }
    const WordList& words = options.words;
    for (int i = 1; i <= words.count; ++i) {
        if (!isNumberWord(words.upper(i))) return CopyCommandCheck::alternateUsage;
    }
    if (words.count == 0) return CopyCommandCheck::alternateUsage;
    if (words.count > MAX_COPY_CLUSTERS) return CopyCommandCheck::tooManyClusters;
    return CopyCommandCheck::valid;
}

bool parseSearchCommand(WordList& list, PartitionLayout& layout) {
    takeModeKeywords(list, layout);
    takeFatCopy(list, layout);
    takeAdjustments(list, layout);
    if (!positionalWordsValid(list)) return false;

    layout.copyFiles = FLAG_FALSE;
    if (list.count == COPYFILES_SEARCH_WORDS) {
        layout.copyFilesCluster = numberValue(list.upper(COPYFILES_SEARCH_WORDS));
        layout.copyFiles = FLAG_TRUE;
    }

    layout.diskNumber = parseDiskName(list.upper(1));
    layout.diskName = fixedWidth(list.upper(1), DISK_NAME_WIDTH);
    if (layout.diskNumber == DISK_NONE) return false;

    layout.cylinder = numberValue(list.upper(2));
    layout.head = numberValue(list.upper(3));
    layout.sector = numberValue(list.upper(4));
    layout.fatSizeArg = numberValue(list.upper(5));
    layout.clusterKB = numberValue(list.upper(6));
    layout.root = numberValue(list.upper(7));
    return true;
}

int16_t parseDiskName(std::string argument) {
    std::string_view text = trimBlanks(argument);
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '8') {
        return int16_t(FIRST_BIOS_DISK + (text[0] - '1'));
    }
    for (int n = 1; n <= IDE_DEVICES; ++n) {
        if (text == IDE_DEVICE_CODES.substr(size_t(2 * n - 2), 2)) return int16_t(n);
    }
    return DISK_NONE;
}

}  // namespace salvor

#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/CopyForm.h"
#include "app/WordList.h"
#include "scan/ListingOptions.h"

namespace salvor {

inline constexpr const char* BANNER = "Salvor, version 5.5. ";

constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_ERROR = 1;
constexpr int EXIT_HELP = 2;

/// What start-up takes from the environment and the command line. Texts are
/// bytes of the active code page.
struct RunOptions {
    int16_t codePage = 437;
    bool longNames = true;  // the host has long names; "DOS" clears it
    std::string windowsText;
    std::string banner = BANNER;
    std::string commandText;  // upper-cased command line
    WordList words;
    std::string searchLogPath;  // copy and listing mode; as typed
    std::string outputLogName;  // as typed
    bool outputLogAppend = false;
    std::string summaryName;  // as typed
    bool summaryAppend = false;
    bool copyFamily = false;
    ListingOptions listing;  // BRIEF, ERRNUM, MAX, MIN
    bool allowTree = false;  // ALLOWTREE
    bool noEmptyCheck = false;  // NER
    bool checkSerial = false;   // set unless NOSERIAL
    std::optional<int32_t> copyFilesDirectory;  // the search's COPYFILES: the one directory listed, its files copied
    CopyForm copyForm = CopyForm::tree;
    std::string startDirectory;  // relative to the drive root, "\" separated, empty for the root
};

}  // namespace salvor

#include "copy/TemporaryCopies.h"

namespace salvor {

namespace {

constexpr std::string_view RANDOM_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names of six random characters meet another only by a rare chance; so many
// tries in a row mean something else is wrong with the directory.
constexpr int MAX_TEMPORARY_TRIES = 100;

bool inAlphabet(char c) { return RANDOM_ALPHABET.find(c) != std::string_view::npos; }

}  // namespace

bool isTemporaryName(std::string_view name) {
    if (name.size() != TEMPORARY_PREFIX.size() + TEMPORARY_RANDOM_CHARACTERS || !beginsAsTemporary(name)) return false;
    for (char c : name.substr(TEMPORARY_PREFIX.size())) {
        if (!inAlphabet(c)) return false;
    }
    return true;
}

bool beginsAsTemporary(std::string_view name) { return name.substr(0, TEMPORARY_PREFIX.size()) == TEMPORARY_PREFIX; }

std::string TemporaryCopies::temporaryName() {
    if (!random_) random_.emplace(std::random_device{}());
    std::uniform_int_distribution<size_t> pick(0, RANDOM_ALPHABET.size() - 1);
    std::string name(TEMPORARY_PREFIX);
    for (size_t i = 0; i < TEMPORARY_RANDOM_CHARACTERS; ++i) name += RANDOM_ALPHABET[pick(*random_)];
    return name;
}

PendingCopy TemporaryCopies::begin(DirectoryHandle& dir, const std::string& target) {
    if (renamesRefused_) return {dir.createNew(target).file, target, false};
    for (int i = 0; i < MAX_TEMPORARY_TRIES; ++i) {
        std::string name = temporaryName();
        NewFile made = dir.createOwn(name);
        if (made.file) return {std::move(made.file), std::move(name), true};
        if (!made.nameTaken) break;
    }
    return {};
}

// A refusal may be of the name alone (a character the file system does not
// hold): a rename between two temporaries tells the two apart.
Placement TemporaryCopies::place(DirectoryHandle& dir, const PendingCopy& copy, const std::string& target) {
    if (!copy.temporary) return Placement::placed;
    const RenameResult renamed = dir.renameNoReplace(copy.name, target);
    if (renamed == RenameResult::renamed) return Placement::placed;
    Placement placement = renamed == RenameResult::nameTaken ? Placement::exists : Placement::failed;
    std::string left = copy.name;
    if (renamed == RenameResult::refused) {
        const std::string probe = temporaryName();
        const RenameResult probed = dir.renameNoReplace(copy.name, probe);
        if (probed == RenameResult::renamed) left = probe;
        if (probed == RenameResult::refused) {
            renamesRefused_ = true;
            placement = Placement::refused;
        }
    }
    dir.remove(left);
    return placement;
}

bool TemporaryCopies::discard(DirectoryHandle& dir, PendingCopy& copy) {
    if (copy.file) copy.file->close();
    return dir.remove(copy.name);
}

std::vector<std::string> TemporaryCopies::removeLeftovers(DirectoryHandle& dir) {
    std::vector<std::string> removed;
    if (dir.takeAlone()) {
        for (const std::string& name : dir.list().value_or(std::vector<std::string>{})) {
            if (isTemporaryName(name) && dir.kind(name) == EntryKind::file && dir.remove(name)) removed.push_back(name);
        }
    }
    dir.share();
    return removed;
}

}  // namespace salvor

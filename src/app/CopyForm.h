#pragma once
// The copy command's form: DIR, TREE, TREE +LOST or TREE LOST.

#include <cstdint>

namespace salvor {

enum class CopyForm : uint8_t {
    directory,     // DIR: the one directory
    tree,          // TREE: the directory and all below it; from the root, none of the lost ones
    treeWithLost,  // TREE +LOST: from the root, the lost directories too
    lostOnly,      // TREE LOST: from the root, the lost directories alone
};

/// Whether a tree copied from the root takes the lost directories, and the ones not lost.
constexpr bool takesLostDirectories(CopyForm form) {
    return form == CopyForm::treeWithLost || form == CopyForm::lostOnly;
}
constexpr bool takesDirectoriesNotLost(CopyForm form) { return form != CopyForm::lostOnly; }

}  // namespace salvor

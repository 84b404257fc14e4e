#pragma once
// The real file system with a chosen directory standing in for the root of
// the current drive, so tests can place "\salv.txt" without touching /, and
// with reads that can be made to fail.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/PosixFileSystem.h"
#include "support/MemoryLogFiles.h"

namespace salvor::test {

class RootedFileSystem : public PosixFileSystem {
public:
    std::string root;
    /// When set, every file opened for reading fails from this offset on.
    std::optional<size_t> readsFailAt;
    std::optional<std::string> currentMountPoint() const override { return root; }
    std::unique_ptr<InputFile> openRead(const std::string& path) override {
        std::unique_ptr<InputFile> file = PosixFileSystem::openRead(path);
        if (!file || !readsFailAt) return file;
        std::string text(size_t(file->size()), '\0');
        file->readAt(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
        return std::make_unique<TextInputFile>(text, 8, *readsFailAt);
    }
};

}  // namespace salvor::test

#pragma once
// The small text files a copied directory may get, its failure log and its
// rename script: made when their first line comes, each line written out at
// once. They are small, so a write that fails shows where it is checked, and
// a run that ends on a fatal error (a full disk) keeps every line written.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace salvor {

class FileService;

class DirectoryTextFile {
public:
    /// The name to try when name was found taken at the moment of making the
    /// file (another run wrote into the folder since it was chosen); nothing
    /// when there is none.
    using NextName = std::optional<std::string> (*)(const std::string& name);
    enum class Outcome { written, notCreated, notWritten };

    DirectoryTextFile(FileService& files, DirectoryHandle& dir) : files_(files), dir_(dir) {}

    /// For the next directory: nothing made yet, to be made under name.
    void expect(std::string name, NextName next);
    /// Makes the file when it is not there yet, then writes the text and
    /// hands it to the host. A file whose first line fails is removed again,
    /// so that no empty file stays behind.
    Outcome writeLine(std::string_view text);
    /// Writes out and fsyncs what was written; true when nothing was made.
    bool sync();
    /// True when nothing was made or it closes cleanly.
    bool close();

private:
    FileService& files_;
    DirectoryHandle& dir_;
    std::string name_;
    NextName next_ = nullptr;
    std::unique_ptr<OutputFile> file_;
    bool holdsLines_ = false;
};

}  // namespace salvor

#pragma once
// A directory handle that does what the real one it holds does: test doubles
// derive from it and change the calls they are about (a write that fails, a
// name taken at the last moment).

#include <memory>
#include <string>
#include <utility>

#include "platform/Platform.h"

namespace salvor::test {

class ForwardingDirectory : public DirectoryHandle {
public:
    explicit ForwardingDirectory(std::unique_ptr<DirectoryHandle> inner) : inner_(std::move(inner)) {}

    std::optional<std::string> find(const std::string& name) const override { return inner_->find(name); }
    EntryKind kind(const std::string& name) const override { return inner_->kind(name); }
    EntryKind followedKind(const std::string& name) const override { return inner_->followedKind(name); }
    std::optional<std::vector<std::string>> list() const override { return inner_->list(); }
    std::unique_ptr<DirectoryHandle> openDirectory(const std::string& name) const override {
        return inner_->openDirectory(name);
    }
    bool makeDirectory(const std::string& name) override { return inner_->makeDirectory(name); }
    NewFile createNew(const std::string& name) override { return inner_->createNew(name); }
    NewFile createOwn(const std::string& name) override { return inner_->createOwn(name); }
    bool remove(const std::string& name) override { return inner_->remove(name); }
    bool setModificationTime(const std::string& name, int64_t seconds) override {
        return inner_->setModificationTime(name, seconds);
    }
    RenameResult renameNoReplace(const std::string& from, const std::string& to) override {
        return inner_->renameNoReplace(from, to);
    }
    bool takeAlone() override { return inner_->takeAlone(); }
    void share() override { inner_->share(); }
    bool syncFileSystem() override { return inner_->syncFileSystem(); }

protected:
    DirectoryHandle& inner() const { return *inner_; }

private:
    std::unique_ptr<DirectoryHandle> inner_;
};

/// An output file that does what the one it holds does.
class ForwardingOutputFile : public OutputFile {
public:
    explicit ForwardingOutputFile(std::unique_ptr<OutputFile> inner) : inner_(std::move(inner)) {}
    bool write(std::span<const uint8_t> bytes) override { return inner_->write(bytes); }
    bool flush() override { return inner_->flush(); }
    void startWriteBack() override { inner_->startWriteBack(); }
    bool sync() override { return inner_->sync(); }
    bool close() override { return inner_->close(); }
    WriteFailure failure() const override { return inner_->failure(); }

protected:
    OutputFile& inner() { return *inner_; }

private:
    std::unique_ptr<OutputFile> inner_;
};

}  // namespace salvor::test

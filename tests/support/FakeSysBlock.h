#pragma once
// A made-up /sys holding the block devices a test names, laid out as the
// kernel lays them out: each device a directory below devices/ with its dev,
// size and uevent files, a partition inside its disk's directory, and
// dev/block/MAJ:MIN a link to the device's directory.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace salvor::test {

class FakeSysBlock {
public:
    explicit FakeSysBlock(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_ / "dev" / "block");
    }
    std::string root() const { return root_.string(); }

    void disk(const std::string& name, DeviceNumber number, int64_t sectors) {
        add(name, root_ / "devices" / "virtual" / "block" / name, number, sectors);
    }
    void partition(const std::string& disk, const std::string& name, DeviceNumber number, int64_t start,
                   int64_t sectors) {
        std::filesystem::path directory = directories_.at(disk) / name;
        add(name, directory, number, sectors);
        write(directory / "partition", std::to_string(name.back() - '0'));
        write(directory / "start", std::to_string(start));
    }
    void loop(const std::string& name, DeviceNumber number, int64_t sectors, const std::string& backingFile,
              int64_t offset, int64_t sizeLimit) {
        disk(name, number, sectors);
        std::filesystem::path loop = directories_.at(name) / "loop";
        write(loop / "backing_file", backingFile);
        write(loop / "offset", std::to_string(offset));
        write(loop / "sizelimit", std::to_string(sizeLimit));
    }
    /// The devices it is made of are listed as slaves, which are not followed.
    void mapper(const std::string& name, DeviceNumber number, int64_t sectors, const std::vector<std::string>& slaves) {
        disk(name, number, sectors);
        std::filesystem::create_directories(directories_.at(name) / "slaves");
        for (const std::string& slave : slaves) {
            std::filesystem::create_directory_symlink(directories_.at(slave), directories_.at(name) / "slaves" / slave);
        }
    }

private:
    static void write(const std::filesystem::path& file, const std::string& line) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << line << "\n";
    }
    static std::string text(DeviceNumber number) {
        return std::to_string(number.major) + ":" + std::to_string(number.minor);
    }
    void add(const std::string& name, const std::filesystem::path& directory, DeviceNumber number, int64_t sectors) {
        directories_[name] = directory;
        write(directory / "dev", text(number));
        write(directory / "size", std::to_string(sectors));
        write(directory / "uevent", "MAJOR=" + std::to_string(number.major) + "\nMINOR=" +
                                        std::to_string(number.minor) + "\nDEVNAME=" + name);
        std::filesystem::create_directory_symlink(std::filesystem::relative(directory, root_ / "dev" / "block"),
                                                  root_ / "dev" / "block" / text(number));
    }

    std::filesystem::path root_;
    std::map<std::string, std::filesystem::path> directories_;
};

}  // namespace salvor::test

#pragma once
// Stand-ins for the host services in tests.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk/SectorReads.h"
#include "testing/NoPortIo.h"
#include "platform/Platform.h"

namespace salvor::test {

class FakeEnvironment : public Environment {
public:
    std::map<std::string, std::string> vars;
    std::optional<std::string> get(const std::string& name) const override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
};

/// Collects what reaches the screen.
class CaptureConsole : public Console {
public:
    std::string text;
    bool terminal = false;
    void write(std::string_view utf8) override { text.append(utf8); }
    void flush() override {}
    bool isTerminal() const override { return terminal; }
};

/// Time that passes only as it is read: each reading is step milliseconds
/// after the one before, so a wait that gives up takes no real time. With
/// step 0 it moves only when the test moves it.
class FakeClock : public Clock {
public:
    int64_t now = 0;
    int64_t step = 1;
    int64_t milliseconds() override {
        now += step;
        return now;
    }
};

/// As many processors as the test says: four, where two threads read ahead
/// of the scan, unless it says otherwise.
class FixedProcessors : public Processors {
public:
    int count = 4;
    int usable() override { return count; }
};

/// The keys a test has the user press, one per poll, then none.
class FakeKeyboard : public Keyboard {
public:
    std::vector<int> keys;
    int poll() override {
        if (keys.empty()) return 0;
        int key = keys.front();
        keys.erase(keys.begin());
        return key;
    }
};

/// A BIOS that has no disks.
class NoBios : public BiosDiskService {
public:
    void int13(Registers& regs, LowMemory&) override { regs.flags |= CARRY_FLAG; }
    std::string describeDisk(int n) override { return "Disk " + std::to_string(n) + ": none"; }
    std::string prepareDisk(int) override { return {}; }
};

/// A file system with nothing in it, for code that never touches files.
class NoFiles : public FileSystem {
public:
    EntryKind kind(const std::string&) const override { return EntryKind::missing; }
    std::string resolve(const std::string& path) const override { return path; }
    std::unique_ptr<InputFile> openRead(const std::string&) override { return nullptr; }
    std::unique_ptr<OutputFile> createNew(const std::string&) override { return nullptr; }
    std::unique_ptr<OutputFile> openAppend(const std::string&) override { return nullptr; }
    std::optional<std::vector<std::string>> list(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> currentDirectory() const override { return std::nullopt; }
    std::optional<std::string> currentMountPoint() const override { return std::nullopt; }
};

/// The drive the program runs from: C:, on a volume the test sets, lying on
/// the sectors the test's rule says. Records what it was asked.
class FakeCurrentDrive : public CurrentDriveService {
public:
    uint16_t driveNumber = 2;
    std::optional<DriveVolume> onVolume = DriveVolume{};
    std::function<bool(int n, int64_t first, int64_t last)> lyingOn = [](int, int64_t, int64_t) { return false; };

    struct Question {
        int n;
        int64_t first, last;
        bool operator==(const Question&) const = default;
    };
    std::vector<Question> overlapQuestions;
    int volumeQuestions = 0;

    /// A FAT volume with this serial number.
    static FakeCurrentDrive withSerial(uint32_t serial) {
        FakeCurrentDrive drive;
        drive.onVolume = DriveVolume{DeviceNumber{7, 0}, true, serial};
        return drive;
    }

    uint16_t number() override { return driveNumber; }
    std::optional<DriveVolume> volume() override {
        ++volumeQuestions;
        return onVolume;
    }
    bool overlapsDisk(int n, int64_t first, int64_t last) override {
        overlapQuestions.push_back({n, first, last});
        return lyingOn(n, first, last);
    }
};

/// Stop signals that never come unless the test says so.
class FakeStopSignals : public StopSignals {
public:
    bool requested = false;
    void catchSignals() override {}
    void release() override {}
    bool stopRequested() const override { return requested; }
};

/// The host services a test leaves alone, held together. The test owns the
/// file system, and the BIOS when disks matter, and forms its Host from them.
struct FakeHostServices {
    FakeEnvironment env;
    CaptureConsole console;
    NoBios noBios;
    FakeKeyboard keyboard;
    NoPortIo ports;
    FakeCurrentDrive drive;
    FakeClock clock;
    FixedProcessors processors;
    FakeStopSignals stops;

    Host hostWith(FileSystem& files) { return hostWith(files, noBios); }
    Host hostWith(FileSystem& files, BiosDiskService& bios) { return hostWith(env, files, bios); }
    /// With the test's own environment: the one a BIOS built beforehand reads.
    Host hostWith(Environment& environment, FileSystem& files, BiosDiskService& bios) {
        return Host{environment, console, files, bios, keyboard, ports, drive, clock, stops};
    }
};

/// A disk held in memory, read by absolute sector; chosen sectors fail.
class MemoryDiskPath : public SectorPath {
public:
    std::vector<uint8_t> image;
    std::set<int32_t> failing;
    int reads = 0;  // calls that reached the disk
    FollowUpRule followUp;            // the head follow-up rule noted last
    std::vector<bool> followUpNotes;  // for each note, whether it set a rule
    int headsFollowedUp = 0;          // one-sector reads that rule picked
    bool read(const DiskInfo&, int32_t sector, int count, std::span<uint8_t> buffer) override {
        ++reads;
        for (int i = 0; i < count; ++i) {
            if (failing.count(sector + i)) return false;
        }
        size_t from = size_t(sector) * 512, length = size_t(count) * 512;
        if (sector < 0 || count < 1 || from + length > image.size()) return false;
        std::copy(image.begin() + from, image.begin() + from + length, buffer.begin());
        if (count == 1 && followUp && followUp(buffer.first(512))) ++headsFollowedUp;
        return true;
    }
    void noteHeadFollowUp(FollowUpRule rule) override {
        followUpNotes.push_back(bool(rule));
        followUp = std::move(rule);
    }
    // Off by default: most paths hand nothing over in place, and the tests
    // that count reads expect every sector to come through read().
    bool handsOverInPlace = false;
    std::vector<int32_t> inPlaceAsked;  // the first sector of every run readInPlace was asked for
    std::vector<int> inPlaceCounts;     // beside inPlaceAsked, the length of each run
    const uint8_t* readInPlace(const DiskInfo&, int32_t sector, int count) override {
        inPlaceAsked.push_back(sector);
        inPlaceCounts.push_back(count);
        if (!handsOverInPlace || sector < 0 || count < 1 || size_t(sector + count) * 512 > image.size()) return nullptr;
        for (int k = 0; k < count; ++k) {
            if (failing.count(sector + k)) return nullptr;
        }
        return image.data() + size_t(sector) * 512;
    }
    struct StrideAsk {
        int32_t sector, stride;
        int count;
        bool operator==(const StrideAsk&) const = default;
    };
    std::vector<StrideAsk> strideAsked, strideTaken;
    // Runs of every sector asked for, short of the first failing one.
    HeldStride heldStride(const DiskInfo&, int32_t sector, int32_t stride, int count) override {
        strideAsked.push_back({sector, stride, count});
        if (!handsOverInPlace || sector < 0) return {};
        int held = 0;
        while (held < count && !failing.count(sector + held * stride) &&
               size_t(sector + held * stride + 1) * 512 <= image.size()) {
            ++held;
        }
        return {held > 0 ? image.data() + size_t(sector) * 512 : nullptr, held};
    }
    void takeStride(const DiskInfo&, int32_t sector, int32_t stride, int count) override {
        strideTaken.push_back({sector, stride, count});
    }
};

}  // namespace salvor::test

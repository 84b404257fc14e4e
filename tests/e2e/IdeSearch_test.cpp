// Whole runs over the emulated IDE controller: a search through device PM
// gives the search log the same image gives as BIOS disk 1, and a host that
// keeps its ports refuses the device codes through the ordinary messages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "app/Startup.h"
#include "platform/BiosEmulation.h"
#include "testing/EmulatedIdeController.h"
#include "platform/PosixBlockDevice.h"
#include "platform/PosixFileSystem.h"
#include "platform/PosixHostDisks.h"
#include "support/ExpectedSearchLog.h"
#include "support/Fakes.h"
#include "support/FatImageTree.h"
#include "support/IdeFixtures.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

/// The image as the worked example's disk: IDENTIFY 16383/16/63 with the
/// capacity in words 60 and 61, which translates to 255 heads and 63 sectors.
EmulatedIdeDevice ideDeviceOver(const MkfsImage& image) {
    std::string reason;
    EmulatedIdeDevice device;
    device.image = PosixBlockDevice::open(image.path(), reason);
    IdentifySetup setup;
    // The one image passed here has 4866 × 255 × 63 = 78,172,290 sectors, which fits the 32 bits
    // that words 60 and 61 hold together.
    setup.capacity = uint32_t(image.disk().totalSectors());
    // The bound on the data transfers at the end of the first test rests on this 16: it is the
    // most sectors the device hands over per block.
    setup.multiple = 16;
    device.identify = identifyWords(setup);
    return device;
}

// What a run leaves once its context is gone. searchLog stays empty when no salv.txt can be read,
// so a test asserts on it before dereferencing it.
struct InProcessRun {
    int status = -1;
    std::string screen;
    std::optional<std::string> searchLog;
};

/// runProgram in a fresh working directory below scratch, over the host given.
InProcessRun runIn(const ScratchDirectory& scratch, const std::string& name, Host& host,
                   const std::vector<std::string>& args, CaptureConsole& console) {
    std::string work = scratch / name;
    std::filesystem::create_directory(work);
    std::filesystem::path previous = std::filesystem::current_path();
    // The log is named without a path, so it lands in whatever directory is current. That setting
    // belongs to the whole process: two such runs must not overlap, and the old directory is put
    // back below.
    std::filesystem::current_path(work);
    InProcessRun run;
    {
        // The block ends the context's life before the directory changes back and before console
        // and log are read, so anything its destructor still does happens in work.
        RunContext ctx(host);
        run.status = runProgram(ctx, args);
    }
    std::filesystem::current_path(previous);
    run.screen = console.text;
    run.searchLog = readWholeFile(work + "/salv.txt");
    return run;
}

std::vector<std::string> searchWords(const std::string& disk, const MkfsImage& image) {
    std::vector<std::string> words = {disk};
    for (const std::string& w : image.numbers().words()) words.push_back(w);
    words.push_back("salv.txt");
    return words;
}

// Changes the first matching disk line and leaves the log as it is when none matches. The line end
// is part of the text searched for but not of the part replaced: "PM" before CR LF becomes "1"
// before the same CR LF. log is a copy, so the caller's text stays.
std::string withDiskLine(std::string log, const std::string& from, const std::string& to) {
    const std::string label = "Disk number:                 ";
    size_t at = log.find(label + from + "\r\n");
    if (at != std::string::npos) log.replace(at + label.size(), from.size(), to);
    return log;
}

// Two steps: the BIOS run is checked against a log worked out from the tree, then the IDE run
// against the BIOS run. An error common to both ways in would therefore still show in the first
// step.
TEST(IdeSearch, DevicePmGivesTheSearchLogOfBiosDiskOne) {
    ScratchDirectory temp("salvor-ide");
    // 4866 cylinders of 255 × 63 sectors (a sparse 40 GB image), with a small
    // FAT16 partition at its start.
    MkfsRequest request{16, 4, {4866, 255, 63}, 63, 131'072};
    std::string error;
    std::optional<MkfsImage> image = MkfsImage::create(temp / "disk.img", request, error);
    ASSERT_TRUE(image) << error;
    const WrittenTree tree = {
        {{"DOCS", "2019-05-06 07:08:10"}, {"DOCS/Long Named Folder", "2018-11-12 13:14:16"}},
        {
            {"ROOT.TXT", 10, "2020-02-29 23:58:58"},
            {"DOCS/a file with a long name.txt", 5000, "2021-03-04 05:06:08"},
            {"DOCS/Long Named Folder/DATA.BIN", 20'000, "2022-12-31 12:00:00"},
        },
    };
    ASSERT_TRUE(writeTree(*image, temp / "tree", tree, error)) << error;
    FatImageTree reader(*image);
    ExpectedSearchLog expected(*image, reader, 437);
    expected.addTree();
    ASSERT_TRUE(image->damage());

    PosixFileSystem files;
    FakeHostServices biosSide;
    biosSide.env.vars = {{"SALVOR_DISK1", image->path()}, {"CODEPAGE", "437"}};
    // Neither directory is created by this test, so disks of the machine running it cannot slip
    // in; the image comes from SALVOR_DISK1.
    PosixHostDisks disks(biosSide.env, temp / "no-sys-block", temp / "no-dev");
    BiosEmulation bios(disks, biosSide.env, biosSide.processors);
    Host biosHost = biosSide.hostWith(files, bios);
    InProcessRun biosRun = runIn(temp, "bios", biosHost, searchWords("1", *image), biosSide.console);
    ASSERT_EQ(biosRun.status, 0) << biosRun.screen;
    ASSERT_TRUE(biosRun.searchLog);
    ASSERT_EQ(firstDifference(*biosRun.searchLog, expected.text()), "");

    FakeHostServices ideSide;
    // SALVOR_DISK1 is not set on this side: the controller is the one way to the image.
    ideSide.env.vars = {{"SURVEYOR", "expert"}, {"CODEPAGE", "437"}};
    EmulatedIdeController controller;
    controller.attach(PRIMARY_IDE_CHANNEL, 0, ideDeviceOver(*image));
    Host ideHost{ideSide.env, ideSide.console, files, ideSide.noBios, ideSide.keyboard, controller, ideSide.drive, ideSide.clock, ideSide.stops};
    InProcessRun ideRun = runIn(temp, "ide", ideHost, searchWords("PM", *image), ideSide.console);
    ASSERT_EQ(ideRun.status, 0) << ideRun.screen;
    ASSERT_TRUE(ideRun.searchLog);

    // Needed besides the comparison: had the log said 1 already, withDiskLine would change nothing
    // and the comparison would pass.
    EXPECT_NE(ideRun.searchLog->find("Disk number:                 PM\r\n"), std::string::npos);
    // Byte for byte: firstDifference also tells line ends apart.
    EXPECT_EQ(firstDifference(withDiskLine(*ideRun.searchLog, "PM", "1"), *biosRun.searchLog), "");

    // The sectors came through the ports: READ MULTIPLE in blocks of 16 sectors at most.
    EXPECT_FALSE(controller.dataTransfers().empty());
    // A sector is 256 words of 16 bits, so a block of 16 sectors is at most 4096 words.
    for (size_t words : controller.dataTransfers()) EXPECT_LE(words, 16u * 256) << "one block per data request";
    EXPECT_EQ(controller.strayDataReads(), 0);
    EXPECT_EQ(controller.unacquiredAccesses(), 0);
}

TEST(IdeSearch, DeviceCodesOnAHostThatKeepsItsPorts) {
    struct Case {
        const char* name;
        std::string disk;
        bool expert;
        std::string message;
    };
    // The first two rows differ from the later PM and 8S rows in the expert setting alone; without
    // it the message is the same for a disk code and a port code.
    const Case cases[] = {
        {"PM without SURVEYOR=expert", "PM", false, "The option can be used in DOS mode.\n"},
        {"8S without SURVEYOR=expert", "8S", false, "The option can be used in DOS mode.\n"},
        {"PM", "PM", true, "Disk not found.\n"},
        {"SS", "SS", true, "Disk not found.\n"},
        {"TM", "TM", true, "Port not found.\n"},
        {"8S", "8S", true, "Port not found.\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory temp("salvor-ide-refused");
        FakeHostServices fakes;
        fakes.env.vars = {{"CODEPAGE", "437"}};
        if (c.expert) fakes.env.vars["SURVEYOR"] = "expert";
        EmulatedIdeController controller;
        controller.refuseAcquire();
        // A device and a PCI controller are there, but out of reach.
        controller.attach(PRIMARY_IDE_CHANNEL, 0, stampedDevice({}, 100'000));
        controller.addPciFunction(3, pciIdeConfig(0xEC01, 0xE801, 0xE401, 0xE001));
        PosixFileSystem files;
        Host host{fakes.env, fakes.console, files, fakes.noBios, fakes.keyboard, controller, fakes.drive, fakes.clock, fakes.stops};
        // The numbers only have to be well formed: the run stops at the device code before any
        // sector is read.
        InProcessRun run = runIn(temp, "work", host, {c.disk, "0", "1", "1", "100", "2", "512", "salv.txt"},
                                 fakes.console);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.screen;
        EXPECT_NE(run.screen.find(c.message), std::string::npos) << c.name << "\n" << run.screen;
        // The refusal has to come before any port is touched, even though a device is attached.
        EXPECT_TRUE(controller.writes().empty()) << c.name;
        EXPECT_EQ(controller.statusReads(), 0) << c.name;
    }
}

}  // namespace
}  // namespace salvor::test

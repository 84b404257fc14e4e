// The PCI configuration bytes come from a sysfs tree the test builds. No test
// asks for port access: the process never holds it, so not even a faulty
// port path could reach real hardware from here.

#include "platform/PosixPortIo.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TempDirectory.h"

namespace salvor {
namespace {

std::string configOf(std::initializer_list<std::pair<int, uint8_t>> bytes, size_t length = 256) {
    std::string config(length, '\0');
    for (auto [at, value] : bytes) config[size_t(at)] = char(value);
    return config;
}

TEST(PosixPortIo, PciBytesComeFromTheFunctionsConfigFile) {
    test::TempDirectory sys;
    sys.write("devices/0000:00:1f.0/config", configOf({{0x00, 0x86}, {0x0B, 0x01}, {0x10, 0x01}, {0x11, 0xEC}}));
    sys.write("devices/0000:00:01.0/config", configOf({{0x00, 0x22}, {0x3F, 0x77}}, 64));
    sys.write("devices/0000:00:02.1/config", configOf({{0x00, 0x33}}));
    PosixPortIo ports((sys.path() / "devices").string());

    EXPECT_EQ(ports.pciConfigByte(31, 0x00), 0x86) << "device numbers are two hex digits";
    EXPECT_EQ(ports.pciConfigByte(31, 0x0B), 0x01);
    EXPECT_EQ(ports.pciConfigByte(31, 0x11), 0xEC);
    EXPECT_EQ(ports.pciConfigByte(31, 0x12), 0x00);
    EXPECT_EQ(ports.pciConfigByte(1, 0x3F), 0x77) << "an unprivileged reader sees 64 bytes, enough";
    EXPECT_EQ(ports.pciConfigByte(2, 0x00), 0xFF) << "function 1 is not function 0";
    EXPECT_EQ(ports.pciConfigByte(3, 0x00), 0xFF) << "no such device";
    EXPECT_EQ(ports.pciConfigByte(32, 0x00), 0xFF);
    EXPECT_EQ(ports.pciConfigByte(31, 64), 0xFF);
}

TEST(PosixPortIo, AShortConfigFileReadsFFhPastItsEnd) {
    test::TempDirectory sys;
    sys.write("devices/0000:00:05.0/config", configOf({{0x00, 0x11}, {0x07, 0x22}}, 8));
    PosixPortIo ports((sys.path() / "devices").string());
    EXPECT_EQ(ports.pciConfigByte(5, 0x07), 0x22);
    EXPECT_EQ(ports.pciConfigByte(5, 0x08), 0xFF);
}

TEST(PosixPortIo, PortsAreNotUsedBeforeTheyAreGranted) {
    // Without acquire() every port reads as a floating bus and writes go
    // nowhere, instead of a protection fault.
    PosixPortIo ports("/nonexistent");
    EXPECT_EQ(ports.inByte(0x1F7), 0xFF);
    EXPECT_EQ(ports.inWord(0x1F0), 0xFFFF);
    std::vector<uint8_t> words(8, 0);
    ports.inWords(0x1F0, words);
    EXPECT_EQ(words, std::vector<uint8_t>(8, 0xFF));
    ports.outByte(0x1F6, 0xA0);
    ports.outWord(0x1F0, 0);
}

}  // namespace
}  // namespace salvor

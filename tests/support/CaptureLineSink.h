#pragma once
// A line sink that keeps what the layers below the application print.

#include <string>

#include "base/LineSink.h"

namespace salvor::test {

class CaptureLineSink : public LineSink {
public:
    std::string logged;  // screen and output log
    std::string screen;  // screen only
    void printAndLog(std::string_view text) override { logged.append(text); }
    void printScreen(std::string_view text) override { screen.append(text); }
    void flushOutputLog() override {}
    bool writeFailed() const override { return false; }
};

}  // namespace salvor::test

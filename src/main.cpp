// Wires the host's services together and hands the arguments to start-up.

#include <csignal>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "platform/BiosEmulation.h"
#include "platform/PosixClock.h"
#include "platform/PosixConsole.h"
#include "platform/PosixCurrentDrive.h"
#include "platform/PosixEnvironment.h"
#include "platform/PosixFileSystem.h"
#include "platform/PosixHostDisks.h"
#include "platform/PosixKeyboard.h"
#include "platform/PosixPortIo.h"
#include "platform/PosixProcessors.h"
#include "platform/PosixStopSignals.h"

int main(int argc, char** argv) {
    using namespace salvor;
    // A file-size limit makes a write fail instead of killing the run, so a
    // partial copy is removed and reported.
    std::signal(SIGXFSZ, SIG_IGN);
    PosixEnvironment env;
    PosixConsole console;
    PosixFileSystem files;
    PosixHostDisks disks(env);
    PosixProcessors processors;
    BiosEmulation bios(disks, env, processors);
    PosixKeyboard keyboard;
    PosixPortIo ports;
    PosixClock clock;
    PosixCurrentDrive drive(disks);
    PosixStopSignals stops;
    Host host{env, console, files, bios, keyboard, ports, drive, clock, stops};
    return runProgram(host, std::vector<std::string>(argv + 1, argv + argc));
}

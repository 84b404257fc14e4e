// Wires the host's services together and hands the arguments to start-up.

#include <string>
#include <vector>

#include "app/Startup.h"
#include "platform/BiosEmulation.h"
#include "platform/NoPortIo.h"
#include "platform/PosixClock.h"
#include "platform/PosixConsole.h"
#include "platform/PosixEnvironment.h"
#include "platform/PosixFileSystem.h"
#include "platform/PosixHostDisks.h"
#include "platform/PosixKeyboard.h"

// Builds the host services as locals in dependency order, since the disks take env and the BIOS
// layer takes both. They stay alive until runProgram returns, and its result becomes the exit
// status; the program name is not passed on.
int main(int argc, char** argv) {
    using namespace salvor;
    PosixEnvironment env;
    PosixConsole console;
    PosixFileSystem files;
    PosixHostDisks disks(env);
    BiosEmulation bios(disks, env);
    PosixKeyboard keyboard;
    NoPortIo ports;
    PosixClock clock;
    Host host{env, console, files, bios, keyboard, ports, clock};
    return runProgram(host, std::vector<std::string>(argv + 1, argv + argc));
}

#pragma once
// The IDE path over the emulated controller and a fake clock.

#include "disk/IdeDisk.h"
#include "testing/EmulatedIdeController.h"
#include "support/Fakes.h"
#include "support/IdeFixtures.h"

namespace salvor::test {

struct IdeRig {
    EmulatedIdeController controller;
    FakeClock clock;
    IdePath ide{controller, clock};
};

}  // namespace salvor::test

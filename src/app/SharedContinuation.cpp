#include "app/SharedContinuation.h"

#include "app/RunContext.h"

namespace salvor {

int runSharedContinuation(RunContext& ctx) {
    ctx.out.printScreen("Searching the disk is not built yet.\r\n");
    return EXIT_ERROR;
}

}  // namespace salvor

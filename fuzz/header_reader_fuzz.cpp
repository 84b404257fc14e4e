// The search log header read back from any text, the checks a copy run makes
// of what it read, and the layout computed from it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzHost.h"
#include "app/RunContext.h"
#include "app/SearchLogHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace salvor;
    test::FakeHostServices fakes;
    test::NoFiles files;
    Host host = fakes.hostWith(files);
    RunContext ctx(host);
    // Small pieces, so that lines fall across reads.
    test::TextInputFile file(std::string(reinterpret_cast<const char*>(data), size), 1 + size % 61);
    SearchLogHeaderInfo info = readSearchLogHeader(ctx, file);
    (void)checkSearchLogHeader(ctx, info);
    // A copy run then lays the partition out from what the header said.
    const DiskGeometry geometry{1024, 255, 63};
    if (validateLayoutArguments(ctx.layout.args, geometry, ctx.out)) computeLayout(ctx.layout, geometry);
    return 0;
}

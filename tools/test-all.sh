#!/usr/bin/env bash
# Builds Salvor with its tests and runs every test. Installs what the tests
# need on Debian when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v mkfs.fat >/dev/null || [ -x /usr/sbin/mkfs.fat ] || need+=(dosfstools)
command -v mcopy >/dev/null || need+=(mtools)
# the loop-device tests format ext4; they are skipped where loop devices cannot be had
command -v mkfs.ext4 >/dev/null || [ -x /usr/sbin/mkfs.ext4 ] || need+=(e2fsprogs)
command -v gzip >/dev/null || need+=(gzip)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ]; then
    apt-get install -y "${need[@]}" >/dev/null || { apt-get update >/dev/null && apt-get install -y "${need[@]}" >/dev/null; }
fi

tools/check-layers.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Once more under AddressSanitizer and UndefinedBehaviorSanitizer.
tools/test-sanitized.sh

# The product, the benchmarks and the fuzz targets built with clang as well
# (a build, no fuzzing time), so that neither compiler's build breaks unseen.
tools/fuzz.sh --build-only

# Installed as a user installs it: cmake --install, the manual page, the
# completion, the Debian package.
tools/test-install.sh

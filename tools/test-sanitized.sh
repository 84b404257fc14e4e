#!/usr/bin/env bash
# Builds the tests once more with AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-asan/, no recovery, leak detection on)
# and runs every test. Any report aborts the process that made it, the built
# salvor that the end-to-end tests start included, so the test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSALVOR_SANITIZE=ON >/dev/null
mkdir -p build-asan
cmake --build build-asan -j"$jobs" >build-asan/build.log 2>&1 || { tail -50 build-asan/build.log; exit 1; }
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

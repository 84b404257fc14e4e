#!/usr/bin/env bash
# Builds Salvor and runs its main job, a search, on the bundled demo disk in a
# fresh temporary directory. Installs the build tools on Debian when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v gzip >/dev/null || need+=(gzip)
if [ ${#need[@]} -gt 0 ]; then
    apt-get install -y "${need[@]}" >/dev/null || { apt-get update >/dev/null && apt-get install -y "${need[@]}" >/dev/null; }
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DSALVOR_TESTS=OFF >/dev/null
cmake --build build-demo -j"$jobs" --target salvor
exec tools/run-demo.sh "$PWD/build-demo/salvor"

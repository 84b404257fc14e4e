#!/usr/bin/env bash
# Runs Salvor's main job, a search, on the bundled demo disk: the image is
# unpacked into a fresh temporary directory, which becomes the working
# directory of the search, so the search log salv.txt lands there. Each run
# gets its own directory, so the script can be run again and again.
#
# Usage: tools/run-demo.sh path/to/salvor
set -euo pipefail

salvor=${1:?usage: $0 path/to/salvor}
salvor=$(cd "$(dirname "$salvor")" && pwd)/$(basename "$salvor")
image=$(cd "$(dirname "$0")/.." && pwd)/demo/demo-disk.img.gz
[ -x "$salvor" ] || { echo "$salvor is not an executable" >&2; exit 1; }
[ -f "$image" ] || { echo "$image not found" >&2; exit 1; }

run=$(mktemp -d "${TMPDIR:-/tmp}/salvor-demo.XXXXXX")
gunzip -c "$image" >"$run/demo-disk.img"
cd "$run"
# The disk has 255 heads and 63 sectors per track; its short names were
# written in code page 850.
status=0
SALVOR_DISK1="$run/demo-disk.img" SALVOR_GEOMETRY1=255,63 CODEPAGE=${CODEPAGE:-850} \
    "$salvor" 1 0 1 2 32 2 512 salv.txt || status=$?
echo
echo "The search log is $run/salv.txt"
exit "$status"

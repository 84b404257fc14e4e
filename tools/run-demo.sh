#!/usr/bin/env bash
# Runs Salvor's main job on the bundled demo disk: a search, the listing of
# what it found, and a copy of the whole tree back out. The image is unpacked
# into a fresh temporary directory, which becomes the working directory, so
# the search log salv.txt and the listing salv.lst land there and the restored
# tree in its "restored" directory. Each run gets its own directory.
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
export SALVOR_DISK1="$run/demo-disk.img" SALVOR_GEOMETRY1=255,63 CODEPAGE=${CODEPAGE:-850}
"$salvor" 1 0 1 2 32 2 512 salv.txt
"$salvor" list
mkdir restored
# The root is cluster 1 on FAT16: its tree is the whole partition; +LOST adds
# the directories no parent lists any more.
(cd restored && "$salvor" 1 tree +lost SALV ../salv.txt >/dev/null)
echo
echo "The search log is $run/salv.txt"
echo "The listing is $run/salv.lst"
echo "The restored tree is in $run/restored:"
(cd restored && find . -mindepth 1 | sort | sed 's/^\./  /')

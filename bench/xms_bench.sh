#!/usr/bin/env bash
# Peak memory of a search with XMS whose typed FAT size lies far past the
# disk, beside the same search without XMS: a 40 MB FAT32 image with a few
# MiB of files (made with mkfs.fat and mtools into a temporary directory,
# boot sector gone) searched with a FAT size of 2,097,152 sectors (1 GiB, the
# most extended memory takes), so that the typed FAT covers the whole disk.
# Extended memory keeps only what is not zeros of the sectors it was filled
# with: the FAT and the files' bytes. Reports each run's peak memory and time.
#
# Usage: bench/xms_bench.sh path/to/salvor [MiB of files, default 2]
# Target: the run with XMS within 4 MiB of the run without, beyond the bytes
# of the files on the disk.
set -euo pipefail

salvor=$(cd "$(dirname "${1:?usage: $0 path/to/salvor [MiB of files]}")" && pwd)/$(basename "$1")
files_mib=${2:-2}
base=$(mktemp -d "${TMPDIR:-/tmp}/salvor-xms-bench.XXXXXX")
trap 'rm -rf "$base"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 TZ=UTC

image=$base/disk.img
mkdir -p "$base/tree"
for f in $(seq 1 $((files_mib * 4))); do head -c $((256 * 1024)) /dev/urandom >"$base/tree/File $f.bin"; done
truncate -s $((40 * 1024 * 1024)) "$image"
mkfs.fat -F 32 -s 1 "$image" >/dev/null
mcopy -s -m -Q -i "$image" "$base/tree" ::
dd if=/dev/zero of="$image" bs=512 count=1 conv=notrunc status=none
# The first FAT lies after the 32 reserved sectors mkfs.fat gives FAT32:
# cylinder 0, head 0, sector 33 under 255 heads and 63 sectors.
export SALVOR_DISK1=$image SALVOR_GEOMETRY1=255,63 CODEPAGE=437

echo "40 MB disk, ${files_mib} MiB of files, FAT size typed 2097152 sectors"
peaks=()
for xms in "" XMS; do
    work=$base/run${xms}
    mkdir -p "$work"
    (cd "$work" && /usr/bin/time -f "%M %e" -o "$work/time" "$salvor" 1 0 0 33 2097152 0 2 $xms salv.txt >/dev/null)
    read -r peak seconds <"$work/time"
    peaks+=("$peak")
    printf '%-12s peak %6.1f MiB, %s s\n' "${xms:-without XMS}" "$(echo "$peak / 1024" | bc -l)" "$seconds"
done
python3 - "${peaks[0]}" "${peaks[1]}" "$files_mib" <<'PY'
import sys
plain, xms = (int(v) / 1024 for v in sys.argv[1:3])
files = int(sys.argv[3])
extra = xms - plain - files
print(f"XMS costs {xms - plain:+.1f} MiB over the run without it, {extra:+.1f} MiB beyond the files "
      f"(target <= 4): {'met' if extra <= 4 else 'MISSED'}")
PY

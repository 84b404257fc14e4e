#!/usr/bin/env bash
# Times a tree copy by the copy run beside cp -r of the same tree followed by
# sync, in the same run, with the image in the page cache. The tree: 2,400
# files, 520 MiB in all, in 60 directories, copied into a FAT32 image with
# 4 KB clusters (made once with mkfs.fat and mtools, kept in /tmp). Reports the
# copy's wall time and peak memory, and each sync's time apart.
#
# Usage: bench/copy_bench.sh path/to/salvor [runs]
# Targets: copy wall time at most 1.5 x (cp -r + sync); peak memory below 64 MiB.
set -euo pipefail

salvor=$(cd "$(dirname "${1:?usage: $0 path/to/salvor [runs]}")" && pwd)/$(basename "$1")
runs=${2:-3}
base=/tmp/salvor-copy-bench
image=$base/copy.img
tree=$base/tree
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 TZ=UTC

if [ ! -f "$image" ]; then
    rm -rf "$base" && mkdir -p "$tree"
    for d in $(seq 1 60); do
        mkdir -p "$tree/Dir $d"
        for f in $(seq 1 40); do
            # Sizes from 4 KB to about 430 KB, 520 MiB over the 2,400 files.
            size=$(( (d * 7919 + f * 104729) % 440000 + 4096 ))
            head -c "$size" /dev/urandom >"$tree/Dir $d/File $f with a long name.bin"
        done
    done
    truncate -s $((1200 * 1024 * 1024)) "$image"
    mkfs.fat -F 32 -s 8 -h 63 --offset=63 "$image" >/dev/null 2>&1
    mcopy -s -m -Q -i "$image@@$((63 * 512))" "$tree"/* ::
    # The damage a user finds: boot sector, its backup and the partition table gone.
    dd if=/dev/zero of="$image" bs=512 count=1 conv=notrunc status=none
    dd if=/dev/zero of="$image" bs=512 seek=63 count=1 conv=notrunc status=none
    dd if=/dev/zero of="$image" bs=512 seek=$((63 + 6)) count=1 conv=notrunc status=none
fi
export SALVOR_DISK1=$image SALVOR_GEOMETRY1=255,63 CODEPAGE=437
work=$base/work
rm -rf "$work" && mkdir -p "$work"
cd "$work"
# Locate finds the numbers, as a user without them would.
numbers=$("$salvor" locate 1 | grep -m1 -o 'salvor 1 .* salv.txt' || true)
[ -n "$numbers" ] || { echo "locate found nothing" >&2; exit 1; }
search=${numbers#salvor }
search=${search% salv.txt}
"$salvor" $search salv.txt >/dev/null
du -sb "$tree" | awk '{printf "tree: %.0f MiB\n", $1 / 1048576}'
cat "$image" >/dev/null  # into the page cache
for run in $(seq 1 "$runs"); do
    rm -rf "$work/cp" "$work/copy" && mkdir -p "$work/copy"
    sync
    t0=$(date +%s.%N)
    cp -r "$tree" "$work/cp"
    t1=$(date +%s.%N)
    sync
    t2=$(date +%s.%N)
    cd "$work/copy"
    /usr/bin/time -f "%M" -o "$work/peak" "$salvor" 2 tree SALV ../salv.txt >/dev/null
    t3=$(date +%s.%N)
    sync
    t4=$(date +%s.%N)
    cd "$work"
    python3 - "$t0" "$t1" "$t2" "$t3" "$t4" "$(cat "$work/peak")" <<'PY'
import sys
t0, t1, t2, t3, t4 = map(float, sys.argv[1:6])
peak = int(sys.argv[6]) / 1024
cp, cpsync, copy, copysync = t1 - t0, t2 - t1, t3 - t2, t4 - t3
print(f"cp -r {cp:.2f} s + sync {cpsync:.2f} s = {cp + cpsync:.2f} s; "
      f"copy run {copy:.2f} s (its own syncfs inside), sync after {copysync:.2f} s; "
      f"ratio {copy / (cp + cpsync):.2f} (target <= 1.5); peak {peak:.1f} MiB (target < 64)")
PY
done
diff -rq "$tree" "$work/copy" && echo "the copy equals the tree"

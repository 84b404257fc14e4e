#!/usr/bin/env bash
# Makes the demo disk: a whole-cylinder disk image (255 heads, 63 sectors per
# track, 3 cylinders) with one FAT16 partition at sector 63, 2 KB clusters,
# made by mkfs.fat and filled by mtools, then damaged the way Salvor expects
# to find a disk: the partition table and the boot sector are wiped.
#
# The tree shows what a search reports:
#   Dokumente/Résumé Übersicht.txt, Dokumente/Ærø/...   long names with national characters
#   Projekt/src/...                                      nested directories
#   Projekt/FRAG.BIN                                     fragmented: it fills the hole of a deleted file
#   Projekt/BROKEN.DAT                                   its chain ends after 2 of 4 clusters ("Err Num")
#   Urlaub 2019/                                         a deleted directory
#   Archiv/, Archiv/Alte Briefe/                         lost: the root no longer lists Archiv
#
# The numbers for the search (first FAT at cylinder 0, head 1, sector 2; FAT
# of 32 sectors; 2 KB clusters; 512 root entries):
#   SALVOR_DISK1=demo-disk.img salvor 1 0 1 2 32 2 512 salv.txt
# The script prints them again from the boot sector before wiping it.
#
# Usage: tools/make-demo-disk.sh [output image]   (default demo/demo-disk.img)
# Compress it with: gzip -9n demo/demo-disk.img
set -euo pipefail

out=${1:-"$(dirname "$0")/../demo/demo-disk.img"}
for tool in /usr/sbin/mkfs.fat mcopy mdel mdeltree mshowfat; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (packages dosfstools and mtools)" >&2; exit 1; }
done

export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8 MTOOLSRC=/dev/null
heads=255 sectors=63 cylinders=3
start=63
total=$((heads * sectors * cylinders))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -f "$out"
truncate -s $((total * 512)) "$out"
# The partition fills the first two cylinders; the third stays empty, so that
# every cluster the FAT can describe lies on the disk. (mkfs.fat claims one
# sector more than it is given when it writes at an offset.)
/usr/sbin/mkfs.fat -F 16 -s 4 -a -f 2 -r 512 -M 0xF8 -i 5A1F0A55 --invariant \
    -g "$heads/$sectors" -h "$start" --offset="$start" "$out" $(((2 * heads * sectors - start - 2) / 2)) >"$work/mkfs.log" 2>&1 ||
    { cat "$work/mkfs.log" >&2; exit 1; }
img="$out@@$((start * 512))"

# --- the tree on the host, with fixed times ---------------------------------
tree=$work/tree
mkdir -p "$tree"
text() {  # text FILE SIZE WHEN
    local file=$tree/$1
    mkdir -p "$(dirname "$file")"
    local LC_ALL=C line="Salvor demo file $1." body=""
    while [ ${#body} -lt "$2" ]; do body+="$line"$'\n'; done
    printf '%s' "${body:0:$2}" >"$file"
    touch -d "$3" "$file"
}
folder() {  # folder NAME WHEN: an empty directory, copied with its time
    mkdir -p "$tree/$1"
    touch -d "$2" "$tree/$1"
    mcopy -s -m -i "$img" "$tree/$1" "::$(dirname "/$1")"
}
put() {  # put FILE SIZE WHEN: one file into its directory on the disk
    text "$1" "$2" "$3"
    mcopy -m -i "$img" "$tree/$1" "::/$(dirname "$1")/"
}

put "LIESMICH.TXT" 600 "2021-06-01 12:00:00"
folder "Dokumente" "2019-05-06 07:08:10"
put "Dokumente/Résumé Übersicht.txt" 3000 "2021-03-04 05:06:08"
folder "Dokumente/Ærø" "2018-02-03 04:05:06"
put "Dokumente/Ærø/Fähre nach Ærø.txt" 900 "2018-02-03 04:05:08"
folder "Dokumente/Ærø/Ein sehr langer Verzeichnisname für Tests" "2018-02-04 10:00:00"
put "Dokumente/Ærø/Ein sehr langer Verzeichnisname für Tests/TIEF.TXT" 5000 "2018-02-04 10:00:02"
folder "Projekt" "2020-07-08 09:10:12"
folder "Projekt/src" "2020-07-08 09:10:14"
put "Projekt/src/main.c" 1500 "2020-07-08 09:10:16"
put "Projekt/src/util.c" 2500 "2020-07-08 09:10:18"
put "Projekt/A.BIN" 4096 "2020-07-08 09:10:20"
put "Projekt/B.BIN" 2048 "2020-07-08 09:10:22"
put "Projekt/C.BIN" 2049 "2020-07-08 09:10:24"
put "Projekt/BROKEN.DAT" 8192 "2020-07-08 09:10:26"
folder "Urlaub 2019" "2019-08-20 18:00:00"
put "Urlaub 2019/STRAND.JPG" 7000 "2019-08-20 18:00:02"
put "Urlaub 2019/BERGE.JPG" 6000 "2019-08-20 18:00:04"
folder "Archiv" "2016-03-03 03:03:02"
put "Archiv/RECHNUNG.TXT" 1234 "2016-03-03 03:03:06"
folder "Archiv/Alte Briefe" "2016-03-03 03:03:04"
put "Archiv/Alte Briefe/BRIEF1.TXT" 4100 "2016-03-03 03:03:08"

# --- the damage ---------------------------------------------------------------
mdel -i "$img" "::/Projekt/B.BIN"
put "Projekt/FRAG.BIN" 10000 "2020-07-09 08:00:00"   # fills the hole of B.BIN, then goes on
mdeltree -i "$img" "::/Urlaub 2019"

le16() { od -An -tu2 -j "$1" -N 2 "$out" | tr -d ' '; }
boot=$((start * 512))
reserved=$(le16 $((boot + 14)))
root_entries=$(le16 $((boot + 17)))
fat_size=$(le16 $((boot + 22)))
fat=$(((start + reserved) * 512))
root=$((fat + 2 * fat_size * 512))

first_cluster() { mshowfat -i "$img" "$1" | sed -n 's/.*<\([0-9]*\).*/\1/p' | head -n 1; }
set_fat16() {  # set_fat16 CLUSTER VALUE, in both FAT copies
    local bytes
    bytes=$(printf '\\x%02x\\x%02x' $(($2 & 255)) $(($2 >> 8)))
    for copy in 0 1; do
        printf "$bytes" | dd of="$out" bs=1 seek=$((fat + copy * fat_size * 512 + $1 * 2)) conv=notrunc status=none
    done
}

# BROKEN.DAT ends after its second cluster.
broken=$(first_cluster "::/Projekt/BROKEN.DAT")
set_fat16 $((broken + 1)) 0xFFFF

# The root forgets Archiv ("ARCHIV" with the directory attribute; its long
# name is only a different case, so mtools keeps no long-name slots for it).
slot=$(dd if="$out" bs=512 skip=$((root / 512)) count=$((root_entries / 16)) status=none |
       LC_ALL=C grep -obUaP 'ARCHIV {5}\x10' | head -n 1 | cut -d: -f1)
[ -n "$slot" ] || { echo "no root entry for Archiv" >&2; exit 1; }
printf '\xe5' | dd of="$out" bs=1 seek=$((root + slot)) conv=notrunc status=none

echo "Search numbers: disk 1, cylinder $(((start + reserved) / (heads * sectors))), head $((((start + reserved) / sectors) % heads)), sector $(((start + reserved) % sectors + 1)), FAT size $fat_size, cluster 2 KB, root $root_entries"

# The partition table (mkfs.fat wrote none at an offset, but a real disk has
# one) and the boot sector go.
dd if=/dev/zero of="$out" bs=512 count=1 conv=notrunc status=none
dd if=/dev/zero of="$out" bs=512 seek="$start" count=1 conv=notrunc status=none
echo "Demo disk written to $out"

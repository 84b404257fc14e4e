#!/usr/bin/env bash
# Builds two revisions of Salvor, runs the same command forms with each on the
# same disk images and compares what they leave, byte for byte: the screen
# (standard output and error as one stream), the exit status, and every file
# in the run directory with its name, content and time: salv.txt, salv.jsonl,
# salv.lst, other logs, and the restored trees with their SALVOR.LOG,
# SALVOR.nnn and LONGNAME.BAT. One line per form says "same" or
# "DIFFERS: what"; the exit status is 0 only when every form is the same.
#
# Usage: tools/compare-revisions.sh [--quick] [--bench] [--dir-mtimes]
#                                   [--keep] [--verbose] REV_A REV_B
#   REV_A, REV_B  git revisions of the repository this script lies in; either
#                 may be the word WORKTREE: that working tree as it is, with
#                 its uncommitted changes
#   --quick       about ten forms in place of all of them
#   --bench       also the search and one tree copy on each bench image (made
#                 once into ${SALVOR_BENCH_CACHE:-${TMPDIR:-/tmp}/salvor-bench-images};
#                 SALVOR_BENCH_IMAGES=classic,aged-4k,... chooses among them)
#   --dir-mtimes  also compare the times of the directories in the run
#                 directory (by default only files' times are compared)
#   --keep        keep the temporary directory with both sides' results
#   --verbose     under a form that differs, show the start of each diff
#
# Each revision is checked out with `git worktree add --detach` into a
# temporary directory and built there (Release, -DSALVOR_TESTS=OFF, only the
# salvor target); the worktrees go again when the script ends. Nothing here
# knows where sources lie under src/: only the built binary, CMake, demo/ and
# bench/ are used.
#
# What makes the runs comparable:
# - The program runs under `env -i` with a fixed environment: TZ=UTC (file
#   times are local time), LC_ALL=C, the demo disk as disk 1 with geometry
#   255,63 and code page 850, disks 2 to 8 set but empty (so that no disk of
#   this machine is ever read), standard input from /dev/null.
# - Both sides run each form in the same directory, $TMP/run, which is moved
#   aside afterwards, and use the same image files, so paths that the program
#   writes into a log or onto the screen are the same on both sides. On the
#   screen the run directory is also replaced by <RUN> and the temporary
#   directory by <TMP>, in their Unix and their DOS form (tmp\...\run, as in
#   "...\Projekt\ not empty."), so that kept results read the same from one
#   invocation to the next.
# - A file or directory whose time falls within the run (a log, LONGNAME.BAT,
#   a directory the copy made) shows that time as "written by the run": files
#   restored with the time on the disk keep it, and a file that loses its
#   time is still seen.
# - Files named salvor-needed.map* and salvor-report*.txt are left out of the
#   comparison.
set -euo pipefail

usage() {
    sed -n '/^# Usage:/,/^#   --verbose/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}
die() {
    echo "compare-revisions: $*" >&2
    exit 2
}

quick=0 bench=0 dir_mtimes=0 keep=0 verbose=0
while [ $# -gt 0 ]; do
    case $1 in
    --quick) quick=1 ;;
    --bench) bench=1 ;;
    --dir-mtimes) dir_mtimes=1 ;;
    --keep) keep=1 ;;
    --verbose | -v) verbose=1 ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) usage >&2; exit 2 ;;
    *) break ;;
    esac
    shift
done
[ $# -eq 2 ] || { usage >&2; exit 2; }

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(git -C "$script_dir" rev-parse --show-toplevel) || die "$script_dir is not in a git working tree"

# Installs Debian packages that are missing, as tools/demo.sh does.
install_missing() {  # PACKAGE...
    [ $# -gt 0 ] || return 0
    [ "$(id -u)" = 0 ] || die "please install $*"
    apt-get install -y "$@" >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y "$@" >/dev/null; } ||
        die "cannot install $*"
}
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v gzip >/dev/null || need+=(gzip)
install_missing "${need[@]}"
for tool in perl sha256sum timeout find awk; do
    command -v "$tool" >/dev/null || die "$tool is needed"
done
timeout_bin=$(command -v timeout)
step_timeout=${SALVOR_COMPARE_TIMEOUT:-900}  # seconds for one run of the program
jobs=$(nproc 2>/dev/null || echo 2)
export TZ=UTC LC_ALL=C

# A revision as a commit id, or WORKTREE.
resolve() {
    if [ "$1" = WORKTREE ]; then
        echo WORKTREE
    else
        git -C "$repo" rev-parse --verify --quiet "$1^{commit}" || die "not a revision: $1"
    fi
}
rev_a=$(resolve "$1")
rev_b=$(resolve "$2")
name_a=$1 name_b=$2

root=$(mktemp -d "${TMPDIR:-/tmp}/salvor-compare.XXXXXX")
worktrees=()
cleanup() {
    set +e
    for w in "${worktrees[@]}"; do git -C "$repo" worktree remove --force "$w" >/dev/null 2>&1; done
    [ ${#worktrees[@]} -eq 0 ] || git -C "$repo" worktree prune
    if [ "$keep" = 1 ]; then
        echo "Results kept in $root (out/A, out/B)"
    else
        rm -rf "$root"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

started=$SECONDS

# ---------------------------------------------------------------- building

declare -A salvor_of
build() {  # SIDE REV NAME
    local side=$1 rev=$2 name=$3 src log=$root/build-$1.log
    if [ "$rev" = WORKTREE ]; then
        src=$repo
        echo "Building $side: the working tree $repo, with its uncommitted changes"
    else
        src=$root/src-$side
        worktrees+=("$src")
        git -C "$repo" worktree add --detach "$src" "$rev" >"$log" 2>&1 || { cat "$log" >&2; die "cannot check out $name"; }
        echo "Building $side: $name ($(git -C "$repo" log -1 --format='%h %s' "$rev" | cut -c1-60))"
    fi
    if ! { cmake -S "$src" -B "$root/build-$side" -DCMAKE_BUILD_TYPE=Release -DSALVOR_TESTS=OFF &&
        cmake --build "$root/build-$side" -j"$jobs" --target salvor; } >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        die "building $name failed (log above)"
    fi
    local binary=$root/build-$side/salvor
    [ -x "$binary" ] || binary=$(find "$root/build-$side" -name salvor -type f -perm -u+x | head -n 1)
    if [ -z "$binary" ] || [ ! -x "$binary" ]; then die "no salvor binary in the build of $name"; fi
    salvor_of[$side]=$binary
}
build A "$rev_a" "$name_a"
build B "$rev_b" "$name_b"
built=$SECONDS

# ------------------------------------------------------------------ images

images=$root/images
mkdir -p "$images"
demo=$images/demo-disk.img
gunzip -c "$repo/demo/demo-disk.img.gz" >"$demo"
disk_bytes=$(stat -c %s "$demo")

# A ddrescue mapfile of the demo disk with a hole of each kind ddrescue
# leaves: bad sectors (-) in RESUME~1.TXT (cluster 4), unscraped (/) in the
# directory Projekt\SRC (cluster 13), untrimmed (*) in C.BIN (cluster 20),
# untried (?) in BRIEF1.TXT (cluster 38). The data area begins at sector 160;
# clusters are 4 sectors.
{
    echo "# Mapfile. Created by GNU ddrescue version 1.27"
    echo "# Command line: ddrescue -d /dev/sdb demo-disk.img demo-disk.map"
    echo "# current_pos  current_status  current_pass"
    echo "0x00000000     +               1"
    echo "#      pos        size  status"
    pos=0
    for hole in 168:4:- 204:1:/ 235:2:'*' 304:1:'?'; do
        IFS=: read -r first count status <<<"$hole"
        printf '0x%08X  0x%08X  +\n' "$pos" $((first * 512 - pos))
        printf '0x%08X  0x%08X  %s\n' $((first * 512)) $((count * 512)) "$status"
        pos=$(((first + count) * 512))
    done
    printf '0x%08X  0x%08X  +\n' "$pos" $((disk_bytes - pos))
} >"$images/demo-disk.map"
printf '# Mapfile\n0x0 +\n0x0 0x200\n' >"$images/bad.map"
# Both FAT copies of the demo disk (sectors 64 to 127), for FATFILE.
dd if="$demo" of="$images/fat" bs=512 skip=64 count=64 status=none

# ---------------------------------------------------------------- running

run_dir=$root/run
# shellcheck disable=SC2054 # the comma is the geometry's
base_env=(PATH=/usr/bin:/bin TZ=UTC LC_ALL=C HOME="$root/home" SALVOR_DISK1="$demo" SALVOR_GEOMETRY1=255,63 CODEPAGE=850)
for n in 2 3 4 5 6 7 8; do base_env+=("SALVOR_DISK$n="); done
mkdir -p "$root/home"

# sv [-C SUBDIR] [-e VAR=VALUE]... -- WORD...: one run of the program of the
# side at hand, in the run directory (or SUBDIR of it). Its screen, exit
# status and command line are kept as the form's next step.
sv() {
    local sub=. extra=()
    while [ $# -gt 0 ]; do
        case $1 in
        -C) sub=$2; shift 2 ;;
        -e) extra+=("$2"); shift 2 ;;
        --) shift; break ;;
        *) die "sv: unknown option $1" ;;
        esac
    done
    step=$((step + 1))
    local out=$steps/$step rc=0
    mkdir -p "$run_dir/$sub"
    local cmd="${extra[*]}${extra[*]:+ }salvor${*:+ }$*"
    [ "$sub" = . ] || cmd="$cmd (in $sub)"
    echo "${cmd//"$root"/<TMP>}" >"$out.cmd"
    (cd "$run_dir/$sub" && exec env -i "${base_env[@]}" "${extra[@]}" "$timeout_bin" -k 10 "$step_timeout" "$salvor" "$@") \
        </dev/null >"$out.raw" 2>&1 || rc=$?
    echo "$rc" >"$out.rc"
    RUN=$run_dir TMPROOT=$root perl -pe '
        BEGIN {
            @from = ($ENV{RUN}, $ENV{TMPROOT});
            for my $p ($ENV{RUN}, $ENV{TMPROOT}) { (my $d = $p) =~ s{^/}{}; $d =~ s{/}{\\}g; push @from, $d; }
            @to = ("<RUN>", "<TMP>", "<RUN>", "<TMP>");
        }
        for my $i (0 .. 3) { s/\Q$from[$i]\E/$to[$i]/g; }' <"$out.raw" >"$out.screen"
    rm -f "$out.raw"
}

search=(1 0 1 2 32 2 512 salv.txt)
searched() { sv "$@" -- "${search[@]}"; }  # the plain search, as the setup of a copy

# The list of every file and directory below DIR: path, type, size, time
# ("written by the run" from SINCE on), SHA-256.
manifest() {  # DIR SINCE
    local dir=$1 since=$2
    local skip=(\( -name 'salvor-needed.map*' -o -name 'salvor-report*.txt' \) -prune -o)
    (
        cd "$dir"
        find . -mindepth 1 "${skip[@]}" -type f -print0 | xargs -0r sha256sum -z | tr '\0' '\n'
        echo "--"
        find . -mindepth 1 "${skip[@]}" -printf '%P\t%y\t%s\t%T@\t%TY-%Tm-%Td %TH:%TM:%TS\t%l\n'
    ) | awk -F'\t' -v since="$since" -v dirs="$dir_mtimes" '
        !listing && $0 == "--" { listing = 1; next }
        !listing { hash[substr($0, 69)] = substr($0, 1, 64); next }
        {
            when = $5
            sub(/\.0+$/, "", when)
            if ($4 + 0 >= since) when = "written by the run"
            size = $3
            if ($2 == "d") { size = "-"; if (!dirs) when = "-" }
            if ($2 == "l") size = "-> " $6
            print $1 "\t" $2 "\t" size "\t" when "\t" (($1 in hash) ? hash[$1] : "-")
        }' | sort
}

run_form() {  # SIDE NAME FUNCTION [ARG...]
    local side=$1 name=$2
    shift 2
    local out=$root/out/$side/$name
    rm -rf "$run_dir" "$out"
    mkdir -p "$run_dir" "$out/steps"
    steps=$out/steps step=0 salvor=${salvor_of[$side]}
    local since=$(($(date +%s) - 2))
    "$@"
    mv "$run_dir" "$out/run"
    manifest "$out/run" "$since" >"$out/manifest"
}

# What differs between the two sides' results of a form, one item a line.
differences() {  # NAME
    local a=$root/out/A/$1 b=$root/out/B/$1 i=1 label
    local count_a count_b
    count_a=$(find "$a/steps" -name '*.cmd' | wc -l)
    count_b=$(find "$b/steps" -name '*.cmd' | wc -l)
    while [ "$i" -le "$count_a" ] || [ "$i" -le "$count_b" ]; do
        label=""
        [ "$count_a" -eq 1 ] && [ "$count_b" -eq 1 ] || label="step $i ($(cat "$a/steps/$i.cmd" 2>/dev/null || cat "$b/steps/$i.cmd")): "
        if [ ! -f "$a/steps/$i.cmd" ] || [ ! -f "$b/steps/$i.cmd" ]; then
            echo "${label}run by one side only"
        else
            cmp -s "$a/steps/$i.cmd" "$b/steps/$i.cmd" || echo "${label}another command"
            cmp -s "$a/steps/$i.screen" "$b/steps/$i.screen" || echo "${label}screen"
            cmp -s "$a/steps/$i.rc" "$b/steps/$i.rc" || echo "${label}exit status $(cat "$a/steps/$i.rc") vs $(cat "$b/steps/$i.rc")"
        fi
        i=$((i + 1))
    done
    awk -F'\t' '
        NR == FNR { type[$1] = $2; size[$1] = $3; time[$1] = $4; hash[$1] = $5; next }
        {
            seen[$1] = 1
            if (!($1 in type)) { print $1 ": only in B"; next }
            if (type[$1] != $2) { print $1 ": type " type[$1] " vs " $2; next }
            what = ""
            if (size[$1] != $3 || hash[$1] != $5) what = "content"
            if (time[$1] != $4) what = what (what == "" ? "" : " and ") "time " time[$1] " vs " $4
            if (what != "") print $1 ": " what
        }
        END { for (p in type) if (!(p in seen)) print p ": only in A" }' "$a/manifest" "$b/manifest" | sort
}

show_diffs() {  # NAME
    local a=$root/out/A/$1 b=$root/out/B/$1 f
    for f in "$a"/steps/*.screen; do
        f=${f##*/}
        cmp -s "$a/steps/$f" "$b/steps/$f" 2>/dev/null && continue
        echo "    --- screen of step ${f%.screen}: A above, B below"
        diff "$a/steps/$f" "$b/steps/$f" 2>&1 | head -n 20 | sed 's/^/    /' || true
    done
    diff -r -x 'salvor-needed.map*' -x 'salvor-report*.txt' "$a/run" "$b/run" 2>&1 | head -n 30 | sed 's/^/    /' || true
}

# ------------------------------------------------------------------ forms
# Search forms on the demo disk (see demo/README.md).
form_search() { sv -- "${search[@]}"; }
form_search_qad() { sv -- "${search[@]}" QAD; }
form_search_strict() { sv -- "${search[@]}" STRICT; }
form_search_nostrict() { sv -- "${search[@]}" NOSTRICT; }
form_search_nofat() { sv -- "${search[@]}" NOFAT; }
form_search_fat1() { sv -- "${search[@]}" FAT1; }
form_search_fat2() { sv -- "${search[@]}" FAT2; }
form_search_default1() { sv -- "${search[@]}" DEFAULT1; }
form_search_errnum() { sv -- "${search[@]}" ERRNUM; }
form_search_brief() { sv -- "${search[@]}" BRIEF; }
form_search_adjustclusters() { sv -- "${search[@]}" ADJUSTCLUSTERS -2; }
form_search_from_to() {
    # Negative: cluster numbers, here Projekt and Projekt\SRC made unreadable;
    # positive: cylinders, here all of the partition shifted by one.
    sv -- "${search[@]}" FROM -12 TO -13 ADJUST 0
    sv -- 1 0 1 2 32 2 512 cyl.txt FROM 0 TO 1 ADJUST 1
}
form_search_damage_areas() { sv -- "${search[@]}" D1 200 DNUM 20 FCYL1 0 FCYL2 0; }
form_search_mapfile() { sv -e SALVOR_MAP1="$images/demo-disk.map" -- "${search[@]}"; }
form_search_xms() { sv -- "${search[@]}" XMS; }
form_search_fatfile() {
    cp "$images/fat" "$run_dir/fat"
    sv -- "${search[@]}" FATFILE
}
form_search_append() {
    sv -- "${search[@]}" QAD
    sv -- 1 0 1 2 32 2 512 +salv.txt
    sv -- "${search[@]}"  # refused: the log exists
}
form_search_summary() {
    # A second log file word names the summary file; keywords in lower case.
    sv -- "${search[@]}" sum.txt strict
    sv -- 1 0 1 2 32 2 512 only.txt SUMMARY
}
form_list() {
    searched
    sv -- list
    sv -- list  # refused: salv.lst exists
}

# Copy runs: the search into the run directory, then the copy in a
# subdirectory with SALV ../salv.txt, as tools/run-demo.sh does.
form_copy_dir() { searched && sv -C restored -- 3 12 13 dir SALV ../salv.txt; }
form_copy_tree() { searched && sv -C restored -- 1 tree SALV ../salv.txt; }
form_copy_tree_plus_lost() { searched && sv -C restored -- 1 tree +lost SALV ../salv.txt; }
form_copy_lost() { searched && sv -C restored -- 1 tree lost SALV ../salv.txt; }
form_copy_errnum() { searched && sv -C restored -- 12 dir errnum SALV ../salv.txt; }
form_copy_errnum_allowtree() { searched && sv -C restored -- 1 tree errnum allowtree SALV ../salv.txt; }
form_copy_dos() { searched && sv -C restored -- 1 tree +lost dos SALV ../salv.txt; }
form_copy_ner() {
    searched
    mkdir -p "$run_dir/restored/Projekt"
    echo "mine" >"$run_dir/restored/Projekt/mine.txt"
    sv -C restored -- 12 dir SALV ../salv.txt  # skipped: not empty
    sv -C restored -- 12 dir NER SALV ../salv.txt
}
form_copy_max_min() { searched && sv -C restored -- 12 tree MAX 5000 MIN 2049 SALV ../salv.txt; }
form_copy_mapfile() {
    # Files on the holes come out as "Error" and go to SALVOR.LOG; the second
    # run finds the others there ("Exists") and writes SALVOR.001.
    local map=SALVOR_MAP1=$images/demo-disk.map
    searched -e "$map"
    sv -C restored -e "$map" -- 1 tree +lost SALV ../salv.txt
    sv -C restored -e "$map" -- 1 tree +lost NER SALV ../salv.txt
}
form_copy_log() {
    searched
    sv -C restored -- 12 dir copy.txt SALV ../salv.txt
    sv -C restored -- 13 dir +copy.txt SALV ../salv.txt
}
form_copy_salv_in_cwd() { searched && sv -- 12 13 dir; }
form_copyfiles() { sv -- 1 0 1 2 32 2 512 copyfiles 12 salv.txt; }

form_locate() { sv -- locate 1; }
form_locate_log() { sv -- locate 1 found.txt; }

form_help_usage() {
    sv --
    sv -e SALVOR=fortxt --
}
form_help_moreinfo() {
    sv -- moreinfo
    sv -e SALVOR=fortxt -- moreinfo
    sv -- example
}

# Words that the command line refuses (the usage), and numbers that the
# search refuses once it knows the disk.
form_error_words() {
    sv -- 1 0 1 2 32x 2 512 salv.txt
    sv -- 1 0 1 2 99999999999 2 512 salv.txt
    sv -- 9 0 1 2 32 2 512 salv.txt
    sv -- 1 0 1 2 32 2 512 salv.log
    sv -- "${search[@]}" MAX
    sv -- locate 9
    sv -- list extra
}
form_error_numbers() {
    sv -- 1 99 1 2 32 2 512 cylinder.txt
    sv -- 1 0 300 2 32 2 512 head.txt
    sv -- 1 0 1 0 32 2 512 sector.txt
    sv -- 1 0 1 2 0 2 512 fat.txt
    sv -- 1 0 1 2 32 3 512 cluster.txt
}
form_error_disk() {
    sv -e SALVOR_DISK1="$images/missing.img" -- "${search[@]}"
    sv -e SALVOR_DISK1= -- 1 0 1 2 32 2 512 empty.txt
    sv -- 2 0 1 2 32 2 512 two.txt
}
form_error_mapfile() {
    sv -e SALVOR_MAP1="$images/missing.map" -- "${search[@]}"
    sv -e SALVOR_MAP1="$images/bad.map" -- "${search[@]}"
}
form_error_copy() {
    sv -- 12 dir  # no search log
    searched
    sv -C restored -- 1 2 3 4 5 6 7 8 9 10 11 tree SALV ../salv.txt
    sv -C restored -- 4999 dir SALV ../salv.txt
    sv -C restored -- 1 tree errnum SALV ../salv.txt  # errnum with tree needs allowtree
    sv -C restored -- 12 dir SALV ../none.txt
}

# The bench images: the plain search, then a copy of the tree of the root's
# first subdirectory (as the side A run found it; side B copies the same).
declare -A bench_cluster
form_bench() {  # IMAGE
    local disk=SALVOR_DISK1=$bench_cache/$1.img numbers
    read -r -a numbers <"$bench_cache/$1.numbers"
    sv -e "$disk" -e CODEPAGE=437 -- 1 "${numbers[@]}" salv.txt
    if [ -z "${bench_cluster[$1]:-}" ]; then
        bench_cluster[$1]=$(grep -m 1 -o "\"directoryCluster\":${numbers[5]},[^}]*\"kind\":\"directory\"[^}]*\"firstCluster\":[0-9]*" \
            "$run_dir/salv.jsonl" 2>/dev/null | grep -o '[0-9]*$' || echo none)
    fi
    [ "${bench_cluster[$1]}" = none ] || sv -C restored -e "$disk" -e CODEPAGE=437 -- "${bench_cluster[$1]}" tree SALV ../salv.txt
}

forms=(
    search search-qad search-strict search-nostrict search-nofat search-fat1 search-fat2 search-default1
    search-errnum search-brief search-adjustclusters search-from-to search-damage-areas search-mapfile
    search-xms search-fatfile search-append search-summary list
    copy-dir copy-tree copy-tree-plus-lost copy-lost copy-errnum copy-errnum-allowtree copy-dos copy-ner
    copy-max-min copy-mapfile copy-log copy-salv-in-cwd copyfiles
    locate locate-log help-usage help-moreinfo
    error-words error-numbers error-disk error-mapfile error-copy
)
if [ "$quick" = 1 ]; then
    forms=(search search-qad search-mapfile list copy-tree-plus-lost copy-dos copy-mapfile copyfiles locate-log
        help-usage error-words)
fi

# ------------------------------------------------------------ bench images

bench_cache=${SALVOR_BENCH_CACHE:-${TMPDIR:-/tmp}/salvor-bench-images}
prepare_bench() {
    local need=() wanted
    IFS=, read -r -a wanted <<<"${SALVOR_BENCH_IMAGES:-classic,aged-4k,aged-32k,large-4g,large-fat}"
    command -v mkfs.fat >/dev/null || [ -x /usr/sbin/mkfs.fat ] || need+=(dosfstools)
    command -v mcopy >/dev/null || need+=(mtools)
    install_missing "${need[@]}"
    mkdir -p "$bench_cache"
    # One run at a time makes the images.
    exec 9>"$bench_cache/.lock"
    flock 9
    local maker=$bench_cache/make-bench-image source=$repo/tools/make-bench-image.cpp
    if [ ! -x "$maker" ] || [ "$source" -nt "$maker" ] || [ "$repo/bench/AgedImage.h" -nt "$maker" ] ||
        [ "$repo/bench/BenchFat32Image.h" -nt "$maker" ] || [ "$repo/bench/BenchShapes.h" -nt "$maker" ]; then
        { g++ -std=c++20 -O2 -I"$repo/bench" -o "$maker.new" "$source" && mv "$maker.new" "$maker"; } ||
            die "cannot build $maker"
    fi
    local image
    for image in "${wanted[@]}"; do
        # The numbers file is written last: an image without it is made again.
        if [ ! -f "$bench_cache/$image.numbers" ] || [ ! -f "$bench_cache/$image.img" ]; then
            echo "Making the bench image $image in $bench_cache (once) ..."
            rm -f "$bench_cache/$image.img" "$bench_cache/$image.img.numbers"
            local made
            made=$(cd "$bench_cache" && "$maker" "$image" "$bench_cache/$image.img" 2>"$root/bench-$image.log" | tail -n 1) ||
                { cat "$root/bench-$image.log" >&2; die "cannot make the bench image $image"; }
            [[ $made =~ ^[0-9]+( [0-9]+){5}$ ]] || die "the bench image $image came without its numbers"
            rm -f "$bench_cache/$image.img.numbers"
            echo "$made" >"$bench_cache/$image.numbers"
        fi
        forms+=("bench-$image")
    done
    flock -u 9
}
[ "$bench" = 0 ] || prepare_bench

# ---------------------------------------------------------------- compare

echo "Comparing A = $name_a with B = $name_b on ${#forms[@]} forms"
differing=0
for name in "${forms[@]}"; do
    if [[ $name == bench-* ]]; then
        call=(form_bench "${name#bench-}")
    else
        call=("form_${name//-/_}")
    fi
    run_form A "$name" "${call[@]}"
    run_form B "$name" "${call[@]}"
    mapfile -t what < <(differences "$name")
    if [ ${#what[@]} -eq 0 ]; then
        printf '%-24s same\n' "$name"
        [ "$keep" = 1 ] || rm -rf "$root/out/A/$name" "$root/out/B/$name"
    else
        differing=$((differing + 1))
        line=$(printf '%s; ' "${what[@]:0:4}")
        line=${line%; }
        [ ${#what[@]} -le 4 ] || line="$line; and $((${#what[@]} - 4)) more"
        printf '%-24s DIFFERS: %s\n' "$name" "$line"
        [ "$verbose" = 0 ] || show_diffs "$name"
    fi
done
rm -rf "$run_dir"

echo "${#forms[@]} forms: $((${#forms[@]} - differing)) same, $differing differ" \
    "($((SECONDS - started)) s in all, of which $((built - started)) s building)"
[ "$differing" -eq 0 ]

#!/usr/bin/env bash
# Builds the fuzz targets in fuzz/ with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-fuzz/) and runs them. Installs clang on
# Debian when it is missing. Not part of the test command.
#
# Usage: tools/fuzz.sh [--runs N] [--time SECONDS] [--parallel N] [TARGET...]
#        tools/fuzz.sh --build-only
#   --runs N        executions per target (default 1000000)
#   --time SECONDS  time limit per target (default 3600)
#   --parallel N    targets run side by side (default 2)
#   --build-only    builds the product, the benchmarks and every target with
#                   clang and runs nothing (the test command does this)
#   TARGET          e.g. mapfile_fuzz; default: every *_fuzz.cpp in fuzz/
# An input that runs longer than 60 s counts as a finding (a hang). Each
# target starts from its seeds in fuzz/corpus/TARGET and keeps what it
# finds in build-fuzz/corpus/TARGET; a crashing input lands in
# build-fuzz/findings/ and the target's log in build-fuzz/logs/TARGET.log.
# fuzz/TARGET.options, where there is one, holds further libFuzzer flags of
# that target, one a line.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=1000000
seconds=3600
parallel=2
build_only=0
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --build-only) build_only=1; shift ;;
        --runs) runs="$2"; shift 2 ;;
        --time) seconds="$2"; shift 2 ;;
        --parallel) parallel="$2"; shift 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done

fuzzer_runtime() { ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; }
if ! command -v clang++ >/dev/null || ! fuzzer_runtime; then
    apt-get install -y clang libclang-rt-dev >/dev/null ||
        { apt-get update >/dev/null && apt-get install -y clang libclang-rt-dev >/dev/null; }
fi

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSALVOR_FUZZ=ON -DSALVOR_TESTS=OFF >/dev/null
mkdir -p build-fuzz/findings build-fuzz/logs
if [ "$build_only" = 1 ]; then
    jobs=$(nproc 2>/dev/null || echo 2)
    cmake --build build-fuzz -j"$jobs" >build-fuzz/logs/build.log 2>&1 || { tail -40 build-fuzz/logs/build.log; exit 1; }
    grep -E 'warning:' build-fuzz/logs/build.log || true
    echo "Clang build: salvor, the benchmarks and the fuzz targets built in build-fuzz/."
    exit 0
fi
if [ ${#targets[@]} -eq 0 ]; then
    for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build build-fuzz -j"$parallel" --target "${targets[@]}" >build-fuzz/logs/build.log ||
    { tail -40 build-fuzz/logs/build.log; exit 1; }
run_target() {
    local target="$1"
    mkdir -p "build-fuzz/corpus/$target"
    local seeds=() options=()
    [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
    [ -f "fuzz/$target.options" ] && mapfile -t options < <(grep -v -e '^#' -e '^$' "fuzz/$target.options")
    if "build-fuzz/$target" -runs="$runs" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 \
        "${options[@]}" -artifact_prefix="build-fuzz/findings/$target-" "build-fuzz/corpus/$target" "${seeds[@]}" \
        >"build-fuzz/logs/$target.log" 2>&1; then
        echo "$target: no finding; $(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "build-fuzz/logs/$target.log" | tail -1)"
    else
        echo "$target: FINDING, see build-fuzz/logs/$target.log"
        return 1
    fi
}

status=0
pids=()
for target in "${targets[@]}"; do
    run_target "$target" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$parallel" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status

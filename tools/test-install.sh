#!/usr/bin/env bash
# Checks Salvor as a user installs it: `cmake --install` into a temporary
# prefix, the manual page rendered without a warning, the bash completion, and
# the Debian package (lintian, then dpkg -i, salvor from the PATH, dpkg -r).
# Installs what it needs on Debian when it is missing. The package is only
# installed into the machine when running as root and no salvor package is
# there already.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v gzip >/dev/null || need+=(gzip)
command -v groff >/dev/null || need+=(groff-base)
command -v man >/dev/null || need+=(man-db)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
command -v lintian >/dev/null || need+=(lintian)
if [ ${#need[@]} -gt 0 ]; then
    # No package may stop to ask a question on a machine nobody watches.
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y "${need[@]}" >/dev/null || { apt-get update >/dev/null && apt-get install -y "${need[@]}" >/dev/null; }
fi

fail() {
    echo "test-install: $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Its own build: no tests, nothing but what is installed and packaged.
build=build-install
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSALVOR_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

echo "== cmake --install"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/salvor share/man/man1/salvor.1.gz share/doc/salvor/README.md \
    share/doc/salvor/search-twin.md share/bash-completion/completions/salvor; do
    [ -s "$prefix/$file" ] || fail "cmake --install did not give $file"
done
[ -x "$prefix/bin/salvor" ] || fail "bin/salvor is not executable"
status=0
"$prefix/bin/salvor" example >"$work/example.txt" || status=$?
[ "$status" -eq 2 ] || fail "salvor example ended with status $status, not 2"
grep -q '^salvor 1 260 0 33 1204 4 2 salv.txt' "$work/example.txt" || fail "salvor example printed no example"
echo "installed files: ok"

echo "== manual page"
page=$prefix/share/man/man1/salvor.1.gz
gzip -dc "$page" | groff -man -ww -z -Tutf8 2>"$work/groff.txt"
[ ! -s "$work/groff.txt" ] || { cat "$work/groff.txt"; fail "groff -ww warns about the manual page"; }
MANWIDTH=80 man --warnings=w -l "$page" >"$work/page.txt" 2>"$work/man.txt"
[ ! -s "$work/man.txt" ] || { cat "$work/man.txt"; fail "man -l warns about the manual page"; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" "$work/page.txt" || fail "the manual page has no $section section"
done
echo "man -l and groff -ww -z: no warning"

echo "== bash completion"
completion=$prefix/share/bash-completion/completions/salvor
# Each case: the words on the line (the last is the one being completed), then
# the candidates the completion must offer.
bash -c '
    source "$1"
    expect() {
        local line=$1 want=$2
        read -r -a COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _salvor
        if [[ "${COMPREPLY[*]}" != "$want" ]]; then
            echo "completing \"$line\" offers \"${COMPREPLY[*]}\", not \"$want\"" >&2
            exit 1
        fi
    }
    complete -p salvor >/dev/null
    expect "salvor " "locate list moreinfo example 1 2 3 4 5 6 7 8"
    expect "salvor locate " "1 2 3 4 5 6 7 8"
    expect "salvor lo" "locate"
    expect "salvor 1 260 0 33 1204 4 2 nos" "nostrict noserial"
    expect "salvor 1 260 0 33 1204 4 2 FAT" "FATFILE FAT1 FAT2"
    expect "salvor 117 dir " "dos salv summary brief errnum allowtree max min ner partial noserial"
    expect "salvor 2 tree +" "+lost"
    expect "salvor 117 tr" "tree"
    expect "salvor 1 260 0 33 1204 4 2 max " ""
' completion "$completion" || fail "the bash completion does not complete as it should"
echo "keywords and disk numbers: ok"

echo "== Debian package"
rm -f "$build"/salvor_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.txt" 2>&1) || { cat "$work/cpack.txt"; fail "cpack -G DEB failed"; }
package=$(ls "$build"/salvor_*.deb)
dpkg-deb -f "$package" Package Version Architecture Depends Recommends Description >"$work/control.txt"
grep -q '^Package: salvor$' "$work/control.txt" || fail "the package is not named salvor"
grep -q "^Version: $(sed -n 's/.*"Salvor, version \([0-9.]*\)\..*/\1/p' src/app/RunOptions.h)\$" "$work/control.txt" ||
    fail "the package version is not the program's"
grep -q "^Architecture: $(dpkg --print-architecture)\$" "$work/control.txt" || fail "the package has the wrong architecture"
grep -q '^Depends: .*libc6' "$work/control.txt" || fail "the package depends on no libc6"
grep -q '^Recommends: bash-completion$' "$work/control.txt" || fail "the package does not recommend bash-completion"
dpkg-deb -c "$package" | awk '{print $6}' >"$work/contents.txt"
for file in ./usr/bin/salvor ./usr/share/man/man1/salvor.1.gz ./usr/share/doc/salvor/README.md \
    ./usr/share/doc/salvor/search-twin.md ./usr/share/doc/salvor/copyright \
    ./usr/share/bash-completion/completions/salvor; do
    grep -qx "$file" "$work/contents.txt" || fail "the package holds no $file"
done
lintian "$package" >"$work/lintian.txt" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.txt" || true
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi
echo "lintian: no error"

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is built and checked, but not installed"
elif dpkg -s salvor >/dev/null 2>&1; then
    echo "a salvor package is installed already: left as it is, the package is not installed"
else
    dpkg -i "$package" >/dev/null
    installed=$(command -v salvor || true)
    status=0
    (cd "$work" && salvor example >"$work/example-installed.txt") || status=$?
    man_page=absent
    # Some slim images tell dpkg to leave manual pages out.
    if [ -e /usr/share/man/man1/salvor.1.gz ]; then
        man_page=installed
        man -w salvor >"$work/man-path.txt" 2>&1 || true
    fi
    dpkg -r salvor >/dev/null
    [ "$installed" = /usr/bin/salvor ] || fail "after dpkg -i salvor is not /usr/bin/salvor on the PATH (${installed:-none})"
    [ "$status" -eq 2 ] || fail "the installed salvor example ended with status $status, not 2"
    grep -q '^salvor 1 260 0 33 1204 4 2 salv.txt' "$work/example-installed.txt" ||
        fail "the installed salvor example printed no example"
    if [ "$man_page" = installed ]; then
        grep -q '/usr/share/man/man1/salvor.1.gz' "$work/man-path.txt" || fail "man does not find salvor(1) after dpkg -i"
    else
        echo "dpkg leaves manual pages out on this machine: man salvor not tried"
    fi
    [ ! -e /usr/bin/salvor ] || fail "dpkg -r left /usr/bin/salvor"
    echo "dpkg -i, salvor example from the PATH, man salvor, dpkg -r: ok"
fi
echo "Install checks passed."

#!/usr/bin/env bash
# Fails when a file under src/ includes a file of a room it may not use. Each
# room may include its own files and those of the rooms listed for it; the
# table is the map of docs/architecture.md (CMakeLists.txt links the same):
#   app -> copy -> scan -> partition -> disk -> platform, with locate beside
#   scan (it needs no partition layout), and fat and base below all that use
#   them. main.cpp stands above them all.
set -euo pipefail
cd "$(dirname "$0")/.."

found=$(awk '
    BEGIN {
        may["base"]      = "base"
        may["fat"]       = "fat base"
        may["platform"]  = "platform base"
        may["disk"]      = "disk platform base"
        may["partition"] = "partition disk platform fat base"
        may["scan"]      = "scan partition disk platform fat base"
        may["locate"]    = "locate disk platform fat base"
        may["copy"]      = "copy scan partition disk platform fat base"
        may["app"]       = "app copy scan locate partition disk platform fat base"
        for (room in may) { n = split(may[room], list, " "); for (i = 1; i <= n; ++i) uses[room, list[i]] = 1 }
    }
    FNR == 1 { n = split(FILENAME, p, "/"); me = (n >= 3) ? p[2] : "" }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
        inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc); split(inc, q, "/")
        if (me == "") next
        if (!(me in may)) { print FILENAME ": " me "/ is in no room of this table"; next }
        if (!(q[1] in may)) { print FILENAME ":" FNR ": includes " inc ", which is in no room"; next }
        if (!((me, q[1]) in uses)) print FILENAME ":" FNR ": " me " includes " inc ", which " me " may not use"
    }' $(find src -name '*.h' -o -name '*.cpp' | sort))

if [ -n "$found" ]; then
    echo "$found"
    echo "Each room includes only the rooms below it (see tools/check-layers.sh)."
    exit 1
fi
echo "Layer check: every include points down."

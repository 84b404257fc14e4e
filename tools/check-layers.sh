#!/usr/bin/env bash
# Fails when a file under src/ includes a file of a layer above its own. The
# layers, top to bottom: app, engine, partition, disk, platform, base; main.cpp
# stands above them all.
set -euo pipefail
cd "$(dirname "$0")/.."

found=$(awk '
    BEGIN { r["app"] = 6; r["engine"] = 5; r["partition"] = 4; r["disk"] = 3; r["platform"] = 2; r["base"] = 1 }
    FNR == 1 { n = split(FILENAME, p, "/"); me = (n >= 3) ? p[2] : "" }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
        inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc); split(inc, q, "/")
        if (!(me in r)) next
        if (!(q[1] in r)) { print FILENAME ":" FNR ": includes " inc ", which is in no layer"; next }
        if (r[q[1]] > r[me]) print FILENAME ":" FNR ": " me " includes " inc ", a layer above it"
    }' $(find src -name '*.h' -o -name '*.cpp' | sort))

if [ -n "$found" ]; then
    echo "$found"
    echo "Includes must point down: app > engine > partition > disk > platform > base."
    exit 1
fi
echo "Layer check: every include points down."

#!/usr/bin/env bash
# Runs every benchmark of a build and prints their tables one after another.
# Some need root (namespaces, the OpenVPN kit); without it they say so.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$top/build}
status=0
for b in serverlist configs configcheck parsers sortmodel ping startup connect cycles stalls; do
    exe=$build/bench/$b/bench_$b
    if [ ! -x "$exe" ]; then
        echo "== $b: not built ($exe)"
        status=1
        continue
    fi
    echo "== $b"
    "$exe" || status=1
    echo
done
exit $status

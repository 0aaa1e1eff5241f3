#!/usr/bin/env bash
# Installs what is missing, builds, syntax-checks the Windows sources and runs
# every test. Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cmake --build "$build" --target win-syntax-check
cd "$build"
ctest --output-on-failure --timeout 900 -j"$(nproc)"

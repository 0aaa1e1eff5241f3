#!/usr/bin/env bash
# Installs what is missing, builds, syntax-checks the Windows sources and runs
# every test. Exits non-zero on any failure.
set -euo pipefail
# The integration tier needs root (network namespaces, routes, nftables).
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
  exec sudo --preserve-env=VORLEN_BUILD_DIR bash "$0" "$@"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cmake --build "$build" --target win-syntax-check
cd "$build"
ctest --output-on-failure --timeout 900 -j"$(nproc)"

#!/usr/bin/env bash
# Installs what is missing, builds, syntax-checks the Windows sources, runs
# every test and the package's test. Exits non-zero on any failure.
set -euo pipefail
# The integration tier needs root (network namespaces, routes, nftables).
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
  exec sudo --preserve-env=VORLEN_BUILD_DIR,VORLEN_SANITIZE_BUILD_DIR,VORLEN_FUZZ_SECONDS bash "$0" "$@"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cmake --build "$build" --target win-syntax-check
cd "$build"
ctest --output-on-failure --timeout 900 -j"$(nproc)"
# The unit tier once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang; any report fails the test), then every fuzz target for a fixed
# time from its seeds.
"$top/scripts/build-sanitize.sh"
(cd "${VORLEN_SANITIZE_BUILD_DIR:-$top/build-sanitize}" \
  && ctest --output-on-failure --timeout 900 -j"$(nproc)" -L '^(unit|fuzz)$')
"$top/scripts/fuzz.sh" --no-build -t "${VORLEN_FUZZ_SECONDS:-25}"
# The Debian package: built, installed, upgraded, removed and purged in a
# throwaway Debian 12 root (about 6 minutes, most of it apt).
bash "$top/scripts/package-test.sh"

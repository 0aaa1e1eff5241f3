#!/usr/bin/env bash
# Configures and builds the sanitizer tree: clang with AddressSanitizer,
# UndefinedBehaviorSanitizer and the libFuzzer targets, in build-sanitize/
# (or $VORLEN_SANITIZE_BUILD_DIR). Extra arguments go to cmake --build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_SANITIZE_BUILD_DIR:-$top/build-sanitize}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLEN_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" "$@"

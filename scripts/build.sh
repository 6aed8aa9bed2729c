#!/usr/bin/env bash
# Configures and builds everything (page bundle, asset table, application, tests, benchmarks).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLAN_BUILD_DIR:-$here/build}"
# Benchmarks are built unless the caller says otherwise (the test command leaves them out).
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" -DQUILLAN_BUILD_BENCH=ON "$@"
cmake --build "$build" -j "$(nproc)"

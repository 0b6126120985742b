#!/usr/bin/env bash
# Configures and builds Orvelle into a build directory.
#   scripts/build.sh [BUILD_DIR] [extra CMake options...]
# BUILD_TARGETS, when set, names the targets to build (separated by spaces) instead of all of them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
jobs="$(nproc 2>/dev/null || echo 2)"
# Clang compiles this code in about two thirds of GCC's time; GCC builds the sanitizer legs (CC and CXX set by
# the caller). A build directory keeps the compiler it was first configured with.
if [ -z "${CXX:-}" ] && [ ! -f "$build/CMakeCache.txt" ] && command -v clang++ >/dev/null 2>&1; then
  export CC=clang CXX=clang++
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
targets=()
if [ -n "${BUILD_TARGETS:-}" ]; then
  read -r -a targets <<<"$BUILD_TARGETS"
  targets=(--target "${targets[@]}")
fi
cmake --build "$build" -j "$jobs" "${targets[@]}"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
#   scripts/test.sh            Qt 6 build in build/
#   scripts/test.sh --qt5-asan Qt 5.15 build with AddressSanitizer and UndefinedBehaviorSanitizer in build-qt5-asan/
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

case "${1:-}" in
  --qt5-asan)
    build="$root/build-qt5-asan"
    BUILD_TYPE=Debug "$root/scripts/build.sh" "$build" -DORVELLE_QT5=ON -DORVELLE_SANITIZE=ON -DORVELLE_WERROR=ON
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ;;
  "")
    build="$root/build"
    "$root/scripts/build.sh" "$build" -DORVELLE_WERROR=ON
    ;;
  *)
    echo "usage: scripts/test.sh [--qt5-asan]" >&2
    exit 2
    ;;
esac

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"

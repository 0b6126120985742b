#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
#   scripts/test.sh            Qt 6 build in build/
#   scripts/test.sh --qt5-asan Qt 5.15 build with AddressSanitizer and UndefinedBehaviorSanitizer in build-qt5-asan/
#   scripts/test.sh --tsan     Qt 6 build with ThreadSanitizer in build-tsan/, of the tests of the packing
#                              engine, the package logs and the run control only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

# The tests that run threads of our own: the packing engine, the package logs, the run control and the
# package verifier.
tsan_tests=(test_packer test_copy_pipeline test_packer_kill test_bagit test_packing_plan test_package_log test_package_integrity
            test_packaging_control test_end_to_end test_package_verifier)
selection=()

case "${1:-}" in
  --qt5-asan)
    build="$root/build-qt5-asan"
    # Sources one by one (no batches): proves that each source includes what it uses.
    CC=gcc CXX=g++ BUILD_TYPE=Debug "$root/scripts/build.sh" "$build" -DORVELLE_QT5=ON -DORVELLE_SANITIZE=ON -DORVELLE_WERROR=ON \
      -DORVELLE_UNITY=OFF
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ;;
  --tsan)
    build="$root/build-tsan"
    # Unoptimised with line tables only: the quickest to compile, and all that the reports need.
    CC=gcc CXX=g++ BUILD_TYPE=Debug BUILD_TARGETS="${tsan_tests[*]} pack_child orvelle_resources" \
      "$root/scripts/build.sh" "$build" -DORVELLE_TSAN=ON -DORVELLE_BENCH=OFF -DORVELLE_WERROR=ON \
      -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
    # Qt and GLib are not built with ThreadSanitizer. It is told to skip the memory accesses that they make
    # through its interceptors (allocations and copies on behalf of a queued signal, say), and the
    # suppressions name the reports that lie wholly inside Qt. The crash test starts a child process.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$root/tests/tsan.supp"
    selection=(-R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$")
    ;;
  "")
    build="$root/build"
    "$root/scripts/build.sh" "$build" -DORVELLE_WERROR=ON
    ;;
  *)
    echo "usage: scripts/test.sh [--qt5-asan | --tsan]" >&2
    exit 2
    ;;
esac

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "${selection[@]}"

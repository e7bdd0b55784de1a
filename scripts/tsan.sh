#!/usr/bin/env bash
# Builds the batch, command-line and controller tests with ThreadSanitizer in their own folder
# and runs them: the batch core's workers, the window's run thread and the preview's workers.
# Usage: scripts/tsan.sh [GTEST_FILTER]   (default: every test of those binaries)
# Qt itself is not instrumented; tsan.supp names the few hand-overs inside it that the
# sanitizer cannot see. A report in our own code fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-*}
build_dir=${TSAN_BUILD_DIR:-$root/build-tsan}
BUILD_DIR=$build_dir BUILD_TARGETS="batch_tests cli_tests controller_tests" "$root/scripts/build.sh" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DVELLUMO_BUILD_BENCH=OFF

export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 die_after_fork=0 suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
status=0
for t in batch/batch_tests cli/cli_tests controller/controller_tests; do
  log=$build_dir/$(basename "$t").tsan.log
  "$build_dir/tests/$t" --gtest_filter="$filter" >"$log" 2>&1 || status=$?
  reports=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
  echo "$(basename "$t"): $(grep -E '^\[  (PASSED|FAILED)  \]' "$log" | tr '\n' ' ')- $reports report(s); log: $log"
  if [ "$reports" -gt 0 ]; then status=1; fi
done
exit "$status"

#!/usr/bin/env bash
# Builds the library twice (Release, and address+undefined sanitizers) and runs the test suite in both;
# then a ThreadSanitizer build runs the tests labelled threads (the tests under tests/*/threads/: the thread pool,
# events and semaphores, decoder frame threading over x264, conformance, damaged and robust streams, encoder
# slice threads, decoding calls fed in pieces and failing allocations after a size change with frame threads,
# and the replay of the decoder fuzz target, which decodes with frame threads too),
# then the tests labelled plugin (the host plug-in through its test host).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900 -LE slow)
}
run_suite build/release -DCMAKE_BUILD_TYPE=Release
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
run_suite build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVAN_SANITIZE=address,undefined -DZORVAN_ENABLE_SIMD=ON
unset ASAN_OPTIONS
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVAN_SANITIZE=thread
# Only what these two labels run is built here: the thread test executables (test_<area>_threads), the
# plug-in tests with the library they load, and the fuzz replays.
tsan_targets=$(cmake --build build/tsan -- -t targets all |
  sed -n 's/^\(test_[a-z_]*threads\|test_plugin\|fuzz_[a-z_]*\): .*/\1/p' | sort -u)
[ -n "$tsan_targets" ] || { echo "no ThreadSanitizer test targets found" >&2; exit 1; }
cmake --build build/tsan -j "$jobs" --target $tsan_targets
(cd build/tsan && ctest --output-on-failure -j "$jobs" --timeout 900 -LE slow -L threads)
(cd build/tsan && ctest --output-on-failure -j "$jobs" --timeout 900 -LE slow -L plugin)

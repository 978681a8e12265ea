#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: the Windows
# build (cross-compiled, its tests under wine), the Linux build, whose
# end-to-end runs also drive the Windows program under wine, the same tests
# under the sanitizers, and the checks of the release packages.
#
# Builds and tests that do not need each other run side by side: on a small
# machine the single-threaded parts (configure steps, libcurl's configure,
# links, the minute of fuzzing) would otherwise leave cores idle. Each such
# job writes a log of its own under build/logs, printed when it ends, with the
# time and CPU it took.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# The test presets leave ctest's jobs to this; one given here counts for
# every ctest below. The end-to-end runs mostly wait (on the program's own
# pauses, on wine), so more of them than cores side by side pays. The
# test-wine tests, the end-to-end runs under wine among them, measured on 2
# cores (taskset) of a machine whose other cores were busy (load 15 to 50),
# seconds for the 1,000 tests at 2, 4, 6, 8, 12 and 16 jobs a core: 311;
# 203, 197, 214; 228; 211, 169, 207; 180; 184. No test failed at any level.
# From four a core on the times are within the noise of each other; eight
# was ahead in each of its three runs beside another level. The other
# presets keep four a core, the fastest on 15 cores and on 2 when measured.
wine_jobs="${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 8))}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 4))}"

started=$SECONDS
say() { printf '== %s (at %d s)\n' "$*" $((SECONDS - started)); }

# A wineserver left from an interrupted run keeps every program of its
# prefix waiting at exit; the tests' own ones are stopped when they are done.
# The end-to-end runs under wine have a prefix per ctest resource slot.
stop_wineservers() {
  for prefix in build/windows-test/wineprefix build/test/wine-e2e/prefix \
    build/test/wine-e2e/slots/slot* build/release-tests/wineprefix; do
    if [ -d "$prefix" ]; then WINEPREFIX="$PWD/$prefix" wineserver -k 2>/dev/null || true; fi
  done
}

declare -A job_pids
# begin NAME COMMAND...: runs the command in the background, into its log.
begin() {
  local name=$1
  shift
  say "begin $name"
  # In a process group of its own, so that stop_jobs ends all it started.
  set -m
  { time "$@"; } >"build/logs/$name.log" 2>&1 &
  job_pids[$name]=$!
  set +m
}
# finish NAME: waits for the job, prints its log, and fails when it failed.
finish() {
  local name=$1 status=0
  wait "${job_pids[$name]}" || status=$?
  unset "job_pids[$name]"
  cat "build/logs/$name.log"
  say "end $name: status $status"
  return "$status"
}
stop_jobs() {
  for pid in "${job_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  stop_wineservers
}

configure_and_build() {
  cmake --preset "$1"
  cmake --build --preset "$1"
}
release_checks() {
  cmake -S tests/release -B build/release-tests
  cmake --build build/release-tests
  # One at a time: the checks under wine share one prefix, and one of them
  # points its D: drive elsewhere while it runs.
  ctest --test-dir build/release-tests --output-on-failure --no-tests=error -j1
}

mkdir -p build/logs
stop_wineservers
trap stop_jobs EXIT

# The windows-test configure builds libcurl for Windows first, once
# (cmake/WindowsCurl.cmake).
begin windows-build configure_and_build windows-test
begin sanitize-build configure_and_build sanitize

# The windows-test preset runs a failed test once more (wine's own start
# has been seen to fail); BACKUP_TEST_REPEAT_FAILURES=0 runs each test once
# (the windows-test-once preset), so that a measured run counts every
# failure.
windows_tests=windows-test
if [ "${BACKUP_TEST_REPEAT_FAILURES:-1}" = 0 ]; then windows_tests=windows-test-once; fi

# The Linux tests with the end-to-end runs of both programs. Under load,
# wine's own start of a program has been seen to fail (CreateProcess:
# "Internal error. (1359)", or a test program that never starts), as for the
# windows-test preset above: the runs under wine that failed go once more,
# alone; any other failure counts as it is. BACKUP_TEST_REPEAT_FAILURES=0
# counts every failure.
linux_tests() {
  ctest --preset test-wine -j "$wine_jobs" && return 0
  [ "${BACKUP_TEST_REPEAT_FAILURES:-1}" != 0 ] || return 1
  local failed=build/test/Testing/Temporary/LastTestsFailed.log
  [ -f "$failed" ] || return 1
  if grep -qv '^[0-9]*:wine\.' "$failed"; then return 1; fi
  echo "== once more: the runs under wine that failed"
  ctest --preset test-wine --rerun-failed
}

finish windows-build
begin windows-tests ctest --preset "$windows_tests"
# The test-wine configure reads the windows-test build's cache.
begin linux-build configure_and_build test-wine
# The release packages, built as scripts/package.sh builds them (the Windows
# one with the libcurl just built), need nothing of the tests, and the tests
# leave cores idle while they wait (on wine, on their pauses, on the last
# long runs): at the lowest priority the packages' builds take that time and
# little else.
begin packages nice -n 19 scripts/package.sh
finish windows-tests
finish linux-build

begin linux-tests linux_tests
finish linux-tests

# Again with clang under ASan and UBSan, and the settings reader fuzzed for a
# minute, which keeps one core busy; beside it, the checks of what the
# packages hold (tests/release, a project of its own).
finish sanitize-build
begin sanitize-tests ctest --preset sanitize
finish packages
begin release-checks release_checks
finish release-checks
finish sanitize-tests
say "all tests passed"

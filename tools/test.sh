#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the library and runs every test: the plain build, then the
# AddressSanitizer and UndefinedBehaviorSanitizer build, then the
# ThreadSanitizer build of the concurrency tests, each with warnings as
# errors. The Debian packages are checked by tests/deb-test.sh.
#
#   tools/test.sh            all three
#   tools/test.sh plain      one of them: plain, address or thread
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
sh tools/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
which=${1:-all}

# run NAME DIR "TARGETS" CMAKE-OPTIONS...: configures and builds (only the
# targets named, when any are), and stops when the build is not clean.
run() {
    name=$1; dir=$2; targets=$3; shift 3
    echo "=== $name build ($dir)"
    cmake -S . -B "$dir" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" $targets 2>&1 | grep -E "warning|error" && { echo "build of $name is not clean"; exit 1; }
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" $targets > /dev/null
}

mkdir -p build
if [ "$which" = all ] || [ "$which" = plain ]; then
    run plain build/plain "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_WERROR=ON
    (cd build/plain && ctest -j "$jobs" --timeout 600 --output-on-failure)
fi
if [ "$which" = all ] || [ "$which" = address ]; then
    # A debug build (assertions on) at -O1, as the sanitizer's authors
    # advise: it runs the tests in about half the time -O0 takes.
    run "address and undefined-behaviour sanitizer" build/address "" -DORVANTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" -DORVANTA_SANITIZE=address -DORVANTA_WERROR=ON
    (cd build/address && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j "$jobs" --timeout 600 --output-on-failure)
fi
if [ "$which" = all ] || [ "$which" = thread ]; then
    # Only what the concurrency tests run.
    run "thread sanitizer" build/thread "--target concurrency-tests" -DORVANTA_BUILD_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_SANITIZE=thread -DORVANTA_WERROR=ON
    (cd build/thread && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" ctest -j "$jobs" --timeout 600 --output-on-failure -L concurrency)
fi

#!/bin/bash
# Builds the program and its tests with ThreadSanitizer into build-tsan/ and runs the tests
# that use threads (or those matching $1, a ctest -R pattern). ORVANE_PG_TEST must name the
# test server for the _server variants. Reports go to build-tsan/tsan-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern=${1:-'tst_(gappedkeys|sharedkeys|quickfind|quickfindfaults|quickfindpaths|datasetblocks|dailycopy|onlinecopy|frm_report)(_server)?$'}
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
targets=$(cd build-tsan && ctest -N -R "$pattern" | sed -n 's/^ *Test *#[0-9]*: \(tst_[a-z_]*\)$/\1/p' | sed 's/_server$//' | sort -u)
# shellcheck disable=SC2086
cmake --build build-tsan -j6 --target $targets
rm -rf build-tsan/tsan-logs && mkdir -p build-tsan/tsan-logs
# QProcess forks: its child must not die for the threads the parent had.
export TSAN_OPTIONS="halt_on_error=0 die_after_fork=0 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp log_path=$PWD/build-tsan/tsan-logs/tsan"
(cd build-tsan && ctest -j6 -R "$pattern" --output-on-failure) || true
if compgen -G 'build-tsan/tsan-logs/tsan.*' >/dev/null; then
    grep -h '^SUMMARY' build-tsan/tsan-logs/tsan.* | sort | uniq -c
    echo "reports: build-tsan/tsan-logs/" >&2
    exit 1
fi
echo "no reports"

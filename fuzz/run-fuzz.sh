#!/usr/bin/env bash
# Fuzzes the decoder for SECONDS (default 60) with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer.
#   fuzz/run-fuzz.sh 300            fuzz_decode: crashes, hangs, memory errors
#   fuzz/run-fuzz.sh 300 compare    fuzz_compare: pixels differing from libspng
#   fuzz/run-fuzz.sh 300 decode -seed=7   further arguments go to libFuzzer
# The working corpus is build/fuzz-corpus (shared by both), seeded from the
# PngSuite, the benchmark corpus and fuzz/regressions; an input that fails
# lands in build/fuzz-artifacts/ (add it to fuzz/regressions/ once fixed).
# The exit code is non-zero when something was found.
#   QW_FUZZ_BUILD  build folder (default build/fuzz), so that several
#                  checkouts or copies can fuzz side by side
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
target=fuzz_${2:-decode}
shared=${QW_SHARED_DIR:-../shared}
build=${QW_FUZZ_BUILD:-build/fuzz}
shift $(( $# < 2 ? $# : 2 ))

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQW_WERROR=ON -DQW_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target "$target" -j "$(nproc)" >/dev/null

mkdir -p build/fuzz-corpus build/fuzz-artifacts
# The first folder receives new inputs; the others only seed.
exec "$build/fuzz/$target" \
  -max_total_time="$seconds" -timeout=10 -max_len=131072 -print_final_stats=1 -dict=fuzz/png.dict \
  -artifact_prefix=build/fuzz-artifacts/ "$@" \
  build/fuzz-corpus "$shared/pngsuite" "$shared/bench-corpus" fuzz/regressions

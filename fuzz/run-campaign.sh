#!/usr/bin/env bash
# A fuzz campaign: fuzz_decode and fuzz_compare side by side, several
# processes of each with seeds of their own, against one commit exported to
# a folder of its own (work in progress in the checkout cannot change what
# is fuzzed halfway), all growing the one corpus build/fuzz-corpus. Ends
# with the executions per target and the inputs that failed. Each process
# runs libFuzzer's fork mode and goes on after a failing input, so that one
# finding, or a saved one not yet fixed, does not end the campaign. DECODE32 runs
# fuzz_decode built for 32-bit x86, where the DLL runs: sizes and offsets 32
# bits wide, and the core's 32-bit code paths.
#   fuzz/run-campaign.sh SECONDS [DECODE] [COMPARE] [DECODE32] [COMMIT]
# Defaults: 2 2 1 HEAD (numbers of processes). Logs and failing inputs go to
# build/fuzz-campaign/COMMIT-TIME/{logs,artifacts}; the exit code is
# non-zero when something was found.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
seconds=${1:?usage: fuzz/run-campaign.sh SECONDS [DECODE] [COMPARE] [DECODE32] [COMMIT]}
decode=${2:-2}
compare=${3:-2}
decode32=${4:-1}
commit=$(git rev-parse --short "${5:-HEAD}")
export QW_SHARED_DIR
QW_SHARED_DIR=$(cd "${QW_SHARED_DIR:-../shared}" && pwd)

work=$root/build/fuzz-campaign/$commit-$(date +%Y%m%d-%H%M%S)
mkdir -p "$work/tree/build" "$work/logs" "$work/artifacts" "$root/build/fuzz-corpus"
git archive "$commit" | tar -x -C "$work/tree"
ln -sfn "$root/build/fuzz-corpus" "$work/tree/build/fuzz-corpus"
ln -sfn "$work/artifacts" "$work/tree/build/fuzz-artifacts"

# Built here, once, before the processes start; run-fuzz.sh then finds
# every build up to date. The 32-bit flags stay in that build's cache.
configure() {  # folder [cmake arguments]
  local dir=$1
  shift
  cmake -S "$work/tree" -B "$work/tree/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQW_WERROR=ON -DQW_SHARED_DIR="$QW_SHARED_DIR" -DQW_BUILD_TESTS=ON \
    "$@" >/dev/null
}
configure build/fuzz
cmake --build "$work/tree/build/fuzz" --target fuzz_decode fuzz_compare -j "$(nproc)" >/dev/null
if [ "$decode32" -gt 0 ]; then
  # The native tests and the benchmark want 64-bit libraries the 32-bit
  # build never links; pointing CMake at them lets it configure.
  configure build/fuzz32 -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
    -DCMAKE_LIBRARY_PATH="/usr/lib/$(gcc -print-multiarch)"
  cmake --build "$work/tree/build/fuzz32" --target fuzz_decode -j "$(nproc)" >/dev/null
fi

echo "fuzzing $commit for $seconds s: $decode x fuzz_decode, $compare x fuzz_compare, $decode32 x fuzz_decode 32-bit"
pids=()
start() {  # build target seed log
  QW_FUZZ_BUILD=$1 "$work/tree/fuzz/run-fuzz.sh" "$seconds" "$2" -seed="$3" -fork=1 -ignore_crashes=1 \
    >"$work/logs/$4-$3.log" 2>&1 &
  pids+=($!)
}
for i in $(seq 1 "$decode"); do start build/fuzz decode "$((1000 + i))" decode; done
for i in $(seq 1 "$compare"); do start build/fuzz compare "$((2000 + i))" compare; done
for i in $(seq 1 "$decode32"); do start build/fuzz32 decode "$((3000 + i))" decode32; done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

for log in decode compare decode32; do
  logs=("$work"/logs/"$log"-*.log)
  [ -e "${logs[0]}" ] || continue
  # Fork mode reports the executions so far as "#N:" lines; the last counts.
  runs=$(for l in "${logs[@]}"; do sed -n 's/^#\([0-9]*\): .*/\1/p' "$l" | tail -n 1; done | awk '{s += $1} END {print s + 0}')
  echo "$log: $runs executions in ${#logs[@]} runs"
done
if [ -n "$(ls -A "$work/artifacts")" ]; then
  echo "failing inputs in $work/artifacts:"
  ls -l "$work/artifacts"
  failed=1
fi
exit "$failed"

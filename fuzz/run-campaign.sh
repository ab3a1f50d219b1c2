#!/usr/bin/env bash
# A fuzz campaign: fuzz_decode and fuzz_compare side by side, several
# processes of each with seeds of their own, against one commit exported to
# a folder of its own (work in progress in the checkout cannot change what
# is fuzzed halfway), all growing the one corpus build/fuzz-corpus. Ends
# with the executions per target and the inputs that failed.
#   fuzz/run-campaign.sh SECONDS [DECODE_PROCESSES] [COMPARE_PROCESSES] [COMMIT]
# Defaults: 2 2 HEAD. Logs and failing inputs go to
# build/fuzz-campaign/COMMIT/{logs,artifacts}; the exit code is non-zero
# when something was found.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
seconds=${1:?usage: fuzz/run-campaign.sh SECONDS [DECODE_PROCESSES] [COMPARE_PROCESSES] [COMMIT]}
decode=${2:-2}
compare=${3:-2}
commit=$(git rev-parse --short "${4:-HEAD}")
export QW_SHARED_DIR
QW_SHARED_DIR=$(cd "${QW_SHARED_DIR:-../shared}" && pwd)

work=$root/build/fuzz-campaign/$commit
rm -rf "$work/tree"
mkdir -p "$work/tree/build" "$work/logs" "$work/artifacts" "$root/build/fuzz-corpus"
git archive "$commit" | tar -x -C "$work/tree"
ln -sfn "$root/build/fuzz-corpus" "$work/tree/build/fuzz-corpus"
ln -sfn "$work/artifacts" "$work/tree/build/fuzz-artifacts"

export QW_FUZZ_BUILD=build/fuzz
cmake -S "$work/tree" -B "$work/tree/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQW_WERROR=ON -DQW_SHARED_DIR="$QW_SHARED_DIR" >/dev/null
cmake --build "$work/tree/build/fuzz" --target fuzz_decode fuzz_compare -j "$(nproc)" >/dev/null

echo "fuzzing $commit for $seconds s: $decode x fuzz_decode, $compare x fuzz_compare"
pids=()
start() {  # target seed
  "$work/tree/fuzz/run-fuzz.sh" "$seconds" "$1" -seed="$2" >"$work/logs/$1-$2.log" 2>&1 &
  pids+=($!)
}
for i in $(seq 1 "$decode"); do start decode "$((1000 + i))"; done
for i in $(seq 1 "$compare"); do start compare "$((2000 + i))"; done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

for target in decode compare; do
  runs=$(cat "$work"/logs/"$target"-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' |
         awk '{s += $1} END {print s + 0}')
  echo "fuzz_$target: $runs executions"
done
if [ -n "$(ls -A "$work/artifacts")" ]; then
  echo "failing inputs in $work/artifacts:"
  ls -l "$work/artifacts"
  failed=1
fi
exit "$failed"

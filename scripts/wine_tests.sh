#!/usr/bin/env bash
# Runs the Windows test programs of build/windows under wine, headless, in parallel: each program
# split into shards (GoogleTest's own sharding), each shard in a working folder of its own.
# Tests listed in tests/wine_skips.txt are left out with their reason printed; every other test runs.
# Usage: scripts/wine_tests.sh [build folder]   (default build/windows)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
shards=${KESTR_WINE_SHARDS:-2}
limit=${KESTR_WINE_TIMEOUT:-300}

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no .NET or HTML engine installs
export KESTR_NO_DIALOG=1                     # failures at start print, never wait on a dialog
unset DISPLAY WAYLAND_DISPLAY
"$root/scripts/wine_prefix.sh" "$WINEPREFIX"

# Skipped tests: "<program> <test pattern> <reason>" per line.
declare -A skip_filter
while read -r prog pattern reason; do
  [[ -z "$prog" || "$prog" == \#* ]] && continue
  echo "[wine] skipped $prog $pattern: $reason"
  skip_filter[$prog]="${skip_filter[$prog]:-}:$pattern"
done < "$root/tests/wine_skips.txt"

runs="$build/wine-runs"
rm -rf "$runs"
mkdir -p "$runs"
mapfile -t programs < <(find "$build/tests" -name 'test_*.exe' | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "[wine] no test programs in $build/tests"
  exit 1
fi
start=$(date +%s)
# run_shard <exe> <filter> <index> <folder>: one GoogleTest shard under wine, its log and exit code in
# the folder.
run_shard() {
  mkdir -p "$4"
  (
    cd "$4" &&
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$3 timeout -k 10 "$limit" \
        wine "$1" --gtest_filter="$2" --gtest_color=no >log.txt 2>&1
    echo $? >rc
  )
}
# A shard ended without GoogleTest's summary line and without a failed test: it crashed (under wine
# the debugger reports and the code can still be 0) or ran out of time.
crashed() {
  ! grep -qE '^\[==========\] [0-9]+ tests? from .* ran\.' "$1/log.txt" &&
    ! grep -qE '^\[  FAILED  \] .*\(' "$1/log.txt"
}

declare -A filters
pids=()
for exe in "${programs[@]}"; do
  name=$(basename "$exe" .exe)
  filter="*"
  [ -n "${skip_filter[$name]:-}" ] && filter="*-${skip_filter[$name]#:}"
  filters[$name]=$filter
  for ((i = 0; i < shards; i++)); do
    run_shard "$exe" "$filter" "$i" "$runs/$name.$i" &
    pids+=($!)
  done
done
wait "${pids[@]}"

# wine 8.0 now and then faults in its own frame unwinding when a thread ends; a shard that crashed
# is run once more, and both runs are reported.
for exe in "${programs[@]}"; do
  name=$(basename "$exe" .exe)
  for ((i = 0; i < shards; i++)); do
    dir="$runs/$name.$i"
    if crashed "$dir"; then
      echo "[wine] $name shard $i crashed (last test started: $(grep -E '^\[ RUN' "$dir/log.txt" | tail -n 1 | sed 's/^\[ RUN      \] //')); running it again"
      mv "$dir" "$dir.first"
      run_shard "$exe" "${filters[$name]}" "$i" "$dir"
    fi
  done
done

passed=0 failed=0 skipped=0 bad=0
for exe in "${programs[@]}"; do
  name=$(basename "$exe" .exe)
  for ((i = 0; i < shards; i++)); do
    dir="$runs/$name.$i"
    rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
    p=$(grep -Eo '^\[  PASSED  \] [0-9]+' "$dir/log.txt" | grep -Eo '[0-9]+$' || true)
    f=$(grep -E '^\[  FAILED  \] .*\(' "$dir/log.txt" | wc -l)
    s=$(grep -Eo '^\[  SKIPPED \] [0-9]+ test' "$dir/log.txt" | grep -Eo '[0-9]+' || true)
    passed=$((passed + ${p:-0}))
    failed=$((failed + f))
    skipped=$((skipped + ${s:-0}))
    # Tests skipped from inside (GTEST_SKIP) are listed; their reason is in the shard's log.
    grep -E '^\[  SKIPPED \] .*\(' "$dir/log.txt" | sed "s/^/[wine] $name: /"
    # A shard that crashed can still end with code 0 under wine (its debugger reports and exits):
    # one without GoogleTest's summary line counts as failed too.
    grep -qE '^\[==========\] [0-9]+ tests? from .* ran\.' "$dir/log.txt" || [ "$rc" != 0 ] || rc=crash
    if [ "$rc" != 0 ]; then
      if [ "$f" -eq 0 ]; then
        echo "[wine] $name shard $i ended with code $rc without a failed test (crash or time limit of ${limit}s):"
        tail -n 20 "$dir/log.txt"
        bad=$((bad + 1))
      else
        grep -E '^\[  FAILED  \] .*\(' "$dir/log.txt" | sed "s/^/[wine] $name: /"
      fi
    fi
  done
done
echo "[wine] ${#programs[@]} programs in $shards shards each, $(($(date +%s) - start)) s; logs in $runs"
failed=$((failed + bad))
echo "wine: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]

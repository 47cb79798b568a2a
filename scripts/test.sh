#!/usr/bin/env bash
# Sets up, builds both builds (Linux and the Windows cross build), and runs every test: the plain
# Linux build, the sanitizer build, a ThreadSanitizer run of the kernel's threaded suites, the
# Windows test programs under wine (boots of synthetic images by the Windows program among them),
# the Direct3D 12 device's smoke test under wine, and a short bounded run of each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"
jobs=$(nproc)

echo "== Windows x86-64 cross build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

echo "== Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

echo "== Linux build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:allow_user_segv_handler=1:handle_segv=0:handle_sigbus=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset linux-asan -j "$jobs"

echo "== ThreadSanitizer: the kernel's threads, synchronisation, waits and timers; the streaming library's"
echo "   locks, queues, threads and tick service; the renderer's render thread and its waits"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan --target test_kernel test_game test_gpu -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:report_signal_unsafe=0 \
  build/linux-tsan/tests/test_kernel \
  --gtest_filter='HostSync.*:ObTest.*:SyncObjTest.*:Wait*:ThreadTest.*:CritSecTest.*:TimerTest.*:QueueTest.*'
TSAN_OPTIONS=halt_on_error=1:report_signal_unsafe=0 \
  build/linux-tsan/tests/test_game --gtest_filter='LibSync.*:LibQueue.*:LibClock.*:TickService.*:RequestServiceTest.*:FileSystemTest.*:StreamObjectTest.*:FileSystemClientTest.*'
TSAN_OPTIONS=halt_on_error=1:report_signal_unsafe=0 \
  build/linux-tsan/tests/test_gpu --gtest_filter='Threaded*:RendererTest.*:CoreTest.AFrameContext*:CoreTest.ALostDeviceWakes*'

echo "== Windows test programs under wine (headless, prefix in build/windows/wineprefix)"
"$root/scripts/wine_tests.sh" "$root/build/windows"

echo "== Direct3D 12 smoke test: the Windows smoke program under wine with Xvfb, compared with the Vulkan device"
"$root/scripts/d3d12_smoke.sh" "$root/build/windows" "$root/build/linux"

echo "== Fuzz targets (bounded)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
secs=${KESTR_FUZZ_SECONDS:-10}
for f in build/fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  # Seeds (fuzz/corpus/<target>) are read, never written: new inputs go to the temporary folder.
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "-- $name for ${secs}s"
  "$f" -max_total_time="$secs" -timeout=60 -rss_limit_mb=4096 -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -n 2
  rm -rf "$corpus"
done
echo "== all tests passed"

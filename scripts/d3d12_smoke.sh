#!/usr/bin/env bash
# The Direct3D 12 device's smoke test: the Windows build's smoke program replays the smoke scene's
# device command stream under wine (a fresh prefix, an X display from Xvfb, Mesa's Vulkan driver
# below wine's Direct3D 12) and writes its read-backs; the Linux build's Vulkan device replays the
# same stream and compares (clears and copies exact, draws within one per channel). The program then
# draws one frame of the overlay panel's back ends (Dear ImGui's Direct3D 12 and Win32 back ends)
# and checks it itself.
# Usage: scripts/d3d12_smoke.sh [windows build folder] [linux build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=$(cd "${1:-$root/build/windows}" && pwd)
lin=$(cd "${2:-$root/build/linux}" && pwd)
exe="$win/tests/smoke/kestr_d3d12_smoke.exe"
[ -x "$exe" ] || { echo "[smoke] no $exe"; exit 1; }
work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
"$root/scripts/wine_prefix.sh" "$WINEPREFIX"
mkdir -p "$work/out"
# Without an X display wine's DXGI has no output and the swap chain fails. Nothing of wine runs
# before the program (a wine server started without the display would serve it no windows): the
# output folder's Windows name is made here.
winout="Z:$(echo "$work/out" | tr / '\\')"
# wine 8.0's Direct3D 12 (vkd3d 1.6) finds the heap of a descriptor table only when the Vulkan
# driver offers VK_EXT_descriptor_indexing, which Mesa's lavapipe does not: every table is refused
# ("Invalid heap for base descriptor") and textures read 0. The panel's font texture is bound
# through one, so its frame is checked by the draw's statistics and unchanged pixels instead.
export KESTR_SMOKE_NO_DESCRIPTOR_TABLES=1
rc=0
timeout -k 10 300 xvfb-run -a -s "-screen 0 1024x768x24" wine "$exe" "$winout" \
  >"$work/log.txt" 2>&1 || rc=$?
cat "$work/log.txt"
if [ "$rc" -ne 0 ] || ! grep -q '^\[smoke\] replay complete' "$work/log.txt" ||
   ! grep -q '^\[smoke\] panel complete' "$work/log.txt"; then
  echo "[smoke] the Direct3D 12 replay failed (code $rc)"
  exit 1
fi
KESTR_SMOKE_DIR="$work/out" "$lin/tests/test_gpu" --gtest_filter='Streams/VulkanScene.*/Smoke' --gtest_color=no

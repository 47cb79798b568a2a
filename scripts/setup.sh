#!/usr/bin/env bash
# Installs every Debian package the builds and the tests need. Safe to run again.
set -euo pipefail
PKGS=(
  cmake ninja-build g++ gcc make python3 pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  clang libclang-rt-14-dev ccache
  libtomlplusplus-dev libstb-dev
  glslang-dev spirv-tools
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers xvfb xauth
  wine wine64
  dpkg-dev
  libfreetype-dev fonts-liberation2
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "[setup] installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "[setup] all build and test packages are installed"
fi
# The wine prefix the Windows tests run in: a folder of the build, made once.
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/wine_prefix.sh" "$root/build/windows/wineprefix"

# Dear ImGui 1.86, built from Debian's source package into third_party/imgui by both builds.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Source entries for `apt-get source`: the existing binary entries, also for sources (nothing else
# is added).
enable_sources() {
  local SUDO="" changed=0 f
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -q '^Types: deb$' "$f"; then
      $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
      changed=1
    fi
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    if grep -q '^deb ' "$f" && ! grep -q '^deb-src ' "$f"; then
      $SUDO sed -i 's/^deb \(.*\)$/deb \1\ndeb-src \1/' "$f"
      changed=1
    fi
  done
  if [ "$changed" -eq 1 ]; then $SUDO apt-get update -qq; fi
}

IMGUI_DIR="$ROOT/third_party/imgui"
if [ ! -f "$IMGUI_DIR/imgui.h" ]; then
  enable_sources
  tmp="$(mktemp -d)"
  (cd "$tmp" && apt-get source -qq imgui=1.86+ds-1 >/dev/null)
  src="$(find "$tmp" -maxdepth 1 -mindepth 1 -type d -name 'imgui-*' | head -n1)"
  [ -n "$src" ] && [ -f "$src/imgui.h" ] || { echo "[setup] apt-get source imgui failed" >&2; exit 1; }
  mkdir -p "$ROOT/third_party"
  rm -rf "$IMGUI_DIR"
  mv "$src" "$IMGUI_DIR"
  rm -rf "$tmp"
  echo "[setup] Dear ImGui source in $IMGUI_DIR"
fi

# SMAA's reference shader and its area (160 x 560, R8G8) and search (64 x 16, R8) tables, as
# Debian's vkbasalt source package carries them, unchanged into third_party/smaa with the package's
# copyright file (the shader and tables are MIT; their notice heads each file).
SMAA_DIR="$ROOT/third_party/smaa"
if [ ! -f "$SMAA_DIR/smaa.h" ] || [ ! -f "$SMAA_DIR/AreaTex.h" ] || [ ! -f "$SMAA_DIR/SearchTex.h" ]; then
  enable_sources
  tmp="$(mktemp -d)"
  (cd "$tmp" && apt-get source -qq vkbasalt=0.3.2.8-1 >/dev/null)
  src="$(find "$tmp" -maxdepth 1 -mindepth 1 -type d -name 'vkbasalt-*' | head -n1)"
  [ -n "$src" ] && [ -f "$src/src/shader/smaa.h" ] && [ -f "$src/src/AreaTex.h" ] && [ -f "$src/src/SearchTex.h" ] ||
    { echo "[setup] apt-get source vkbasalt failed" >&2; exit 1; }
  rm -rf "$SMAA_DIR"
  mkdir -p "$SMAA_DIR"
  cp "$src/src/shader/smaa.h" "$src/src/AreaTex.h" "$src/src/SearchTex.h" "$SMAA_DIR/"
  cp "$src/debian/copyright" "$SMAA_DIR/COPYRIGHT.debian"
  rm -rf "$tmp"
  echo "[setup] SMAA shader and tables in $SMAA_DIR"
fi

#!/usr/bin/env bash
# Installs every Debian package the builds and the tests need. Safe to run again.
set -euo pipefail
PKGS=(
  cmake ninja-build g++ gcc make python3 pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  clang libclang-rt-14-dev ccache
  libtomlplusplus-dev
  glslang-dev spirv-tools
  wine wine64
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

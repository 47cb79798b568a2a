#!/usr/bin/env bash
# Makes the wine prefix the Windows tests run in (a folder of the build, never ~/.wine) when it is
# not there yet. Usage: scripts/wine_prefix.sh <prefix folder>
set -euo pipefail
prefix=$1
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  echo "[wine] new prefix $prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= wineboot -i >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -w
fi

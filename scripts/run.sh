#!/usr/bin/env bash
# Sets up, builds the Linux program and starts kestr from the folder that holds `game`
# (the current folder unless KESTR_GAME_DIR names another).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux --target kestr
cd "${KESTR_GAME_DIR:-$PWD}"
exec "$root/build/linux/kestr" "$@"

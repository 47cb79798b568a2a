#!/usr/bin/env bash
# Sets up, builds the Linux program and starts kestr from the folder that holds `game`
# (the folder the command was started in unless KESTR_GAME_DIR names another).
set -euo pipefail
start_dir=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux --target kestr
cd "${KESTR_GAME_DIR:-$start_dir}"
exec "$root/build/linux/kestr" "$@"

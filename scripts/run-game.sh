#!/usr/bin/env bash
# Starts the game in its folder; writes config.bin with the set-up
# program's defaults first when there is none.
set -euo pipefail
game_dir="$1"
cd "$game_dir"
if [ ! -f config.bin ]; then
  ./vesk-setup
fi
exec ./vesk "${@:2}"

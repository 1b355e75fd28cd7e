#!/usr/bin/env bash
# Renders the credits clip from the engine's own frames: a copy of the built
# game flies its intro under a virtual display with the frame capture on
# (the script page "iIntroClip", which logs when its capture ends), and
# vesk-clip encodes the captured frames.
#   make-intro-clip.sh <game folder> <clip file>
set -euo pipefail
game_dir="$(cd "$1" && pwd)"
clip="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -rL "$game_dir"/. "$work"/
rm -rf "$work/logs"
mkdir -p "$work/logs"
cd "$work"
if [ ! -f config.bin ]; then ./vesk-setup; fi
# The game runs until its capture has ended and the last frames are written;
# its own lock file in the copy, so a game running elsewhere does not stop it.
mkdir -p "$work/run"
chmod 700 "$work/run"
XDG_RUNTIME_DIR="$work/run" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
  ./vesk defaultInterface iIntroClip > logs/stdout.txt 2>&1 &
  game=$!
  for _ in $(seq 1 600); do
    if grep -q "iIntroClip: capture off" logs/log.txt 2>/dev/null || ! kill -0 "$game" 2>/dev/null; then break; fi
    sleep 0.5
  done
  sleep 3
  kill "$game" 2>/dev/null || true
  wait "$game" || true
'
if ! grep -q "iIntroClip: capture off" logs/log.txt; then
  echo "make-intro-clip: the capture never ended; the game's logs:" >&2
  cat logs/log.txt logs/errlog.txt >&2 || true
  exit 1
fi
frames="$(find "$work/logs" -maxdepth 1 -type d -name 'intro_*' | sort | head -n 1)"
echo "make-intro-clip: $(find "$frames" -name '*.bmp' | wc -l) frames"
cd - > /dev/null
"$game_dir/vesk-clip" --frames "$frames" "$clip" avi mpeg4 200 120 10

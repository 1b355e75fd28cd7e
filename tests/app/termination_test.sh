#!/usr/bin/env bash
# Usage: termination_test.sh GAME_DIR
# SIGTERM ends the game while its main thread is inside a long call: a
# script's endless loop (one that catches errors too), an include walk over
# many slow files, and a loop at start-up. Each ends cleanly (code 0) soon
# after the signal; before, the first two never ended.
set -uo pipefail
game_dir="$1"
work=$(mktemp -d /tmp/vesk_term_XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Far above the second it takes, and far below "never": a loaded machine
# runs the sanitizer build slowly.
limit_ms=15000

source "$(dirname "$0")/game_copy.sh"
make_copy() { make_copy_as "$1" "vesk termination $$ $(basename "$1")"; }

# case name, the line log.txt shows once the long call runs
run_case() {
  local name="$1" ready="$2"
  pushd "$work/$name" >/dev/null || exit 1
  SDL_VIDEODRIVER=dummy ./vesk >/dev/null 2>stderr.txt &
  local pid=$!
  for _ in $(seq 1 1200); do
    grep -qsF "$ready" logs/log.txt && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qsF "$ready" logs/log.txt || fail "$name: the long call never began"
  local start=$(date +%s%N)
  kill -TERM "$pid"
  for _ in $(seq 1 $((limit_ms / 50))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  local took=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$pid" 2>/dev/null; then
    fail "$name: still running ${limit_ms} ms after SIGTERM"
    kill -KILL "$pid"
  fi
  wait "$pid"
  local code=$?
  echo "$name: ended $took ms after SIGTERM, code $code"
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  if grep -vqE $'^MSG .*\r$' logs/errlog.txt; then
    fail "$name: errlog.txt holds errors:"
    cat logs/errlog.txt
  fi
  popd >/dev/null || exit 1
}

# A script's endless loop that catches the error it is stopped with.
make_copy "$work/loop"
cat >>"$work/loop/data/Scripts/main.lua" <<'EOF'
local tick, base = 0, obj_Tick
function obj_Tick(ms)
  base(ms)
  tick = tick + 1
  if tick == 3 then
    engine_PrintLog("r: the loop begins")
    while true do pcall(function() while true do end end) end
  end
end
EOF
run_case loop "r: the loop begins"
grep -qF "the game was asked to end: the script stops here" "$work/loop/logs/log.txt" ||
  fail "loop: log.txt does not say why the script stopped"
grep -qF "iProfiles.Save(): " "$work/loop/logs/log.txt" || fail "loop: the shutdown's save did not run"

# An include walk over a thousand files of a tenth of a second each.
make_copy "$work/walk"
mkdir -p "$work/walk/slow"
for i in $(seq 1 1000); do
  echo 'local t = os.clock() while os.clock() - t < 0.1 do end' >"$work/walk/slow/f$i.lua"
done
cat >>"$work/walk/data/Scripts/main.lua" <<'EOF'
local tick, base = 0, obj_Tick
function obj_Tick(ms)
  base(ms)
  tick = tick + 1
  if tick == 3 then
    engine_PrintLog("r: the walk begins")
    engine_IncludeTree("slow")
  end
end
EOF
run_case walk "r: the walk begins"

# A loop at start-up: the start-up stops, and the settings it has not read
# yet are not written over.
make_copy "$work/start"
echo 'kept = 1' >"$work/start/new.cfg"
sed -i '1i engine_PrintLog("r: start-up loop") while true do end' "$work/start/data/Scripts/main.lua"
run_case start "r: start-up loop"
grep -qF "TCore.Start: asked to end, the start-up stops" "$work/start/logs/log.txt" ||
  fail "start: log.txt does not say the start-up stopped"
[ "$(cat "$work/start/new.cfg")" = "kept = 1" ] || fail "start: new.cfg was written over"

if [ "$failures" -ne 0 ]; then
  echo "0 passed, $failures failed"
  exit 1
fi
echo "1 passed, 0 failed"

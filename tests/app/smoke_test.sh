#!/usr/bin/env bash
# Usage: smoke_test.sh GAME_DIR
set -uo pipefail
game_dir="$1"
work=$(mktemp -d /tmp/vesk_smoke_XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

source "$(dirname "$0")/game_copy.sh"
make_copy() { make_copy_as "$1" "vesk smoke $$"; }
make_copy "$work/game"
make_copy "$work/second"

cd "$work/game"
SDL_VIDEODRIVER=dummy ./vesk &
pid=$!
# Frames run once the first script tick shows up.
for _ in $(seq 1 300); do
  grep -qs "obj_Tick: first script tick" logs/log.txt && break
  sleep 0.1
done
sleep 1

# A second copy with the same caption ends at once, saying why on standard
# error.
second_err=$(cd "$work/second" && SDL_VIDEODRIVER=dummy timeout 60 ./vesk 2>&1 >/dev/null)
second=$?
[ "$second" -eq 0 ] || fail "second copy ended with $second"
grep -qF "Another copy of the game runs" <<<"$second_err" || fail "the second copy did not say why it ended: $second_err"
# One started in the running copy's own folder finds the lock before it
# opens the logs: the running copy's logs stay whole.
same_err=$(SDL_VIDEODRIVER=dummy timeout 60 ./vesk 2>&1 >/dev/null)
same=$?
[ "$same" -eq 0 ] || fail "a second copy in the same folder ended with $same"
grep -qF "Another copy of the game runs" <<<"$same_err" || fail "the copy in the same folder did not say why it ended: $same_err"
grep -qF "obj_Tick: first script tick" logs/log.txt || fail "a second copy emptied the running copy's log.txt"
grep -qF "MSG SoundEngine.GetCapabilities" logs/errlog.txt || fail "a second copy emptied the running copy's errlog.txt"
kill -0 "$pid" 2>/dev/null || fail "the game stopped before SIGTERM"

kill -TERM "$pid"
wait "$pid"
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM"

log=logs/log.txt
expect_line() {  # file, fixed text
  grep -qF -- "$2" "$1" || fail "$1 lacks: $2"
}
expect_line "$log" "BuildStart: dwAvailPhys: "
grep -qP '^Init render engine time_sec\t[0-9]' "$log" || fail "$log lacks the render time line"
expect_line "$log" "mesh.lua: mesh table loaded"
expect_line "$log" "items.lua: item prototypes loaded"
expect_line "$log" "world.lua: world loaded"
expect_line "$log" "world.Start: "
expect_line "$log" "skirmish: starts in 8000 ms"
expect_line "$log" "InitFractions: player-enemy 20, enemy-player 20, neutral-player 60, player-neutral 60"
expect_line "$log" "InitBalance: bal.maxOverheatValue 100, bal.collisionDamageCoefficient 0.5, bal.collisionQuakeAmplitude 1.5, bal.lastBoomRangeKoeff 4"
expect_line "$log" "beh_Init: scripts ready, last include data/Scripts/chapters/demo.lua"
expect_line "$log" 'iLoading.Open: profile "", build 0.1.0.0, id "", onLoad "", debug 0'
expect_line "$log" "obj_Tick: first script tick"
grep -qP '^ReloadEffects: [0-9]+ effects, without hex:\r?$' "$log" || fail "$log lacks the effects' handles"
# The exit save writes no profile while none of the player's own is in use.
expect_line "$log" "iProfiles.Save(): no profile of the player's own in use, nothing saved"
for step in LUA_Init InitPaths CreateMainWindow RE_Initialization SoundEngine script_Init "beh_Init()"; do
  grep -qP "^\Q$step\E\tphys_mem\t-?[0-9]+\tkb\tswap\t-?[0-9]+\tkb" logs/memlog.xls || fail "memlog.xls lacks $step"
done
[ -f logs/engine_log.xls ] || fail "no engine_log.xls"
# Reads of optional keys that are absent are no Lua errors, and the halo
# ring's vertices go to the engine log, not to "log.txt".
if grep -qE '^\[string ".*"\]:[0-9]+: |\.lua:[0-9]+: ' "$log"; then
  fail "$log holds Lua errors:"
  grep -E '^\[string ".*"\]:[0-9]+: |\.lua:[0-9]+: ' "$log" | head -5
fi
vector='^\(-?[0-9.E-]+;-?[0-9.E-]+;-?[0-9.E-]+\)'$'\r''?$'
grep -qE "$vector" "$log" && fail "$log holds raw vector lines"
grep -qE "$vector" logs/engine_log.xls || fail "engine_log.xls lacks the halo's vertices"
# Sound is on; without a display the device plays into nothing, and the
# engine's report of the device is the only text the error log may hold.
if grep -vqE $'^MSG .*\r$' logs/errlog.txt; then
  fail "errlog.txt holds errors:"
  cat logs/errlog.txt
fi
grep -qF "MSG SoundEngine.GetCapabilities" logs/errlog.txt || fail "the set-up program's config.bin left sound off"

# With the log switches of config.bin off (bytes 556 and 557), "log.txt" and
# "memlog.xls" stay empty from the first line to the last.
make_copy "$work/quiet"
printf '\0\0' | dd of="$work/quiet/config.bin" bs=1 seek=556 conv=notrunc status=none
(
  cd "$work/quiet"
  SDL_VIDEODRIVER=dummy ./vesk &
  quiet_pid=$!
  for _ in $(seq 1 300); do
    [ -f logs/engine_log.xls ] && break
    sleep 0.1
  done
  sleep 2
  kill -TERM "$quiet_pid"
  wait "$quiet_pid"
) || fail "with the logs switched off the game did not end cleanly"
for quiet_log in log.txt memlog.xls; do
  if [ -s "$work/quiet/logs/$quiet_log" ]; then
    fail "$quiet_log is written while switched off:"
    cat "$work/quiet/logs/$quiet_log"
  fi
done

# Without config.bin the game starts the set-up program, which writes one,
# and ends, saying so in one line.
make_copy "$work/nocfg"
rm "$work/nocfg/config.bin"
nocfg_err=$(cd "$work/nocfg" && SDL_VIDEODRIVER=dummy timeout 60 ./vesk 2>&1 >/dev/null)
code=$?
[ "$code" -eq 0 ] || fail "without config.bin: exit code $code"
grep -qF '"config.bin" is missing' <<<"$nocfg_err" || fail "without config.bin nothing says so: $nocfg_err"
grep -qF 'start the game again' <<<"$nocfg_err" || fail "without config.bin nothing says to start again: $nocfg_err"
for _ in $(seq 1 100); do
  [ -s "$work/nocfg/config.bin" ] && break
  sleep 0.1
done
[ "$(stat -c %s "$work/nocfg/config.bin" 2>/dev/null)" = 562 ] || fail "the set-up program wrote no config.bin"

# A missing or broken "Scripts/main.lua" stops the start-up: the Lua error
# is the first report, in "errlog.txt" and on the screen (standard error
# without a display), and the game ends with a failure code.
for broken in missing syntax; do
  make_copy "$work/$broken"
  if [ "$broken" = missing ]; then
    rm "$work/$broken/data/Scripts/main.lua"
    expected="cannot open data/Scripts/main.lua"
  else
    echo "this is not Lua" > "$work/$broken/data/Scripts/main.lua"
    expected="main.lua:1:"
  fi
  broken_err=$(cd "$work/$broken" && SDL_VIDEODRIVER=dummy timeout 60 ./vesk 2>&1 >/dev/null)
  code=$?
  [ "$code" -ne 0 ] && [ "$code" -ne 124 ] || fail "$broken main.lua: exit code $code"
  first_box=$(grep -m1 "^VESK: error message: " <<<"$broken_err")
  grep -qF "$expected" <<<"$first_box" || fail "$broken main.lua: the first report is not the Lua error: $first_box"
  first_error=$(grep -vm1 '^MSG ' "$work/$broken/logs/errlog.txt")
  grep -qF "$expected" <<<"$first_error" || fail "$broken main.lua: errlog.txt begins with: $first_error"
done

# Under a display a fatal report's box waits for a click: SIGTERM ends the
# game and its box with a failure code, and a killed game leaves no process.
if [ -n "${DISPLAY:-}" ]; then
  for signal in TERM KILL; do
    make_copy "$work/fatal_$signal"
    echo 'engine_GetVar("no.such.variable")' >> "$work/fatal_$signal/data/Scripts/main.lua"
    pushd "$work/fatal_$signal" >/dev/null || exit 1
    setsid ./vesk >/dev/null 2>fatal_stderr.txt &
    fatal_pid=$!
    for _ in $(seq 1 600); do
      grep -qs "no.such.variable" logs/errlog.txt && break
      sleep 0.1
    done
    sleep 2
    kill -0 "$fatal_pid" 2>/dev/null || fail "SIG$signal: the fatal report's box did not wait"
    kill -"$signal" "$fatal_pid" 2>/dev/null
    for _ in $(seq 1 150); do
      kill -0 "$fatal_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$fatal_pid" 2>/dev/null; then
      fail "SIG$signal did not end the game within 15 s"
      kill -KILL -- -"$fatal_pid"
    fi
    wait "$fatal_pid"
    code=$?
    [ "$signal" = KILL ] || [ "$code" -eq 1 ] || fail "SIG$signal at the fatal box: exit code $code"
    # Text on standard error stands in for a box only without a display.
    grep -qF "VESK: error message: " fatal_stderr.txt && fail "SIG$signal: the fatal report showed no box"
    sleep 0.5
    if kill -0 -- -"$fatal_pid" 2>/dev/null; then
      fail "SIG$signal: a process of the game outlived it"
      kill -KILL -- -"$fatal_pid"
    fi
    popd >/dev/null || exit 1
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "--- log.txt"; cat "$log"
  echo "--- memlog.xls"; cat logs/memlog.xls
  echo "0 passed, $failures failed"
  exit 1
fi
echo "1 passed, 0 failed"

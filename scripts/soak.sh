#!/usr/bin/env bash
# Ten minutes of unattended battle in the sanitizer build: the game runs in a
# copy of its folder under Xvfb, starting on the battle interface (the menu
# over the backdrop fight grown to 20 ships). Its resident memory is
# read at a fifth of the run (minute two) and at the end, where the window is
# closed (SIGTERM). The run passes when the end is within SOAK_GROWTH percent
# of the first reading, the sanitizers reported nothing, "errlog.txt" holds
# no fault and the game ended with status 0.
#   scripts/soak.sh GAME_DIR     (SOAK_SECONDS, SOAK_GROWTH, SOAK_KEEP)
set -euo pipefail

game_dir="$(cd "${1:?usage: soak.sh GAME_DIR}" && pwd)"
seconds="${SOAK_SECONDS:-600}"
growth="${SOAK_GROWTH:-10}"

if [ -z "${SOAK_INSIDE_X:-}" ]; then
  exec env SOAK_INSIDE_X=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$game_dir"
fi

folder="$(mktemp -d /tmp/vesk-soak.XXXXXX)"
for part in vesk vesk-setup libVelotex.so verdana.ttf data; do
  cp -rL "$game_dir/$part" "$folder/"
done
cd "$folder"
./vesk-setup
cat >local.ini <<EOF
win.caption = "Vesk soak $$"
EOF

# The sanitizers write into files of their own, so the game's output stays
# apart and a report is found by its file.
export ASAN_OPTIONS="log_path=$folder/asan:detect_leaks=0:abort_on_error=0"
export UBSAN_OPTIONS="log_path=$folder/ubsan:print_stacktrace=1"
./vesk defaultInterface iBattle >game.out 2>&1 &
game=$!

rss_kib() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$game/status" 2>/dev/null || echo 0
}

# Sleeps until the given second of the run; false when the game ended first.
started=$SECONDS
wait_until() {
  while [ $((SECONDS - started)) -lt "$1" ]; do
    kill -0 "$game" 2>/dev/null || return 1
    sleep 1
  done
}

failures=()
first_at=$((seconds / 5))
first=0
last=0
if wait_until "$first_at"; then
  first=$(rss_kib)
  echo "soak: resident memory at ${first_at} s: ${first} KiB"
  if wait_until "$seconds"; then
    last=$(rss_kib)
    echo "soak: resident memory at ${seconds} s: ${last} KiB"
    kill -TERM "$game"
  fi
fi
status=0
wait "$game" || status=$?
if [ "$last" -eq 0 ]; then
  failures+=("the game ended before the run's end (status $status)")
elif [ "$status" -ne 0 ]; then
  failures+=("the game ended with status $status")
fi
if [ "$first" -gt 0 ] && [ "$last" -gt 0 ]; then
  percent=$(((last - first) * 100 / first))
  echo "soak: growth ${percent}% (allowed ${growth}%)"
  if [ $((last * 100)) -gt $((first * (100 + growth))) ]; then
    failures+=("resident memory grew from ${first} KiB to ${last} KiB")
  fi
fi
for report in asan.* ubsan.*; do
  [ -e "$report" ] && failures+=("a sanitizer report: $folder/$report")
done
# Only faults count: the sound engine's report of a working device (its
# "MSG" lines that name no fault) and of a missing one are none.
if [ -f logs/errlog.txt ]; then
  errors=$(tr -d '\r' <logs/errlog.txt)  # the logs end their lines with CR LF
  unexpected=$({
    grep -v -x -e "Sound is disable" -e "ERR SoundEngine.Init fault - no sound device: .*" -e "" <<<"$errors" |
      grep -v "^MSG "
    grep "^MSG .*fault" <<<"$errors"
  } || true)
  [ -n "$unexpected" ] && failures+=("errlog.txt holds faults:"$'\n'"$unexpected")
fi
kills=$(grep -c "^skirmish: .* destroyed" logs/log.txt 2>/dev/null || true)
echo "soak: ${kills:-0} ships destroyed in the log"

if [ ${#failures[@]} -gt 0 ]; then
  printf 'soak: FAILED: %s\n' "${failures[@]}"
  echo "soak: the run is in $folder"
  exit 1
fi
echo "soak: passed"
if [ -z "${SOAK_KEEP:-}" ]; then
  rm -rf "$folder"
else
  echo "soak: the run is in $folder"
fi

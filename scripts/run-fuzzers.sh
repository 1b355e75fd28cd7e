#!/usr/bin/env bash
# Runs libFuzzer programs of a VESK_LIBFUZZER build, a few at a time, each for
# a set time against a working copy of its corpus.
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS PARALLEL [TARGET...]
# With no target named, every fuzz/*_fuzz.cpp runs. For each target <name>:
#   BUILD_DIR/fuzz-work/<name>/corpus/  the working corpus: the checked-in
#                                        fuzz/corpus/<name>/ plus what the
#                                        runs found (kept between runs)
#   BUILD_DIR/fuzz-work/<name>/crashes/ crashing, leaking or slow inputs
#   BUILD_DIR/fuzz-work/<name>/run.log  libFuzzer's output
# A crash file replays with BUILD_DIR/game/<name>_fuzzer FILE. To check a grown
# corpus in, merge it small into a fresh folder and replace the checked-in one:
#   BUILD_DIR/game/<name>_fuzzer -merge=1 NEW_FOLDER fuzz/corpus/<name> BUILD_DIR/fuzz-work/<name>/corpus
# Ends with a failure when this run left a crash file.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 BUILD_DIR SECONDS PARALLEL [TARGET...]" >&2
  exit 2
fi
build=$(realpath "$1")
seconds=$2
parallel=$3
shift 3
source_dir=$(realpath "$(dirname "$0")/..")

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$source_dir"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

run_one() {
  local name=$1
  local program=$build/game/${name}_fuzzer
  local work=$build/fuzz-work/$name
  if [ ! -x "$program" ]; then
    echo "$name: no program $program" >&2
    return 1
  fi
  mkdir -p "$work/corpus" "$work/crashes" "$work/scratch"
  # Working copy: libFuzzer adds what it finds to the first folder only.
  cp -n "$source_dir/fuzz/corpus/$name"/* "$work/corpus/" 2>/dev/null || true
  echo "$name: running for ${seconds}s, log in $work/run.log"
  # The targets write their logs and scratch files in the working folder.
  (cd "$work/scratch" &&
    "$program" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$work/crashes/" "$work/corpus" >"$work/run.log" 2>&1) || true
  local last
  last=$(grep -E '^#[0-9]+' "$work/run.log" | tail -1 || true)
  echo "$name: ${last:-no progress line}"
}

# Crash files older than this run were reported before.
mkdir -p "$build/fuzz-work"
started=$(mktemp "$build/fuzz-work/.started.XXXXXX")

export -f run_one
export build seconds source_dir
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}

found=0
for name in "${targets[@]}"; do
  while IFS= read -r file; do
    echo "found: $file"
    found=1
  done < <(find "$build/fuzz-work/$name/crashes" -type f -newer "$started")
done
rm -f "$started"
if [ $found -ne 0 ]; then
  echo "This run left crash files (above); replay one with $build/game/<name>_fuzzer FILE." >&2
  exit 1
fi
echo "No new crash files."

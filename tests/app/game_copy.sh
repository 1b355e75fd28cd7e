# Sourced by the app tests. Needs game_dir and fail() from the test.
# make_copy_as DIR CAPTION: a copy of the game folder with config.bin from the
# set-up program and a caption of its own, so it never meets a running
# game's single-instance lock.
make_copy_as() {
  local dir="$1" caption="$2"
  mkdir -p "$dir"
  cp "$game_dir/vesk" "$game_dir/vesk-setup" "$game_dir/verdana.ttf" "$dir/"
  cp -rL "$game_dir/data" "$dir/data"
  (cd "$dir" && ./vesk-setup >/dev/null) || fail "vesk-setup"
  echo "win.caption = \"$caption\"" >"$dir/local.ini"
}

#!/usr/bin/env bash
# install_test.sh BUILD SOURCE BINDIR LIBDIR DATADIR SHAREDIR
# Installs the build into a fresh prefix and checks what went there, then
# moves the prefix elsewhere and starts the installed program from it on an X
# server of its own, as a new user would: it answers the first start's two
# questions, opens the help and quits from the File menu. Nothing may be
# loaded from the build or source tree, nothing written into the prefix.
set -euo pipefail
build=$1 source=$2 bindir=$3 libdir=$4 datadir=$5 sharedir=$6

work=$(mktemp -d)
xvfb_pid='' program_pid=''
# Every install rewrites the build's record of what it installed: a real
# install's record is put back afterwards, so it can still be removed.
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then cp -p "$manifest" "$work/manifest.before"; fi
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -f "$work/manifest.before" ]; then
    cp -p "$work/manifest.before" "$manifest"
  else
    rm -f "$manifest"
  fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/program.log" ]; then sed 's/^/program: /' "$work/program.log" >&2; fi
  exit 1
}
# Waits up to 60 s for the test command "$@".
wait_for() {
  local i
  for ((i = 0; i < 600; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# --- What the install lays out.
# A space and Japanese in the prefix: the desktop entry must quote the path.
prefix="$work/地図 prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
icon_sizes=(16 24 32 48 64 128 256)
{
  echo "$bindir/QlFolvane"
  for name in qlqim qlqimPX qlqimW7 qlqimA6 qlqimP6 qlqimM6; do echo "$libdir/lib$name.so"; done
  echo "$datadir/QlFolvane.html"
  echo "$sharedir/applications/qlfolvane.desktop"
  echo "$sharedir/icons/hicolor/scalable/apps/qlfolvane.svg"
  for size in "${icon_sizes[@]}"; do echo "$sharedir/icons/hicolor/${size}x$size/apps/qlfolvane.png"; done
} | LC_ALL=C sort >"$work/expected"
(cd "$prefix" && find . -not -type d -printf '%P\n' | LC_ALL=C sort) >"$work/installed"
diff -u "$work/expected" "$work/installed" >&2 || fail "the install holds other files than the program's"

entry="$prefix/$sharedir/applications/qlfolvane.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -Fqx "Exec=\"$prefix/$bindir/QlFolvane\"" "$entry" || fail "Exec does not name the installed program"
grep -qx 'Name\[ja\]=.*[^ -~].*' "$entry" || fail "no Japanese name"
grep -qx 'Icon=qlfolvane' "$entry" || fail "the entry names another icon"
for size in "${icon_sizes[@]}"; do
  png="$prefix/$sharedir/icons/hicolor/${size}x$size/apps/qlfolvane.png"
  # The PNG signature, then the header's width and height.
  read -r -a bytes <<<"$(od -An -tu1 -N24 "$png" | tr '\n' ' ')"
  [ "${bytes[1]} ${bytes[2]} ${bytes[3]}" = "80 78 71" ] || fail "$png is not a PNG"
  width=$(((bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19]))
  height=$(((bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23]))
  [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height"
done

# A relative prefix is below the folder cmake runs in; the entry names the
# program by its whole path all the same.
(cd "$work" && cmake --install "$build" --prefix "relative/prefix" >"$work/install.log" 2>&1) ||
  { cat "$work/install.log" >&2; fail "cmake --install with a relative prefix failed"; }
grep -Fqx "Exec=$work/relative/prefix/$bindir/QlFolvane" \
  "$work/relative/prefix/$sharedir/applications/qlfolvane.desktop" ||
  fail "with a relative prefix, Exec does not name the installed program by its whole path"
rm -rf "$work/relative"

# --- The installed program, moved away from where it was installed.
moved="$work/moved"
mv "$prefix" "$moved"
chmod -R a-w "$moved"
# Library paths only relative to the installed program.
if readelf -d "$moved/$bindir/QlFolvane" "$moved/$libdir"/*.so | grep -E '\((RPATH|RUNPATH)\)' |
  grep -vE '\[\$ORIGIN/[^]:]*\]$' >&2; then
  fail "an installed file has a library path that does not start at \$ORIGIN"
fi
(cd "$moved" && find . -printf '%P %s %T@\n' | LC_ALL=C sort) >"$work/before"

home="$work/home"
mkdir -p "$home"/{config,data,cache,runtime,bin}
chmod 700 "$home/runtime"
# The desktop's viewer for the help: notes what it was asked to open.
cat >"$home/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened"
EOF
chmod +x "$home/bin/xdg-open"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
wait_for grep -q . "$work/display" || fail "Xvfb did not start"
display=":$(head -n 1 "$work/display")"
x() { DISPLAY="$display" timeout 60 xdotool "$@"; }

# Nothing of the caller's environment (LD_LIBRARY_PATH above all) reaches it,
# and it runs outside the build tree. In a sanitizer build the X keyboard
# library trips ASan's strict string check, as in the X tests, and leaks at
# exit are the unit tests' business.
cd "$home"
env -i PATH="$home/bin:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 \
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:detect_leaks=0" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
  LD_DEBUG=libs,files LD_DEBUG_OUTPUT="$work/ld" \
  "$moved/$bindir/QlFolvane" >"$work/program.log" 2>&1 &
program_pid=$!
running() {
  local state
  state=$(sed 's/^.*) //' "/proc/$program_pid/stat" 2>/dev/null) || return 1
  [ "${state%% *}" != Z ]
}
# The id of a visible window whose name matches $1, other than the ids
# after it.
found_window=''
window_shown() {
  local id
  running || fail "the program ended before its window showed"
  for id in $(DISPLAY="$display" xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    if [[ " ${*:2} " != *" $id "* ]]; then
      found_window=$id
      return 0
    fi
  done
  return 1
}

# A new user's first start asks for a database, then for a map catalogue;
# both go to the user's data folder, as the prefix is not the user's.
userdata="$home/data/KESTOVAN/Quor Lumo Folvane"
wait_for window_shown '^Quor Lumo Folvane$' || fail "no question about the database"
database_box=$found_window
x windowfocus --sync "$database_box" || fail "cannot focus the question"
x key Return || fail "cannot answer the question"
wait_for test -f "$userdata/LocationDatabase/index.xml" || fail "no database in the user's folder"
wait_for window_shown '^Quor Lumo Folvane$' "$database_box" || fail "no question about the maps"
maps_box=$found_window
x windowfocus --sync "$maps_box" || fail "cannot focus the question"
x key Return || fail "cannot answer the question"
wait_for test -f "$userdata/maps.xml" || fail "no map catalogue in the user's folder"

wait_for window_shown 'Quor Lumo Folvane' "$database_box" "$maps_box" || fail "no main window"
main=$found_window
# The desktop matches the window to its entry by its class.
wmclass=$(sed -n 's/^StartupWMClass=//p' "$moved/$sharedir/applications/qlfolvane.desktop")
DISPLAY="$display" xdotool search --onlyvisible --class "^$wmclass\$" | grep -qx "$main" ||
  fail "the main window's class is not $wmclass"
x windowfocus --sync "$main" || fail "cannot focus the main window"
x key F1 || fail "cannot press F1"
wait_for test -s "$work/opened" || fail "the help was not opened"
help=$(head -n 1 "$work/opened")
[ "$help" = "file://$moved/$datadir/QlFolvane.html" ] || fail "the help opened is $help"
[ -f "$moved/$datadir/QlFolvane.html" ] || fail "the help page is missing"

# File > Exit, as a user quits; the menu is asked again should a key go astray.
for attempt in 1 2 3; do
  x windowfocus --sync "$main" || true
  x key alt+f || fail "cannot press alt+f"
  sleep 0.5
  x key x || fail "cannot press x"
  for ((i = 0; i < 100; i++)); do
    running || break 2
    sleep 0.1
  done
  x key Escape Escape || true
done
running && fail "the program did not quit from its menu"
status=0
wait "$program_pid" || status=$?
program_pid=''
[ "$status" -eq 0 ] || fail "the program exited with $status"

(cd "$moved" && find . -printf '%P %s %T@\n' | LC_ALL=C sort) >"$work/after"
diff -u "$work/before" "$work/after" >&2 || fail "the program wrote into its installed files"
cat "$work"/ld.* >"$work/ld-all"
# Every path the loader tried or loaded, whole.
grep -oE '/[^][ :	]+' "$work/ld-all" | LC_ALL=C sort -u |
  awk -v build="$build/" -v source="$source/" \
    'index($0, build) == 1 || index($0, source) == 1' >"$work/tree-paths"
if [ -s "$work/tree-paths" ]; then
  cat "$work/tree-paths" >&2
  fail "the program looked into the build or source tree"
fi
# The dispatcher through the program's RUNPATH, one build from beside it.
libraries=$(realpath "$moved/$libdir")
loaded=$(sed -n 's|^.*calling init: \(.*/libqlqim[A-Z0-9]*\.so\)$|\1|p' "$work/ld-all" |
  xargs -r -d '\n' realpath | LC_ALL=C sort)
[ "$(echo "$loaded" | head -n 1)" = "$libraries/libqlqim.so" ] ||
  fail "the image library was loaded from elsewhere: $loaded"
echo "$loaded" | sed 1d | grep -Eqx "$libraries/libqlqim(PX|W7|A6|P6|M6)\.so" ||
  fail "no build of the image library was loaded from beside the dispatcher: $loaded"
echo "installed program started, opened its help and quit with 0"

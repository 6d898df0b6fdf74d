#!/bin/sh
# k3 panel on a real X server (Xvfb on a display number of its own choosing):
# --timeout opens a window titled with the component's name and closes it as
# the user would, saving the untouched state; a mouse drag on the Width
# slider, sent as X events by xdotool, changes the saved state.
#
#   check_panel_x11.sh K3_BINARY
set -eu
k3=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/k3-panel-x11.XXXXXX")
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "check_panel_x11: $*" >&2; exit 1; }

command -v Xvfb >/dev/null || fail "Xvfb missing (scripts/setup.sh installs it)"
command -v xdotool >/dev/null || fail "xdotool missing (scripts/setup.sh installs it)"

# Xvfb picks a free display number and writes it to the file.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
i=0
while [ ! -s "$tmp/display" ]; do
  i=$((i + 1))
  [ "$i" -le 100 ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  sleep 0.1
done
DISPLAY=:$(head -n1 "$tmp/display")
export DISPLAY
export K3_REGISTRY="$tmp/registry.sqlite3" XDG_STATE_HOME="$tmp/state"

# The state a fresh imager saves, drawn headless.
"$k3" panel --component imager --render "$tmp/panel.png" --save-state "$tmp/fresh.state" 2>"$tmp/err" ||
  fail "k3 panel --render failed: $(cat "$tmp/err")"

# The window of a running k3 panel, by its title, once it is mapped (events
# sent to a window not yet on screen are lost on a busy machine).
find_window() {
  i=0
  while :; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
    [ -n "$w" ] && { echo "$w"; return 0; }
    i=$((i + 1))
    [ "$i" -le 200 ] || return 1
    sleep 0.1
  done
}

# 1. Opened, left alone, closed by the timeout: exit 0, the state untouched.
"$k3" panel --component imager --timeout 4 --save-state "$tmp/idle.state" 2>"$tmp/err1" &
pid=$!
w=$(find_window "Imager") || { kill "$pid" 2>/dev/null; fail "no panel window appeared"; }
wait "$pid" || fail "k3 panel --timeout ended with $?: $(cat "$tmp/err1")"
cmp -s "$tmp/idle.state" "$tmp/fresh.state" || fail "a panel left alone saved a different state"

# 2. A drag on the Width slider (its area in the imager's panel: 51..78 x
# 68..207) changes what is saved.
"$k3" panel --component imager --timeout 10 --save-state "$tmp/dragged.state" 2>"$tmp/err2" &
pid=$!
w=$(find_window "Imager") || { kill "$pid" 2>/dev/null; fail "no panel window appeared"; }
sleep 1
xdotool mousemove --window "$w" 64 140 mousedown 1
for y in 135 128 120 110 100 90 80; do
  xdotool mousemove --window "$w" 64 "$y"
  sleep 0.05
done
xdotool mouseup 1
wait "$pid" || fail "k3 panel ended with $?: $(cat "$tmp/err2")"
[ -s "$tmp/dragged.state" ] || fail "no state saved after the drag"
if cmp -s "$tmp/dragged.state" "$tmp/fresh.state"; then
  fail "the drag on Width left the saved state unchanged"
fi

# 3. A state the panel saved is one k3 process takes.
"$k3" panel --component imager --load-state "$tmp/dragged.state" --render "$tmp/again.png" \
  --save-state "$tmp/again.state" 2>"$tmp/err3" || fail "cannot load the saved state: $(cat "$tmp/err3")"
cmp -s "$tmp/again.state" "$tmp/dragged.state" || fail "the saved state did not survive loading it again"
echo "check_panel_x11: ok"

#!/usr/bin/env bash
# Starts the window again and again under a real X server with a window manager and checks
# each time that it gets mapped and, frame included, lies inside the screen. Every other start
# starts the window manager together with the program, as a desktop session that launches its
# programs while its window manager is still coming up does: a window mapped then used to stay
# unmapped, or be framed too late to be fitted.
# Usage: window_starts.sh VELLUMO XVFB OPENBOX XWININFO XPROP [STARTS] [WxH]
set -euo pipefail
vellumo=$1 xvfb=$2 openbox=$3 xwininfo=$4 xprop=$5
starts=${6:-20}
geometry=${7:-1280x800}
screen_w=${geometry%x*} screen_h=${geometry#*x}

work=$(mktemp -d)
server='' wm='' app=''
stop() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
cleanup() {
  stop "$app" "$wm" "$server"
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: the server picks a free number and writes it to fd 3.
"$xvfb" -displayfd 3 -screen 0 "${geometry}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

start_wm() {
  "$openbox" --sm-disable >/dev/null 2>&1 &
  wm=$!
}
# The window manager is up once it has announced itself on the root window.
wait_for_wm() {
  for _ in $(seq 100); do
    "$xprop" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
}

# Prints "state x y width height left right top bottom" of the main window of process $1 (not
# its splash), or nothing while it has none.
window_state() {
  local id info extents
  for id in $("$xwininfo" -root -tree 2>/dev/null | awk '/\("vellumo" "Vellumo"\)/ {print $1}'); do
    "$xprop" -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $1\$" || continue
    "$xprop" -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_NORMAL || continue
    info=$("$xwininfo" -id "$id" 2>/dev/null) || continue
    extents=$("$xprop" -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ',')
    [ -n "$extents" ] || extents="0 0 0 0"
    echo "$(awk '/Map State/ {s=$3} /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                 /Width:/ {w=$2} /Height:/ {h=$2} END {print s, x, y, w, h}' <<<"$info") $extents"
    return 0
  done
}

failures=0
for i in $(seq "$starts"); do
  # A first start each time: no settings, no update check.
  export XDG_CONFIG_HOME="$work/config$i" HOME="$work/home$i"
  mkdir -p "$XDG_CONFIG_HOME/Halvorn" "$HOME"
  printf '[General]\nCheckForUpdates=false\n' >"$XDG_CONFIG_HOME/Halvorn/Vellumo.conf"
  together=$((i % 2 == 0))
  if ((together)); then
    stop "$wm"
    wm=''
  elif [ -z "$wm" ]; then
    start_wm
    wait_for_wm
  fi
  "$vellumo" >"$work/log$i" 2>&1 &
  app=$!
  ((together)) && start_wm
  result="never mapped"
  for _ in $(seq 200); do
    sleep 0.05
    read -r state x y w h left right top bottom <<<"$(window_state "$app")" || true
    [ "${state:-}" = IsViewable ] || continue
    [ "$left$right$top$bottom" != 0000 ] || { result="mapped without a frame"; continue; }
    if ((x - left >= 0 && y - top >= 0 && x + w + right <= screen_w && y + h + bottom <= screen_h)); then
      result=ok
      break
    fi
    result="frame $((x - left)),$((y - top)) $((w + left + right))x$((h + top + bottom)) outside ${geometry}"
  done
  stop "$app"
  app=''
  if [ "$result" != ok ]; then
    echo "start $i (window manager $( ((together)) && echo 'started with it' || echo 'running')): $result"
    cat "$work/log$i"
    failures=$((failures + 1))
  fi
done
echo "$((starts - failures)) of $starts starts showed the window inside the ${geometry} screen"
[ "$failures" -eq 0 ]

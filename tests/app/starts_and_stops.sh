#!/bin/sh
# Starts the built application with private XDG folders and no display, waits for its socket,
# sends SIGTERM, expects exit 0.
set -eu
exe=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/runtime"
chmod 700 "$root/runtime"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$root/home" XDG_DATA_HOME="$root/home/.local/share" \
    XDG_CONFIG_HOME="$root/home/.config" XDG_RUNTIME_DIR="$root/runtime" "$exe" &
pid=$!
# Up once its socket is there (in the data folder, or the runtime folder for a long path).
socket="$root/home/.local/share/Tandemark/mcp.sock"
fallback="$root/runtime/tandemark/tandemark-mcp.sock"
tries=0
while [ ! -S "$socket" ] && [ ! -S "$fallback" ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" || true
    echo "the application ended before it was asked to" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -ge 400 ]; then
    kill -KILL "$pid"
    wait "$pid" || true
    echo "the application opened no socket" >&2
    exit 1
  fi
  sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
echo "exit status $status"
[ "$status" -eq 0 ]

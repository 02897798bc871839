#!/usr/bin/env bash
# The layering check on a small temporary tree: each row plants one include and says whether
# the check must refuse it, and what its message must name.
set -euo pipefail
check=$(dirname "$0")/layering.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failed=0
# file | include | expected: ok, or the text the refusal must contain
while IFS='|' read -r file inc expect; do
  [ -n "$file" ] || continue
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/$(dirname "$file")"
  printf '// a planted file\n#include "%s"\n' "$inc" > "$tmp/src/$file"
  set +e
  out=$("$check" "$tmp" 2>&1); rc=$?
  set -e
  if [ "$expect" = ok ]; then
    if [ $rc -ne 0 ]; then echo "FAIL: $file including $inc was refused: $out"; failed=1; fi
  else
    if [ $rc -eq 0 ]; then echo "FAIL: $file including $inc passed"; failed=1
    elif [[ "$out" != *"$expect"* ]]; then echo "FAIL: $file including $inc said: $out (wanted: $expect)"; failed=1; fi
  fi
done <<'ROWS'
state/Store.cpp|hub/Hub.h|src/state/Store.cpp:2: state includes hub
platform/Json.cpp|state/Store.h|src/platform/Json.cpp:2: platform includes state
tools/Plug.h|mcp/MCPServerHost.h|src/tools/Plug.h:2: tools includes mcp
plugs/database/SqlPool.cpp|hub/Hub.h|src/plugs/database/SqlPool.cpp:2: plugs/database includes hub
plugs/database/SqlPool.cpp|mcp/SocketServer.h|plugs/database includes mcp
plugs/database/SqlPool.cpp|plugs/servers/SshTunnel.h|plugs/database includes plugs/servers
ui/shell/Theme.cpp|ui/settings/SettingsView.h|ui/shell includes ui/settings
hub/Hub.cpp|app/Application.h|hub includes app
tools/Plug.h|nowhere/Thing.h|not a folder of the layer order
hub/Hub.cpp|mcp/MCPServerHost.h|ok
plugs/database/SqlPool.cpp|tools/Plug.h|ok
plugs/database/SqlPool.cpp|plugs/database/SqlSession.h|ok
ui/settings/SettingsView.cpp|plugs/database/SqlPool.h|ok
app/Application.cpp|ui/settings/SettingsView.h|ok
main.cpp|app/Application.h|ok
ROWS

[ $failed -eq 0 ] && echo "layering check: every planted row judged as expected"
exit $failed

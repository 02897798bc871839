# Sourced by scripts/test: starts the servers the tests use, on loopback or private buses, and
# exports where they are. Every server started here is stopped by tmk_stop_servers, by its id.
tmk_server_pids=()

tmk_start_servers() { # state folder
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir"
}

tmk_stop_servers() {
  local pid
  for pid in "${tmk_server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${tmk_server_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  tmk_server_pids=()
}

# Sourced by scripts/test: starts the servers the tests use, on loopback or private buses, and
# exports where they are. Every server started here is stopped by tmk_stop_servers, by its id.
tmk_server_pids=()

tmk_start_servers() { # state folder
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir"
  tmk_start_ceph "$dir"
}

# One Ceph S3 cluster (monitor, memstore OSD, RADOS Gateway) for the whole run; it takes about
# 15 s. The driver writes ceph/s3.json once the gateway answers; CephS3Server reads it.
tmk_start_ceph() { # state folder
  local dir=$1 driver
  driver="$(dirname "$dir")/tests/ceph_s3_driver"
  [ -x "$driver" ] || return 0
  mkdir -p "$dir/ceph"
  "$driver" "$dir/ceph" >"$dir/ceph/driver.log" 2>&1 &
  tmk_server_pids+=($!)
  local i
  for i in $(seq 1 120); do
    [ -f "$dir/ceph/s3.json" ] && return 0
    kill -0 "${tmk_server_pids[-1]}" 2>/dev/null || break
    sleep 0.5
  done
  echo "servers: the Ceph S3 cluster did not come up; the gateway tests start their own" >&2
  tail -n 5 "$dir/ceph/driver.log" >&2 || true
}

tmk_stop_servers() {
  local pid
  for pid in "${tmk_server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  # A server still there 5 s later is killed.
  local i
  for i in $(seq 1 50); do
    local alive=0
    for pid in "${tmk_server_pids[@]}"; do
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${tmk_server_pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
  done
  for pid in "${tmk_server_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  tmk_server_pids=()
}

# Sourced by scripts/test: starts the servers the tests use, on loopback or private buses, and
# exports where they are. Every server started here is stopped by tmk_stop_servers, by its id.
tmk_server_pids=()
tmk_sql_folders=()

tmk_start_servers() { # state folder
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir"
  tmk_check_space "$dir" /tmp || return 1
  tmk_start_sql_servers "$dir"
  tmk_start_ceph "$dir"
}

# The servers and many tests write to these folders; a full disk makes some servers hang rather
# than fail, so a run that would start on one stops here and says so.
tmk_check_space() { # folders...
  local folder free
  for folder in "$@"; do
    free=$(df -Pm "$folder" | awk 'NR == 2 { print $4 }')
    if [ "$free" -lt 2048 ]; then
      echo "servers: only $free MB free on the disk of $folder; the tests need at least 2 GB" >&2
      return 1
    fi
  done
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
  local folder
  for folder in "${tmk_sql_folders[@]}"; do
    rm -rf "$folder"
  done
  tmk_sql_folders=()
}

# PostgreSQL and MariaDB for the database tests, each on a free 127.0.0.1 port. Exports
# TMK_TEST_PG_PORT (superuser "postgres" trusted on loopback, every other role by password) and
# TMK_TEST_MYSQL_PORT (root without password on loopback), servers that offer TLS (not require
# it) with one self-signed certificate, TMK_TEST_SQL_CA (that certificate, its own CA), and
# TMK_TEST_PG_PLAIN_PORT and TMK_TEST_MYSQL_PLAIN_PORT, the same without TLS. Their folders live
# outside the build tree, owned by the server's own user when this runs as root.
tmk_sql_free_port() { # a port nothing listens on now; the caller retries when it is taken
  local port
  while :; do
    port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || { echo $port; return; }
  done
}

tmk_sql_folder() { # owner: a fresh folder for one server, owned by the user it runs as
  local folder
  folder=$(mktemp -d /tmp/tmk-sql-XXXXXX)
  chmod 0755 "$folder"
  [ "$(id -u)" -ne 0 ] || chown "$1:$1" "$folder"
  tmk_sql_folders+=("$folder")
  tmk_sql_made=$folder
}

tmk_sql_certificate() { # folder owner: a copy of the run's certificate and key for one server
  cp "$TMK_TEST_SQL_CA" "$tmk_sql_key" "$1/"
  chmod 0600 "$1/sql-key.pem"
  [ "$(id -u)" -ne 0 ] || chown "$2:$2" "$1"/sql-*.pem
}

tmk_start_postgres() { # variable tls(on|off): starts one server, exports its port in the variable
  local variable=$1 tls=$2 pgbin=/usr/lib/postgresql/15/bin as=() pg port attempt pid ready
  [ "$(id -u)" -ne 0 ] || as=(setpriv --reuid=postgres --regid=postgres --init-groups)
  tmk_sql_folder postgres
  pg=$tmk_sql_made
  local options=(-c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200)
  if [ "$tls" = on ]; then
    tmk_sql_certificate "$pg" postgres
    options+=(-c ssl=on -c ssl_cert_file="$pg/sql-cert.pem" -c ssl_key_file="$pg/sql-key.pem")
  fi
  timeout 120 "${as[@]}" /usr/lib/postgresql/15/bin/initdb -D "$pg/data" -U postgres -A trust -E UTF8 --locale=C --no-sync >"$pg/initdb.log" 2>&1 \
    || { cat "$pg/initdb.log"; return 1; }
  cat >"$pg/data/pg_hba.conf" <<'HBA'
local all all trust
host all postgres 127.0.0.1/32 trust
host all all 127.0.0.1/32 scram-sha-256
HBA
  for attempt in 1 2 3 4 5; do
    port=$(tmk_sql_free_port)
    "${as[@]}" "$pgbin/postgres" -D "$pg/data" -h 127.0.0.1 -p "$port" -k "$pg" "${options[@]}" >"$pg/postgres.log" 2>&1 &
    pid=$!
    ready=0
    for _ in $(seq 100); do
      kill -0 $pid 2>/dev/null || break
      if "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$port"; then ready=1; break; fi
      sleep 0.1
    done
    if [ $ready -eq 1 ]; then tmk_server_pids+=($pid); export "$variable=$port"; return 0; fi
    kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
  done
  echo "servers: PostgreSQL did not start"; cat "$pg/postgres.log"; return 1
}

tmk_start_mariadb() { # variable tls(on|off): starts one server, exports its port in the variable
  local variable=$1 tls=$2 my port attempt pid ready user=()
  [ "$(id -u)" -ne 0 ] || user=(--user=mysql)
  tmk_sql_folder mysql
  my=$tmk_sql_made
  local options=(--skip-log-bin --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=0 --max-connections=300)
  if [ "$tls" = on ]; then
    tmk_sql_certificate "$my" mysql
    options+=(--ssl-cert="$my/sql-cert.pem" --ssl-key="$my/sql-key.pem")
  fi
  # MariaDB waits, without a word, for space on a full disk: a set-up that takes minutes is one.
  timeout 120 mariadb-install-db --no-defaults --datadir="$my/data" "${user[@]}" --auth-root-authentication-method=normal \
    --skip-test-db >"$my/install.log" 2>&1 || { cat "$my/install.log"; return 1; }
  for attempt in 1 2 3 4 5; do
    port=$(tmk_sql_free_port)
    mariadbd --no-defaults --datadir="$my/data" "${user[@]}" --bind-address=127.0.0.1 --port="$port" \
      --socket="$my/mysqld.sock" --pid-file="$my/mysqld.pid" --log-error="$my/error.log" "${options[@]}" >/dev/null 2>&1 &
    pid=$!
    ready=0
    for _ in $(seq 150); do
      kill -0 $pid 2>/dev/null || break
      if mariadb-admin --no-defaults --socket="$my/mysqld.sock" -uroot ping >/dev/null 2>&1; then ready=1; break; fi
      sleep 0.1
    done
    if [ $ready -eq 1 ]; then
      tmk_server_pids+=($pid)
      export "$variable=$port"
      # root from loopback, for the tests' own set-up; each test makes its own databases and users.
      timeout 60 mariadb --no-defaults --socket="$my/mysqld.sock" -uroot \
        -e "CREATE USER IF NOT EXISTS 'root'@'127.0.0.1'; GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;"
      return 0
    fi
    kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
  done
  echo "servers: MariaDB did not start"; cat "$my/error.log"; return 1
}

tmk_start_sql_servers() { # state folder
  local dir=$1
  [ -x /usr/lib/postgresql/15/bin/postgres ] && command -v mariadbd >/dev/null \
    || { echo "servers: PostgreSQL or MariaDB is missing (scripts/deps)"; return 1; }
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,DNS:db.test,IP:127.0.0.1" -addext "basicConstraints=critical,CA:TRUE" \
    -keyout "$dir/sql-key.pem" -out "$dir/sql-cert.pem" 2>/dev/null
  export TMK_TEST_SQL_CA="$dir/sql-cert.pem"
  tmk_sql_key="$dir/sql-key.pem"
  tmk_start_postgres TMK_TEST_PG_PORT on
  tmk_start_postgres TMK_TEST_PG_PLAIN_PORT off
  tmk_start_mariadb TMK_TEST_MYSQL_PORT on
  tmk_start_mariadb TMK_TEST_MYSQL_PLAIN_PORT off
}

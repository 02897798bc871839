# Sourced by scripts/test: starts the servers the tests use, on loopback or private buses, and
# exports where they are. Every server started here is stopped by tmk_stop_servers, by its id.
tmk_server_pids=()
tmk_sql_folders=()

tmk_start_servers() { # state folder
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir"
  tmk_start_sql_servers "$dir"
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
  local folder
  for folder in "${tmk_sql_folders[@]}"; do
    rm -rf "$folder"
  done
  tmk_sql_folders=()
}

# PostgreSQL and MariaDB for the database tests, each on a free 127.0.0.1 port with TLS offered
# (and not required) from one self-signed certificate. Exports TMK_TEST_PG_PORT (superuser
# "postgres" with trust on loopback, every other role by password), TMK_TEST_MYSQL_PORT (root
# without password on loopback), and TMK_TEST_SQL_CA (the certificate, which is its own CA). Their
# folders live outside the build tree, owned by the server's own user when this runs as root.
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
  echo "$folder"
}

tmk_start_sql_servers() { # state folder
  local dir=$1 pgbin=/usr/lib/postgresql/15/bin as=() pg my port attempt
  [ -x "$pgbin/postgres" ] && command -v mariadbd >/dev/null || { echo "servers: PostgreSQL or MariaDB is missing (scripts/deps)"; return 1; }

  pg=$(tmk_sql_folder postgres)
  my=$(tmk_sql_folder mysql)
  tmk_sql_folders=("$pg" "$my")
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,DNS:db.test,IP:127.0.0.1" -addext "basicConstraints=critical,CA:TRUE" \
    -keyout "$dir/sql-key.pem" -out "$dir/sql-cert.pem" 2>/dev/null
  for folder in "$pg" "$my"; do
    cp "$dir/sql-cert.pem" "$dir/sql-key.pem" "$folder/"
    chmod 0600 "$folder/sql-key.pem"
  done
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$pg"/sql-*.pem
    chown mysql:mysql "$my"/sql-*.pem
    as=(setpriv --reuid=postgres --regid=postgres --init-groups)
  fi
  export TMK_TEST_SQL_CA="$dir/sql-cert.pem"

  "${as[@]}" "$pgbin/initdb" -D "$pg/data" -U postgres -A trust -E UTF8 --locale=C --no-sync >"$pg/initdb.log" 2>&1 \
    || { cat "$pg/initdb.log"; return 1; }
  cat >"$pg/data/pg_hba.conf" <<'HBA'
local all all trust
host all postgres 127.0.0.1/32 trust
host all all 127.0.0.1/32 scram-sha-256
HBA
  for attempt in 1 2 3 4 5; do
    port=$(tmk_sql_free_port)
    "${as[@]}" "$pgbin/postgres" -D "$pg/data" -h 127.0.0.1 -p "$port" -k "$pg" -c fsync=off -c synchronous_commit=off \
      -c full_page_writes=off -c ssl=on -c ssl_cert_file="$pg/sql-cert.pem" -c ssl_key_file="$pg/sql-key.pem" \
      -c max_connections=200 >"$pg/postgres.log" 2>&1 &
    local pid=$!
    local ready=0
    for _ in $(seq 100); do
      kill -0 $pid 2>/dev/null || break
      if "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$port"; then ready=1; break; fi
      sleep 0.1
    done
    if [ $ready -eq 1 ]; then tmk_server_pids+=($pid); export TMK_TEST_PG_PORT=$port; break; fi
    kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
  done
  [ -n "${TMK_TEST_PG_PORT:-}" ] || { echo "servers: PostgreSQL did not start"; cat "$pg/postgres.log"; return 1; }

  local user=()
  [ "$(id -u)" -ne 0 ] || user=(--user=mysql)
  mariadb-install-db --no-defaults --datadir="$my/data" "${user[@]}" --auth-root-authentication-method=normal \
    --skip-test-db >"$my/install.log" 2>&1 || { cat "$my/install.log"; return 1; }
  for attempt in 1 2 3 4 5; do
    port=$(tmk_sql_free_port)
    mariadbd --no-defaults --datadir="$my/data" "${user[@]}" --bind-address=127.0.0.1 --port="$port" \
      --socket="$my/mysqld.sock" --pid-file="$my/mysqld.pid" --log-error="$my/error.log" --skip-log-bin \
      --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=0 --max-connections=300 \
      --ssl-cert="$my/sql-cert.pem" --ssl-key="$my/sql-key.pem" >/dev/null 2>&1 &
    local pid=$!
    local ready=0
    for _ in $(seq 150); do
      kill -0 $pid 2>/dev/null || break
      if mariadb-admin --no-defaults --socket="$my/mysqld.sock" -uroot ping >/dev/null 2>&1; then ready=1; break; fi
      sleep 0.1
    done
    if [ $ready -eq 1 ]; then tmk_server_pids+=($pid); export TMK_TEST_MYSQL_PORT=$port; break; fi
    kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
  done
  [ -n "${TMK_TEST_MYSQL_PORT:-}" ] || { echo "servers: MariaDB did not start"; cat "$my/error.log"; return 1; }
  # root from loopback, for the tests' own set-up; each test makes its own databases and users.
  mariadb --no-defaults --socket="$my/mysqld.sock" -uroot \
    -e "CREATE USER IF NOT EXISTS 'root'@'127.0.0.1'; GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;"
}

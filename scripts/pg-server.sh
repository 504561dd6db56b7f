#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, on a free loopback port with a
# private socket folder.
#   eval "$(scripts/pg-server.sh start)"   exports VXDB_PG_HOST, VXDB_PG_PORT, VXDB_PG_USER, VXDB_PG_DIR,
#     and VXDB_PG_PASSWORD_USER, VXDB_PG_PASSWORD: a role that must give its
#     (freshly generated) password over TCP; the superuser keeps trust;
#     and VXDB_PG_AWKWARD_USER, VXDB_PG_AWKWARD_PASSWORD: another such role whose
#     name holds braces, a quote and "=", and whose password also holds ";" and
#     blanks at both ends
#   scripts/pg-server.sh stop DIR
#   scripts/pg-server.sh restart DIR   starts a stopped (or killed) server again on its port
set -euo pipefail
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$pgbin" ] || pgbin=$(dirname "$(command -v pg_ctl)")
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case "${1:-}" in
start)
  dir=$(mktemp -d /tmp/vxdb-pg.XXXXXX)
  chmod 755 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  user=$( [ "$(id -u)" -eq 0 ] && echo postgres || id -un )
  as_owner "$pgbin/initdb" -D "$dir/data" -U "$user" -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  pwuser=vxdb_password_role
  password=$(python3 -c 'import secrets; print(secrets.token_hex(16))')
  # The first matching line wins: the role's rule comes before initdb's trust lines.
  hba="$dir/data/pg_hba.conf"
  as_owner sh -c "{ echo 'host all $pwuser 127.0.0.1/32 scram-sha-256'; cat '$hba'; } >'$hba.new' && mv '$hba.new' '$hba'"
  as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -c listen_addresses=127.0.0.1 -k $dir -c fsync=off -c max_connections=200" start >/dev/null
  as_owner "$pgbin/psql" -h "$dir" -p "$port" -U "$user" -d postgres -q -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE $pwuser LOGIN PASSWORD '$password'" >/dev/null
  # A second password role whose name and password hold what connection strings quote.
  awkward=$(python3 - "$dir" <<'PY'
import secrets, shlex, sys
d = sys.argv[1]
user = "vxdb_awk{w}a'r=d"
password = " " + secrets.token_hex(4) + ";{" + secrets.token_hex(4) + "}}'\"=" + secrets.token_hex(4) + " "
with open(d + "/awkward.sql", "w") as f:
    f.write('CREATE ROLE "%s" LOGIN PASSWORD \'%s\';\n' % (user, password.replace("'", "''")))
with open(d + "/awkward.hba", "w") as f:
    f.write('host all "%s" 127.0.0.1/32 scram-sha-256\n' % user)
print("VXDB_PG_AWKWARD_USER=" + shlex.quote(user) + " VXDB_PG_AWKWARD_PASSWORD=" + shlex.quote(password))
PY
)
  chmod 644 "$dir/awkward.sql" "$dir/awkward.hba"
  as_owner "$pgbin/psql" -h "$dir" -p "$port" -U "$user" -d postgres -q -v ON_ERROR_STOP=1 -f "$dir/awkward.sql" >/dev/null
  as_owner sh -c "{ cat '$dir/awkward.hba' '$hba'; } >'$hba.new' && mv '$hba.new' '$hba'"
  as_owner "$pgbin/pg_ctl" -D "$dir/data" reload >/dev/null
  echo "export VXDB_PG_HOST=127.0.0.1 VXDB_PG_PORT=$port VXDB_PG_USER=$user VXDB_PG_DIR=$dir" \
    "VXDB_PG_PASSWORD_USER=$pwuser VXDB_PG_PASSWORD=$password $awkward"
  ;;
restart)
  dir=${2:?usage: pg-server.sh restart DIR}
  # pg_ctl takes the options of the last start from postmaster.opts.
  as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 restart >/dev/null 2>&1
  ;;
stop)
  dir=${2:?usage: pg-server.sh stop DIR}
  [ -d "$dir/data" ] && as_owner "$pgbin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  ;;
*)
  echo "usage: pg-server.sh start | stop DIR | restart DIR" >&2
  exit 2
  ;;
esac

#!/bin/sh
# Starts or stops the storage servers that the storage tests share, on
# loopback ports that were free, for one run of the tests:
#
#   storage_servers.sh start <folder> <moto_server> <python3 of Debian>
#   storage_servers.sh stop <folder>
#
# (moto_server's own Python, the one with boto3, lies beside it.)
# moto_server, an S3-compatible server that checks the signature of every
# request after the six that tests/servers/moto_users.py makes (the accounts
# of the tests, written to <folder>/<account>.keys), writes its port to
# <folder>/moto.port; tests/servers/fault_server.py, a service that fails
# as asked, to <folder>/fault.port, and once more as a proxy to moto_server
# that breaks the parts of some uploads, to <folder>/proxy.port, and once
# more over HTTPS with a self-signed certificate for localhost, which no
# system trusts, to <folder>/tls.port; Azurite's
# Blob service (installed in tests/servers/azurite by
# scripts/install-deps.sh), in memory and with telemetry off, to
# <folder>/azurite.port, and tests/servers/azure_fault_proxy.py in front of
# it, which breaks chosen uploads off, to <folder>/azure-fault.port. All end
# by themselves after half an hour, so a run that never stops them leaves
# nothing running for long.
set -eu

action=${1:?start or stop}
folder=${2:?folder}
here=$(cd "$(dirname "$0")" && pwd)
lifetime=1800

# Each server is asked to end, and ended after ten seconds if it has not.
stop() {
  for name in moto fault proxy tls azurite azure-fault; do
    [ -f "$folder/$name.pid" ] || continue
    pid=$(cat "$folder/$name.pid")
    kill "$pid" 2>/dev/null || true
    for wait in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$folder/$name.pid"
  done
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi

moto=${3:?moto_server}
python=${4:?python3}
if [ ! -x "$moto" ]; then
  echo "storage_servers.sh: moto_server not found (\"$moto\"): scripts/install-deps.sh installs it" >&2
  exit 1
fi
azurite="$here/../servers/azurite/node_modules/azurite/dist/src/blob/main.js"
if [ ! -f "$azurite" ]; then
  echo "storage_servers.sh: Azurite not found (\"$azurite\"): scripts/install-deps.sh installs it" >&2
  exit 1
fi
stop
mkdir -p "$folder"
rm -f "$folder"/*.port "$folder"/*.keys "$folder"/*.log "$folder/moto.address"

# launch <name> <command>...: the command in the background as server
# <name>, its pid in <name>.pid and its output in <name>.log. The log is
# made before the server starts, so that it can be read at once: a busy
# machine has been seen to run this script on for a second before the
# background start had opened it.
launch() {
  name=$1
  shift
  : >"$folder/$name.log"
  "$@" </dev/null >>"$folder/$name.log" 2>&1 &
  echo $! >"$folder/$name.pid"
}

# How each server starts, and when it is ready (its port file written). The
# ones on a port of their own choosing take a fresh one at each start.
start_fault() {
  launch fault "$python" "$here/../servers/fault_server.py" --port-file "$folder/fault.port" \
    --lifetime "$lifetime"
}
ready_fault() { [ -f "$folder/fault.port" ]; }

# moto_server takes the port it is given: one that was free a moment ago.
start_moto() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' \
    >"$folder/moto.address"
  launch moto env INITIAL_NO_AUTH_ACTION_COUNT=6 timeout "$lifetime" "$moto" -H 127.0.0.1 \
    -p "$(cat "$folder/moto.address")"
}
# It takes a few seconds to answer; then the accounts are made.
ready_moto() {
  port=$(cat "$folder/moto.address")
  curl -s -o /dev/null "http://127.0.0.1:$port/moto-api/" || return 1
  if ! "$(dirname "$moto")/python3" "$here/../servers/moto_users.py" "http://127.0.0.1:$port" \
    "$folder" >>"$folder/moto.log" 2>&1; then
    echo "storage_servers.sh: the accounts could not be made:" >&2
    cat "$folder/moto.log" >&2
    exit 1
  fi
  echo "$port" >"$folder/moto.port"
}

start_proxy() {
  launch proxy "$python" "$here/../servers/fault_server.py" --port-file "$folder/proxy.port" \
    --upstream "$(cat "$folder/moto.port")" --lifetime "$lifetime"
}
ready_proxy() { [ -f "$folder/proxy.port" ]; }

start_tls() {
  launch tls "$python" "$here/../servers/fault_server.py" --port-file "$folder/tls.port" \
    --cert "$folder/tls.pem" --key "$folder/tls.key" --lifetime "$lifetime"
}
ready_tls() { [ -f "$folder/tls.port" ]; }

# Azurite, in its folder, names the port it took once it listens.
start_azurite() {
  launch azurite env -C "$folder" timeout "$lifetime" node "$azurite" --blobHost 127.0.0.1 \
    --blobPort 0 --disableTelemetry --inMemoryPersistence
}
ready_azurite() {
  port=$(sed -n 's|.*successfully listens on http://127\.0\.0\.1:\([0-9]*\).*|\1|p' \
    "$folder/azurite.log")
  [ -n "$port" ] || return 1
  echo "$port" >"$folder/azurite.port"
}

start_azure_fault() {
  launch azure-fault "$python" "$here/../servers/azure_fault_proxy.py" \
    --upstream "$(cat "$folder/azurite.port")" --port-file "$folder/azure-fault.port" \
    --lifetime "$lifetime"
}
ready_azure_fault() { [ -f "$folder/azure-fault.port" ]; }

# await <name> <start function's name>: 0 once the server is ready, 1 when
# it ended before, 2 when it is not ready after a minute.
await() {
  for wait in $(seq 1 600); do
    "ready_$2" && return 0
    if ! kill -0 "$(cat "$folder/$1.pid")" 2>/dev/null; then
      "ready_$2" && return 0
      return 1
    fi
    sleep 0.1
  done
  return 2
}

# finish <name> <function's name>: waits for the server started; one that
# ended before it was ready is started again, three starts in all, each
# failed start's log kept in <name>.failed.log. When none got ready, the
# script ends with its log.
finish() {
  try=1
  while :; do
    status=0
    await "$1" "$2" || status=$?
    [ "$status" -ne 0 ] || return 0
    if [ "$status" -eq 1 ] && [ "$try" -lt 3 ]; then
      {
        echo "== start $try ended before it was ready:"
        cat "$folder/$1.log"
      } >>"$folder/$1.failed.log"
      try=$((try + 1))
      "start_$2"
      continue
    fi
    if [ "$status" -eq 1 ]; then
      echo "storage_servers.sh: the $1 server ended before it was ready, at each of $try starts; its last log:" >&2
    else
      echo "storage_servers.sh: the $1 server was not ready after a minute; its log:" >&2
    fi
    cat "$folder/$1.log" >&2
    exit 1
  done
}

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$folder/tls.key" \
  -out "$folder/tls.pem" >"$folder/certificates.log" 2>&1
# A certificate of the same name that signed nothing the server shows.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$folder/other.key" \
  -out "$folder/other.pem" >>"$folder/certificates.log" 2>&1

# Side by side; the proxies once what they stand in front of is ready.
start_fault
start_tls
start_moto
start_azurite
finish moto moto
start_proxy
finish azurite azurite
start_azure_fault
finish fault fault
finish tls tls
finish proxy proxy
finish azure-fault azure_fault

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
stop
mkdir -p "$folder"
rm -f "$folder/moto.port" "$folder/fault.port" "$folder/proxy.port" "$folder/tls.port" \
  "$folder"/*.keys "$folder/azurite.port" "$folder/azure-fault.port"

"$python" "$here/../servers/fault_server.py" --port-file "$folder/fault.port" \
  --lifetime "$lifetime" </dev/null >"$folder/fault.log" 2>&1 &
echo $! >"$folder/fault.pid"

# A port that was free a moment ago; another one if moto_server could not
# take it after all.
for try in 1 2 3 4 5; do
  port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  INITIAL_NO_AUTH_ACTION_COUNT=6 timeout "$lifetime" "$moto" -H 127.0.0.1 -p "$port" \
    </dev/null >"$folder/moto.log" 2>&1 &
  echo $! >"$folder/moto.pid"
  # Up to a minute for it to answer: it takes a few seconds to start.
  for wait in $(seq 1 600); do
    if curl -s -o /dev/null "http://127.0.0.1:$port/moto-api/"; then
      if ! "$(dirname "$moto")/python3" "$here/../servers/moto_users.py" "http://127.0.0.1:$port" \
        "$folder" >>"$folder/moto.log" 2>&1; then
        echo "storage_servers.sh: the accounts could not be made:" >&2
        cat "$folder/moto.log" >&2
        exit 1
      fi
      echo "$port" >"$folder/moto.port"
      break 2
    fi
    kill -0 "$(cat "$folder/moto.pid")" 2>/dev/null || break
    sleep 0.1
  done
  kill "$(cat "$folder/moto.pid")" 2>/dev/null || true
done
if [ ! -f "$folder/moto.port" ]; then
  echo "storage_servers.sh: moto_server did not start:" >&2
  cat "$folder/moto.log" >&2
  exit 1
fi
"$python" "$here/../servers/fault_server.py" --port-file "$folder/proxy.port" \
  --upstream "$(cat "$folder/moto.port")" --lifetime "$lifetime" </dev/null >"$folder/proxy.log" 2>&1 &
echo $! >"$folder/proxy.pid"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$folder/tls.key" \
  -out "$folder/tls.pem" >"$folder/tls.log" 2>&1
# A certificate of the same name that signed nothing the server shows.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$folder/other.key" \
  -out "$folder/other.pem" >>"$folder/tls.log" 2>&1
"$python" "$here/../servers/fault_server.py" --port-file "$folder/tls.port" \
  --cert "$folder/tls.pem" --key "$folder/tls.key" --lifetime "$lifetime" </dev/null \
  >>"$folder/tls.log" 2>&1 &
echo $! >"$folder/tls.pid"
azurite="$here/../servers/azurite/node_modules/azurite/dist/src/blob/main.js"
if [ ! -f "$azurite" ]; then
  echo "storage_servers.sh: Azurite not found (\"$azurite\"): scripts/install-deps.sh installs it" >&2
  exit 1
fi
(cd "$folder" && exec timeout "$lifetime" node "$azurite" --blobHost 127.0.0.1 --blobPort 0 \
  --disableTelemetry --inMemoryPersistence </dev/null >"$folder/azurite.log" 2>&1) &
echo $! >"$folder/azurite.pid"
# Azurite names the port it took once it listens.
port=""
for wait in $(seq 1 600); do
  port=$(sed -n 's|.*successfully listens on http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$folder/azurite.log")
  [ -z "$port" ] || break
  kill -0 "$(cat "$folder/azurite.pid")" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "storage_servers.sh: Azurite did not start:" >&2
  cat "$folder/azurite.log" >&2
  exit 1
fi
echo "$port" >"$folder/azurite.port"
"$python" "$here/../servers/azure_fault_proxy.py" --upstream "$port" \
  --port-file "$folder/azure-fault.port" --lifetime "$lifetime" </dev/null >"$folder/azure-fault.log" 2>&1 &
echo $! >"$folder/azure-fault.pid"

for name in fault proxy tls azure-fault; do
  for wait in $(seq 1 600); do
    [ ! -f "$folder/$name.port" ] || continue 2
    sleep 0.1
  done
  echo "storage_servers.sh: the $name server did not start:" >&2
  cat "$folder/$name.log" >&2
  exit 1
done

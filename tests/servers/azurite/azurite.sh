#!/bin/sh
# The Azure Blob service of the tests: Azurite (installed here by
# scripts/install-deps.sh with npm ci), in memory, bound to loopback, with
# telemetry off, and tests/servers/azure_fault_proxy.py in front of it.
#   azurite.sh start FOLDER LIFETIME   starts both on free ports, writes their
#                                      ports to FOLDER/port and FOLDER/fault-port
#   azurite.sh stop FOLDER             ends both
# Each ends by itself after LIFETIME seconds, so nothing is left running.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
folder="$2"

stop() {
  for name in azurite proxy; do
    if [ -f "$folder/$name.pid" ]; then
      kill "$(cat "$folder/$name.pid")" 2>/dev/null || true
      rm -f "$folder/$name.pid"
    fi
  done
}

case "$1" in
start)
  lifetime="$3"
  mkdir -p "$folder"
  stop
  rm -f "$folder/port" "$folder/fault-port"
  cd "$folder"
  timeout "$lifetime" node "$here/node_modules/azurite/dist/src/blob/main.js" \
    --blobHost 127.0.0.1 --blobPort 0 --disableTelemetry --inMemoryPersistence \
    </dev/null >"$folder/azurite.log" 2>&1 &
  echo $! >"$folder/azurite.pid"
  # Azurite names its port once it listens; nothing else ends the wait but
  # its own end.
  port=""
  while [ -z "$port" ]; do
    port="$(sed -n 's|.*successfully listens on http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$folder/azurite.log")"
    if [ -z "$port" ]; then
      if ! kill -0 "$(cat "$folder/azurite.pid")" 2>/dev/null; then
        echo "Azurite did not start:" >&2
        cat "$folder/azurite.log" >&2
        exit 1
      fi
      sleep 0.1
    fi
  done
  timeout "$lifetime" /usr/bin/python3 "$here/../azure_fault_proxy.py" --upstream "$port" \
    --port-file "$folder/fault-port" --lifetime "$lifetime" </dev/null >"$folder/proxy.log" 2>&1 &
  echo $! >"$folder/proxy.pid"
  while [ ! -f "$folder/fault-port" ]; do
    if ! kill -0 "$(cat "$folder/proxy.pid")" 2>/dev/null; then
      echo "The fault proxy did not start:" >&2
      cat "$folder/proxy.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "$port" >"$folder/port"
  ;;
stop)
  stop
  ;;
*)
  echo "usage: azurite.sh start FOLDER LIFETIME | stop FOLDER" >&2
  exit 2
  ;;
esac

#!/usr/bin/env bash
# Builds a static libcurl for Windows (x86_64, Schannel TLS, no OpenSSL) and a
# self-contained curl.exe from Debian's curl source package, with the
# mingw-w64 cross compiler, into build/windows-deps/curl of the repository:
#
#   include/curl/*.h  lib/libcurl.a  lib/pkgconfig/libcurl.pc
#   bin/curl.exe      bin/curl-config
#
# The build is cached: when the prefix already holds a complete build of the
# same curl source version made with the same recipe, the script exits at once.
# Missing Debian packages are installed with apt-get (through sudo when not
# run as root). The result is checked under wine.
#
# Usage: scripts/build-windows-curl.sh [--force] [--no-verify]
#   --force      rebuild even when the cached build is up to date
#   --no-verify  skip the checks under wine (the PE32+ check still runs)
#
# Logs go to build/windows-deps/logs.
set -euo pipefail

force=0
verify=1
for arg in "$@"; do
  case "$arg" in
    --force) force=1 ;;
    --no-verify) verify=0 ;;
    -h | --help)
      sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "build-windows-curl: unknown argument: $arg" >&2
      exit 2
      ;;
  esac
done

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$repo/build/windows-deps"
prefix="$deps/curl"
srcroot="$deps/src"
logs="$deps/logs"
stamp="$prefix/.curl-build-stamp"

host=x86_64-w64-mingw32
cc="$host-gcc-posix"
ldflags="-static"

# Always passed to configure.
configure_flags=(
  --host="$host"
  --with-schannel --without-openssl
  --disable-shared --enable-static
  --disable-ldap --disable-ldaps
  --without-libpsl --without-zlib --without-brotli --without-zstd
  --without-nghttp2 --without-libidn2
  --disable-manual
)
# Passed only when this curl version's configure knows them, so that it picks
# up nothing from the Linux host. --disable-pthreads makes curl use Windows'
# own threads rather than winpthread.
optional_flags=(
  --disable-docs
  --disable-pthreads
  --disable-ntlm-wb
  --without-librtmp
  --without-libssh2 --without-libssh --without-wolfssh
  --without-libgsasl
  --without-gssapi
  --without-hyper
  --without-ngtcp2 --without-nghttp3 --without-quiche --without-msh3
  --without-ca-bundle --without-ca-path
)
# Files a complete build holds.
expected_files=(
  include/curl/curl.h
  lib/libcurl.a
  lib/pkgconfig/libcurl.pc
  bin/curl.exe
  bin/curl-config
)

# A change of any of these makes the cached build stale.
recipe="$(printf '%s\n' "CC=$cc" "LDFLAGS=$ldflags" "${configure_flags[@]}" "${optional_flags[@]}" |
  sha256sum | cut -c1-16)"

die() {
  echo "build-windows-curl: error: $*" >&2
  exit 1
}

# Runs a command with its output going to a log file; on failure prints the
# log's path (and its tail) and stops.
run_logged() {
  local log="$1"
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "build-windows-curl: error: '$*' failed; log: $log" >&2
    tail -n 25 "$log" | sed 's/^/  | /' >&2
    exit 1
  fi
}

now() { date +%s; }
elapsed() {
  local s=$(($(now) - $1))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

# Highest version of the curl source package that apt knows of (empty when
# apt knows none, e.g. before the deb-src lists are fetched).
source_version() {
  local best="" v
  while read -r v; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
  done < <(apt-cache showsrc --only-source curl 2>/dev/null | awk '/^Version:/ { print $2 }')
  printf '%s' "$best"
}

stamp_text() {
  printf 'curl-source-version: %s\nrecipe: %s\n' "$1" "$recipe"
}

build_complete() {
  local f
  for f in "${expected_files[@]}"; do
    [ -s "$prefix/$f" ] || return 1
  done
}

# The -l flags of a list of link flags, one per line.
lib_flags() { tr ' ' '\n' | grep -E '^-l' || true; }

pc_query() {
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" pkg-config "$@" libcurl
}

# Words of the input, each once, in the order of first appearance.
dedup() { tr ' ' '\n' | awk 'NF && !seen[$0]++' | paste -sd ' ' -; }

print_flags() {
  if ! command -v pkg-config >/dev/null; then
    echo "  link flags: see $prefix/lib/pkgconfig/libcurl.pc (pkg-config is not installed)"
    return
  fi
  echo "  compile flags: $(pc_query --cflags | dedup)"
  echo "  link flags:    $(pc_query --static --libs | dedup)"
}

mkdir -p "$deps" "$logs"

# One build at a time; a second run waits and then finds the cache. Programs
# that may outlive the script (wine's server, the test servers) are started
# through nolock so that they do not hold the lock.
exec 9>"$deps/.curl-build.lock"
flock 9
nolock() { "$@" 9>&-; }

# --- cache -------------------------------------------------------------------
if [ "$force" -eq 0 ] && [ -f "$stamp" ] && build_complete; then
  wanted="$(source_version)"
  recorded="$(sed -n 's/^curl-source-version: //p' "$stamp")"
  # Without apt's source lists the recorded version stands.
  [ -n "$wanted" ] || wanted="$recorded"
  if [ "$(cat "$stamp")" = "$(stamp_text "$wanted")" ]; then
    echo "curl for Windows $recorded is up to date in $prefix"
    print_flags
    exit 0
  fi
fi

start="$(now)"
: >"$logs/apt.log"

# --- packages ----------------------------------------------------------------
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || die "not root and sudo is missing; cannot install packages"
  sudo=(sudo)
fi
apt_get() {
  run_logged "$logs/apt.log" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 "$@"
}

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

apt_updated=0
install_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ "$apt_updated" -eq 0 ]; then
    apt_get update -q
    apt_updated=1
  fi
  apt_get install -y -q "${missing[@]}"
}

build_packages=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix dpkg-dev make pkg-config file)
install_packages "${build_packages[@]}"
command -v "$cc" >/dev/null || die "$cc is missing after installing the mingw-w64 packages"

# --- deb-src entry -----------------------------------------------------------
# Adds deb-src entries for the Debian release's own deb entries when no
# deb-src entry is configured, in a separate file rather than in the system's.
# shellcheck disable=SC1091
codename="$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || codename=bookworm

have_deb_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -Eiq '^Types:.*\bdeb-src\b' "$f" && return 0
  done
  return 1
}

# deb822 stanzas with "Types: deb" whose suites belong to the release, turned
# into deb-src stanzas (comments dropped, other fields kept).
deb822_sources() {
  awk -v codename="$codename" '
    function flush(   i, n, s, out) {
      if (has_deb && enabled) {
        n = split(suites, s, /[[:space:]]+/)
        out = ""
        for (i = 1; i <= n; i++)
          if (s[i] == codename || index(s[i], codename "-") == 1) out = out " " s[i]
        if (out != "") {
          printf "Types: deb-src\nSuites:%s\n%s\n\n", out, body
        }
      }
      has_deb = 0; enabled = 1; suites = ""; body = ""; field = ""
    }
    BEGIN { enabled = 1 }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]/ { if (field != "types" && field != "suites") body = body "\n" $0; next }
    {
      name = tolower($0); sub(/:.*/, "", name); field = name
      value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
      if (name == "types") { if (value ~ /(^|[[:space:]])deb([[:space:]]|$)/) has_deb = 1 }
      else if (name == "suites") suites = value
      else if (name == "enabled") { if (tolower(value) == "no") enabled = 0 }
      else body = (body == "" ? $0 : body "\n" $0)
    }
    END { flush() }
  ' "$@"
}

# One-line "deb" entries of the release, as "deb-src" lines.
one_line_sources() {
  sed -nE "s/^[[:space:]]*deb([[:space:]]+(\[[^]]*\]))?[[:space:]]+([^[:space:]]+)[[:space:]]+(${codename}(-[^[:space:]]*)?)[[:space:]]+(.*)$/deb-src \2 \3 \4 \6/p" "$@" |
    sed -E 's/  +/ /g'
}

src_file_base=/etc/apt/sources.list.d/backup-windows-build-deb-src
if ! have_deb_src; then
  tmp="$(mktemp)"
  shopt -s nullglob
  sources_files=(/etc/apt/sources.list.d/*.sources)
  list_files=()
  [ -f /etc/apt/sources.list ] && list_files+=(/etc/apt/sources.list)
  list_files+=(/etc/apt/sources.list.d/*.list)
  shopt -u nullglob
  [ ${#sources_files[@]} -gt 0 ] && deb822_sources "${sources_files[@]}" >"$tmp"
  if [ ${#list_files[@]} -gt 0 ] && [ -n "$(one_line_sources "${list_files[@]}")" ]; then
    one_line_sources "${list_files[@]}" | "${sudo[@]}" tee "$src_file_base.list" >/dev/null
  elif [ ! -s "$tmp" ]; then
    # Nothing to mirror: Debian's own archive.
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$codename" "$codename" >"$tmp"
  fi
  if [ -s "$tmp" ]; then
    "${sudo[@]}" install -m 644 "$tmp" "$src_file_base.sources"
  fi
  rm -f "$tmp"
  added_files=("$src_file_base".*)
  echo "Added deb-src entries for $codename: ${added_files[*]}"
fi

if [ "$apt_updated" -eq 0 ]; then
  apt_get update -q
  apt_updated=1
fi
version="$(source_version)"
[ -n "$version" ] || die "apt knows no curl source package (deb-src entries: see /etc/apt); log: $logs/apt.log"

# --- source ------------------------------------------------------------------
echo "Building curl $version for Windows ($host, Schannel) ..."
rm -rf "$srcroot"
mkdir -p "$srcroot"
: >"$logs/source.log"
(cd "$srcroot" && run_logged "$logs/source.log" apt-get source -q "curl=$version")
shopt -s nullglob
dirs=("$srcroot"/curl-*/)
shopt -u nullglob
[ ${#dirs[@]} -eq 1 ] || die "expected one curl-* folder in $srcroot after apt-get source; log: $logs/source.log"
src="${dirs[0]%/}"

# --- configure ---------------------------------------------------------------
help="$(cd "$src" && ./configure --help)"
flags=("${configure_flags[@]}")
for f in "${optional_flags[@]}"; do
  opt="${f#--}"
  opt="${opt#disable-}"
  opt="${opt#without-}"
  grep -Eq -- "--(enable|disable|with|without)-$opt([=[:space:]]|$)" <<<"$help" && flags+=("$f")
done

# An empty pkg-config search path keeps the host's libraries out.
empty_pc="$deps/empty-pkgconfig"
mkdir -p "$empty_pc"
: >"$logs/configure.log"
(cd "$src" && run_logged "$logs/configure.log" env PKG_CONFIG_LIBDIR="$empty_pc" PKG_CONFIG_PATH="" \
  ./configure "${flags[@]}" --prefix="$prefix" CC="$cc" LDFLAGS="$ldflags")

# --- build -------------------------------------------------------------------
: >"$logs/make.log"
(cd "$src" && run_logged "$logs/make.log" make -j"$(nproc)")
rm -rf "$prefix"
(cd "$src" && run_logged "$logs/make.log" make install)
build_complete || die "make install left an incomplete prefix $prefix; log: $logs/make.log"
build_time="$(elapsed "$start")"

# --- link flags --------------------------------------------------------------
# A program linking libcurl.a needs the Windows libraries that curl-config
# names; make sure the .pc file's Libs.private names them too.
pc="$prefix/lib/pkgconfig/libcurl.pc"
mapfile -t config_libs < <("$prefix/bin/curl-config" --static-libs | lib_flags | grep -vx -- -lcurl)
private="$(sed -n 's/^Libs.private:[[:space:]]*//p' "$pc")"
added=()
for l in "${config_libs[@]}"; do
  lib_flags <<<"$private" | grep -qx -- "$l" || added+=("$l")
done
if [ ${#added[@]} -gt 0 ]; then
  if grep -q '^Libs.private:' "$pc"; then
    sed -i "s|^Libs.private:.*|& ${added[*]}|" "$pc"
  else
    echo "Libs.private: ${added[*]}" >>"$pc"
  fi
fi
pc_libs="$(pc_query --static --libs)"
for l in -lcurl "${config_libs[@]}"; do
  lib_flags <<<"$pc_libs" | grep -qx -- "$l" || die "$pc lacks $l"
done

# --- verification ------------------------------------------------------------
checks=()
failed=0
pass() { checks+=("ok      $1"); }
fail() {
  checks+=("FAILED  $1")
  failed=1
}

exe="$prefix/bin/curl.exe"
if file -b "$exe" | grep -q '^PE32+ executable'; then
  pass "curl.exe is $(file -b "$exe" | cut -d, -f1-2)"
else
  fail "curl.exe is not PE32+: $(file -b "$exe")"
fi
# Self-contained: only DLLs that Windows itself has.
dlls="$("$host-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')"
if grep -Eiq 'winpthread|libgcc|libstdc|libcurl|libssl|libcrypto' <<<"$dlls"; then
  fail "curl.exe needs non-system DLLs: $dlls"
else
  pass "curl.exe imports only system DLLs: $dlls"
fi

verify_log="$logs/verify.log"
: >"$verify_log"
servers=()
wineprefix="$deps/wineprefix"
wine_used=0
cleanup() {
  local pid
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ "$wine_used" -eq 1 ]; then
    WINEPREFIX="$wineprefix" wineserver -k >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

if [ "$verify" -eq 1 ]; then
  verify_start="$(now)"
  install_packages wine python3 openssl
  export WINEPREFIX="$wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  wine_used=1
  # The first start creates the prefix.
  if [ ! -f "$wineprefix/system.reg" ]; then
    run_logged "$verify_log" nolock timeout 300 wineboot --init
  fi

  work="$deps/verify"
  rm -rf "$work"
  mkdir -p "$work"
  winpath() { printf 'Z:%s' "${1//\//\\}"; }
  wcurl() { nolock timeout 120 wine "$exe" "$@" 2>>"$verify_log" | tr -d '\r'; }

  version_out="$(wcurl --version || true)"
  echo "$version_out" >>"$verify_log"
  if grep -q 'Schannel' <<<"$version_out"; then
    pass "under wine: $(head -n 1 <<<"$version_out")"
  else
    fail "under wine, curl.exe --version shows no Schannel (log: $verify_log)"
  fi

  # A small server that answers 200 to GET and POST and keeps each POST body.
  cat >"$work/server.py" <<'PY'
import http.server, itertools, os, ssl, sys
port_file, body_dir = sys.argv[1], sys.argv[2]
counter = itertools.count(1)

class Handler(http.server.BaseHTTPRequestHandler):
    def reply(self, text):
        body = text.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.reply("hello " + self.path + "\n")

    def do_POST(self):
        data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open("%s/post-%d.bin" % (body_dir, next(counter)), "wb") as f:
            f.write(data)
        self.reply("received %d bytes of %s\n"
                   % (len(data), self.headers.get("Content-Type", "").split(";")[0]))

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
PY
  start_server() { # name [cert key]; sets port (empty when it did not start)
    local name="$1"
    shift
    mkdir -p "$work/$name"
    /usr/bin/python3 "$work/server.py" "$work/$name.port" "$work/$name" "$@" \
      >>"$verify_log" 2>&1 9>&- &
    servers+=("$!")
    for _ in $(seq 100); do
      [ -s "$work/$name.port" ] && break
      sleep 0.1
    done
    port="$(cat "$work/$name.port" 2>/dev/null || true)"
  }

  printf 'attached file for the form\n' >"$work/attachment.txt"
  form=(-F "field=form-value-42" -F "document=@$(winpath "$work/attachment.txt")")
  post_ok() { # dir
    [ -f "$1/post-1.bin" ] && grep -q 'form-value-42' "$1/post-1.bin" &&
      grep -q 'attached file for the form' "$1/post-1.bin"
  }

  start_server http
  if [ -z "$port" ]; then
    fail "the local HTTP server did not start (log: $verify_log)"
  else
    out="$(wcurl -sS --max-time 60 "${form[@]}" "http://127.0.0.1:$port/upload" || true)"
    echo "HTTP POST: $out" >>"$verify_log"
    if grep -q '^received [0-9]* bytes of multipart/form-data' <<<"$out" && post_ok "$work/http"; then
      pass "under wine: form POST over HTTP ($out)"
    else
      fail "under wine: form POST over HTTP (log: $verify_log)"
    fi
  fi

  # HTTPS with a self-signed certificate for localhost, trusted by --cacert.
  run_logged "$verify_log" openssl req -x509 -newkey rsa:2048 -nodes -days 7 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost \
    -keyout "$work/key.pem" -out "$work/cert.pem"
  start_server https "$work/cert.pem" "$work/key.pem"
  if [ -z "$port" ]; then
    fail "the local HTTPS server did not start (log: $verify_log)"
  else
    cacert="$(winpath "$work/cert.pem")"
    out="$(wcurl -sS --max-time 60 --cacert "$cacert" "https://localhost:$port/tls" || true)"
    echo "HTTPS GET: $out" >>"$verify_log"
    if [ "$out" = "hello /tls" ]; then
      pass "under wine: HTTPS GET to localhost, certificate checked against --cacert"
    else
      fail "under wine: HTTPS GET with --cacert (log: $verify_log)"
    fi
    out="$(wcurl -sS --max-time 60 --cacert "$cacert" "${form[@]}" "https://localhost:$port/upload" || true)"
    echo "HTTPS POST: $out" >>"$verify_log"
    if grep -q '^received [0-9]* bytes of multipart/form-data' <<<"$out" && post_ok "$work/https"; then
      pass "under wine: form POST over HTTPS"
    else
      fail "under wine: form POST over HTTPS (log: $verify_log)"
    fi
    # A CA file that did not sign the certificate must make curl refuse it.
    run_logged "$verify_log" openssl req -x509 -newkey rsa:2048 -nodes -days 7 \
      -subj /CN=localhost -addext subjectAltName=DNS:localhost \
      -keyout "$work/other-key.pem" -out "$work/other-cert.pem"
    if wcurl -sS --max-time 60 --cacert "$(winpath "$work/other-cert.pem")" \
      "https://localhost:$port/untrusted" >/dev/null; then
      fail "under wine: HTTPS accepted a certificate that the --cacert file did not sign"
    else
      pass "under wine: HTTPS refuses a certificate that the --cacert file did not sign"
    fi
    # Wine's Schannel checks nothing when curl leaves the check to it (no
    # --cacert); real Windows checks against its certificate store.
    if wcurl -sS --max-time 60 "https://localhost:$port/no-cacert" >/dev/null 2>>"$verify_log"; then
      checks+=("note    under wine, HTTPS without --cacert accepts any certificate (wine's Schannel checks nothing)")
    else
      checks+=("note    under wine, HTTPS without --cacert refuses the self-signed certificate")
    fi
  fi
  verify_time="$(elapsed "$verify_start")"
fi

# --- summary -----------------------------------------------------------------
echo "curl for Windows $version built in $build_time: $prefix"
print_flags
if [ "$verify" -eq 1 ]; then
  echo "verification ($verify_time):"
else
  echo "verification (wine checks skipped):"
fi
printf '  %s\n' "${checks[@]}"
if [ "$failed" -ne 0 ]; then
  echo "build-windows-curl: error: verification failed; logs: $logs" >&2
  exit 1
fi
stamp_text "$version" >"$stamp"

#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, PowerShell 7
# for the archive tests, and unpacks Debian's curl source, from which the
# Windows build makes its libcurl (cmake/WindowsCurl.cmake). Each part does
# nothing when it is done already.
# Uses sudo when not run as root.
#
# With --packaging, only what the release packages' build needs (scripts/
# package.sh): the compilers, the Windows cross compilers and the curl
# source, neither the test tools nor Azurite nor PowerShell.
set -euo pipefail

packaging_only=false
if [ "${1:-}" = --packaging ]; then packaging_only=true; fi

# libssl-dev: libcrypto, the digests of the storage uploads.
# clang and its runtimes (libclang-rt-dev: libFuzzer, ASan, UBSan) are for the
# sanitize preset; both follow Debian's default clang version.
packages=(cmake g++ make libgtest-dev zip unzip curl libcurl4-openssl-dev python3 python3-aiosmtpd
  openssl libssl-dev clang libclang-rt-dev)
# The Windows build: the mingw-w64 cross compilers with POSIX threads (for
# std::mutex), wine to run what they build, dpkg-dev for apt-get source and
# ninja for curl's build.
packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 dpkg-dev ninja-build)
# Node.js runs Azurite, the Azure Storage emulator of the Azure upload's tests.
packages+=(nodejs)
# 7-Zip and bsdtar: the real readers that open the encrypted archives in the
# tests.
packages+=(7zip libarchive-tools)
if $packaging_only; then
  # The Release builds: the Linux program (libcurl, libcrypto), the Windows
  # one with the libcurl built from Debian's curl source (dpkg-dev, ninja;
  # its curl.exe is checked under wine), and the archives CPack writes.
  packages=(cmake g++ make zip curl libcurl4-openssl-dev libssl-dev g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-x86-64-posix wine wine64 dpkg-dev ninja-build)
fi

# Where the curl source is unpacked: the default of BACKUP_CURL_SOURCE_DIR.
curl_source=/usr/local/src/curl-debian

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_get() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -qq "$@"
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_get update
  apt_get install -y "${missing[@]}" >/dev/null
fi

# npm comes with some builds of nodejs and is a package of its own in Debian's.
if ! $packaging_only && ! command -v npm >/dev/null; then
  echo "Installing: npm"
  apt_get install -y npm >/dev/null
fi
# Azurite, as tests/servers/azurite/package-lock.json pins it.
azurite="$(cd "$(dirname "$0")/.." && pwd)/tests/servers/azurite"
if ! $packaging_only && [ ! -f "$azurite/node_modules/azurite/package.json" ]; then
  echo "Installing Azurite into $azurite/node_modules"
  (cd "$azurite" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

# PowerShell 7, the real Compress-Archive of the Linux tests: a .NET tool of
# the .NET SDK, pinned, in a folder of its own (tests/CMakeLists.txt finds it
# there). Its launcher starts the .NET host "dotnet" from the search path.
powershell_version=7.6.9
powershell_dir=/usr/local/lib/powershell-$powershell_version
if ! $packaging_only && { [ ! -x "$powershell_dir/pwsh" ] ||
  [ ! -d "$powershell_dir/.store/powershell/$powershell_version" ]; }; then
  if ! command -v dotnet >/dev/null; then
    echo "install-deps: dotnet, the .NET SDK that installs PowerShell, is missing" >&2
    exit 1
  fi
  echo "Installing PowerShell $powershell_version into $powershell_dir"
  "${sudo[@]}" rm -rf "$powershell_dir"
  "${sudo[@]}" env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet tool install --tool-path "$powershell_dir" PowerShell --version "$powershell_version" >/dev/null
fi

# The highest version of the curl source package that apt knows of; empty
# when apt has no deb-src entries.
curl_source_version() {
  local best="" version
  for version in $(apt-cache showsrc --only-source curl 2>/dev/null | sed -n 's/^Version: //p'); do
    if [ -z "$best" ] || dpkg --compare-versions "$version" gt "$best"; then best="$version"; fi
  done
  echo "$best"
}

# deb-src entries for the release's own deb entries, as apt has read them
# (one-line or deb822 files alike), in a file of their own.
if [ -z "$(curl_source_version)" ]; then
  # shellcheck disable=SC1091
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  # apt lists the entries' index files only once it has fetched them.
  [ -n "$(apt-get indextargets 'Created-By: Packages')" ] || apt_get update
  # shellcheck disable=SC2016 # $(...) are apt's own fields
  entries="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    awk -v release="$codename" '$2 == release || index($2, release "-") == 1 { print "deb-src " $0 }' |
    sort -u)"
  if [ -z "$entries" ]; then
    echo "install-deps: no deb entries of the release \"$codename\" to add deb-src entries for" >&2
    exit 1
  fi
  echo "Adding deb-src entries: /etc/apt/sources.list.d/backup-deb-src.list"
  echo "$entries" | "${sudo[@]}" tee /etc/apt/sources.list.d/backup-deb-src.list >/dev/null
  apt_get update
fi

version="$(curl_source_version)"
if [ -z "$version" ]; then
  echo "install-deps: apt knows no curl source package; see the deb-src entries in /etc/apt" >&2
  exit 1
fi
# The unpacked version is the first line of its Debian changelog.
unpacked="$(sed -n '1s/^curl (\([^)]*\)).*/\1/p' "$curl_source/debian/changelog" 2>/dev/null || true)"
if [ "$unpacked" != "$version" ]; then
  echo "Unpacking Debian's curl $version source into $curl_source"
  download="$(mktemp -d)"
  trap 'rm -rf "$download"' EXIT
  # As root, apt fetches as its own user, who must be able to write there.
  [ "$(id -u)" -ne 0 ] || chown _apt "$download"
  (cd "$download" && apt-get source -qq "curl=$version" >/dev/null)
  "${sudo[@]}" rm -rf "$curl_source"
  "${sudo[@]}" mkdir -p "$(dirname "$curl_source")"
  "${sudo[@]}" mv "$(find "$download" -mindepth 1 -maxdepth 1 -type d -name 'curl-*')" "$curl_source"
fi

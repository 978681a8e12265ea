#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is
# missing. Uses sudo when not run as root.
set -euo pipefail

# clang and its runtimes (libclang-rt-dev: libFuzzer, ASan, UBSan) are for the
# sanitize preset; both follow Debian's default clang version.
packages=(cmake g++ make libgtest-dev zip unzip curl libcurl4-openssl-dev python3 python3-aiosmtpd
  openssl clang libclang-rt-dev)
# The Windows build: the mingw-w64 cross compilers with POSIX threads (for
# std::mutex) and wine to run what they build.
packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Builds the release packages from a clean checkout, in Release with the
# shipped service endpoints, into build/packages:
#
#   backup-<version>-windows-x64.zip     backup.exe (mingw-w64), the settings
#                                        example, the guide, the task XML
#   backup-<version>-linux-x86_64.tar.gz bin/backup, bin/backup-check,
#                                        README.txt, share/doc/backup/
#
# each with a .sha256 beside it. Installs the missing Debian packages that
# packaging needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --packaging
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

cmake --workflow --preset windows-release
cmake --preset release
cmake --build --preset release
cpack --config build/release/CPackConfig.cmake -B build/packages

echo "Release packages:"
ls -1 build/packages/backup-*.zip build/packages/backup-*.tar.gz

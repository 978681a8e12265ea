#!/usr/bin/env bash
# One real backup run in a sandbox: the program is built with its drive root
# mapped to build/demo/sandbox, stand-ins play sqlcmd, PowerShell and WinRAR,
# and a settings file is written to the sandbox's D:\korvalendium\settings.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)" >/dev/null

root="$PWD/build/demo/sandbox"
rm -rf "$root"
mkdir -p "$root/d/korvalendium" "$root/program" "$root/tools" "$root/c/Program Files/WinRAR"
cp build/demo/app/backup "$root/program/backup"
cp build/demo/standins/sqlcmd build/demo/standins/powershell "$root/tools/"
cp build/demo/standins/WinRAR.exe "$root/c/Program Files/WinRAR/WinRAR.exe"

printf '%s\r\n' \
  'LocalBackupDir=D:\Backup' \
  'Database=Sales' \
  'Server=localhost\SQLEXPRESS' \
  'UseWindowsAuth=yes' \
  >"$root/d/korvalendium/settings.txt"

echo "Settings (D:\\korvalendium\\settings.txt):"
sed 's/\r$//; s/^/  /' "$root/d/korvalendium/settings.txt"
echo "Running the backup..."
status=0
(cd "$root" && PATH="$root/tools:$PATH" "$root/program/backup") || status=$?
echo "Exit status: $status"
echo "D:\\Backup now holds:"
ls -l "$root/d/Backup" | sed 's/^/  /'
echo "The archive:"
unzip -l "$root/d/Backup/"Sales_*.zip | sed 's/^/  /'
exit "$status"

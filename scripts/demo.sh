#!/usr/bin/env bash
# The preflight check, then one real backup run in a sandbox, every stage on.
# The program is built with its drive root mapped to build/demo/sandbox and
# its mail and Telegram addresses on loopback; stand-ins play sqlcmd and
# WinRAR, PowerShell 7 (scripts/install-deps.sh) makes the archive, the real
# curl uploads, local servers stand in for Gmail and the Bot API, and
# moto_server and Azurite, on loopback with telemetry off, for the S3 bucket
# and the Azure container.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sandbox-layout.sh

scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)" >/dev/null

build="$PWD/build/demo"
root="$build/sandbox"
servers="$build/servers"
rm -rf "$root" "$servers"
mkdir -p "$servers" "$build/mail-tls"
lay_out_sandbox "$root" "$build/app/backup" "$build/standins"
# The real PowerShell in place of the stand-in; its launcher starts dotnet by
# name.
powershell=$(sed -n 's/^BACKUP_POWERSHELL:[A-Z]*=//p' "$build/CMakeCache.txt")
rm "$root/tools/powershell"
ln -s "$powershell" "$root/tools/powershell"
ln -s "$(sed -n 's/^BACKUP_DOTNET:[A-Z]*=//p' "$build/CMakeCache.txt")" "$root/tools/dotnet"
export POWERSHELL_TELEMETRY_OPTOUT=1 NO_COLOR=1 XDG_CACHE_HOME="$build/powershell-cache"

# The mail server's certificate is the one the demo build trusts.
make_localhost_certificate "$build/mail-tls"
/usr/bin/python3 tests/servers/smtp_server.py --port 27394 --port-file "$servers/smtp.port" \
  --spool "$servers/mail" --cert "$build/mail-tls/localhost.pem" \
  --key "$build/mail-tls/localhost.key" --user backup@example.com --password demo-app-pass \
  --lifetime 120 >"$servers/smtp.log" 2>&1 &
smtp=$!
/usr/bin/python3 tests/servers/telegram_server.py --port 27393 --port-file "$servers/tg.port" \
  --spool "$servers/telegram" --lifetime 120 >"$servers/telegram.log" 2>&1 &
telegram=$!
storage="$servers/storage"
trap 'kill $smtp $telegram 2>/dev/null || true; tests/support/storage_servers.sh stop "$storage"' EXIT
for _ in $(seq 100); do
  [ -f "$servers/smtp.port" ] && [ -f "$servers/tg.port" ] && break
  sleep 0.1
done

# The off-site stores, as the tests start them (the script says why when
# one does not start): the bucket "nightly" in moto_server, written with the
# keys of its account "full", and the container "nightly" in Azurite, with a
# SAS that may create and write for a day.
moto=$(sed -n 's/^BACKUP_MOTO_SERVER:[A-Z]*=//p' "$build/CMakeCache.txt")
tests/support/storage_servers.sh start "$storage" "$moto" /usr/bin/python3
moto_python="$(dirname "$moto")/python3"
s3="http://127.0.0.1:$(cat "$storage/moto.port")"
blob="http://127.0.0.1:$(cat "$storage/azurite.port")"
"$moto_python" scripts/demo_storage.py s3-bucket "$s3" "$storage/full.keys" nightly
/usr/bin/python3 scripts/demo_storage.py azure-container "$blob" nightly
sas=$(/usr/bin/python3 scripts/demo_storage.py azure-sas nightly wd 24)
{ read -r s3_access; read -r s3_secret; } <"$storage/full.keys"

printf '%s\r\n' \
  'LocalBackupDir=D:\Backup' \
  'Database=Sales' \
  'Server=localhost\SQLEXPRESS' \
  'UseWindowsAuth=yes' \
  'networkcopy=Y' \
  'NetworkPath=E:\Share\' \
  'gmailbackup=Y' \
  'GmailUser=backup@example.com' \
  'GmailAppPass=demo-app-pass' \
  'GmailTo=Ops <ops@example.com>' \
  'telegrambackup=Y' \
  'TgChatId=@nightly_backups' \
  'TgBotToken=123456:demo-token' \
  's3upload=Y' \
  "S3Endpoint=$s3" \
  'S3Region=us-east-1' \
  'S3Bucket=nightly' \
  'S3Prefix=sales/' \
  'S3PathStyle=Y' \
  "S3AccessKey=$s3_access" \
  "S3SecretKey=$s3_secret" \
  'azureupload=Y' \
  "AzureSasUrl=$blob/devstoreaccount1/nightly?$sas" \
  >"$root/d/korvalendium/settings.txt"

# Secrets are not shown, not even the demo's.
hide_secrets() {
  sed -E 's/^((Password|zippassword|GmailAppPass|TgBotToken|S3SecretKey)=).*/\1********/
    s/^(AzureSasUrl=[^?]*\?).*/\1********/; s|/bot[^/"]*/|/bot********/|'
}

echo "Settings (D:\\korvalendium\\settings.txt):"
sed 's/\r$//' "$root/d/korvalendium/settings.txt" | hide_secrets | sed 's/^/  /'
echo "Checking the set-up first (backup-check: nothing is backed up or sent)..."
cp "$build/app/backup-check" "$root/program/backup-check"
(cd "$root" && PATH="$root/tools:$PATH" "$root/program/backup-check") | sed 's/^/  /' || true
echo "Running the backup..."
status=0
(cd "$root" && PATH="$root/tools:$PATH" "$root/program/backup") || status=$?
echo "Exit status: $status"
echo "D:\\Backup now holds:"
ls -l "$root/d/Backup" | sed 's/^/  /'
echo "The archive:"
unzip -l "$root/d/Backup/"Sales_*.zip | sed 's/^/  /'
echo "E:\\Share (the network copy):"
ls -l "$root/e/Share" | sed 's/^/  /'
echo "Mail received by the local SMTPS server:"
ls "$servers/mail"/*.eml >/dev/null 2>&1 &&
  grep -E '^(From|To|Subject): ' "$servers/mail/1.eml" | sed 's/\r$//; s/^/  /' ||
  echo "  none"
# The upload is not awaited by the program; give curl a moment. The Bot
# API's records hold backup-check's questions too (getMe, getChat).
upload() { grep -l '/sendDocument"' "$servers/telegram"/*.json 2>/dev/null | head -1; }
for _ in $(seq 50); do [ -n "$(upload)" ] && break; sleep 0.1; done
echo "Upload received by the local Bot API:"
if [ -n "$(upload)" ]; then hide_secrets <"$(upload)" | sed 's/^/  /'; echo; else echo "  none"; fi
echo "Objects in the S3 bucket \"nightly\" (moto_server):"
"$moto_python" scripts/demo_storage.py s3-list "$s3" "$storage/full.keys" nightly | sed 's/^/  /'
echo "Blobs in the Azure container \"nightly\" (Azurite):"
/usr/bin/python3 scripts/demo_storage.py azure-list "$blob" nightly | sed 's/^/  /'
echo
exit "$status"

#!/usr/bin/env bash
# The preflight check, then one real backup run in a sandbox, every stage on. The program is built with
# its drive root mapped to build/demo/sandbox and its mail and Telegram
# addresses on loopback; stand-ins play sqlcmd, PowerShell and WinRAR, the
# real curl uploads, and local servers stand in for Gmail and the Bot API.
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

# The mail server's certificate is the one the demo build trusts.
make_localhost_certificate "$build/mail-tls"
/usr/bin/python3 tests/servers/smtp_server.py --port 47394 --port-file "$servers/smtp.port" \
  --spool "$servers/mail" --cert "$build/mail-tls/localhost.pem" \
  --key "$build/mail-tls/localhost.key" --user backup@example.com --password demo-app-pass \
  --lifetime 120 >"$servers/smtp.log" 2>&1 &
smtp=$!
/usr/bin/python3 tests/servers/telegram_server.py --port 47393 --port-file "$servers/tg.port" \
  --spool "$servers/telegram" --lifetime 120 >"$servers/telegram.log" 2>&1 &
telegram=$!
trap 'kill $smtp $telegram 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -f "$servers/smtp.port" ] && [ -f "$servers/tg.port" ] && break
  sleep 0.1
done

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
  >"$root/d/korvalendium/settings.txt"

# Secrets are not shown, not even the demo's.
hide_secrets() { sed -E 's/^((Password|zippassword|GmailAppPass|TgBotToken)=).*/\1********/; s|/bot[^/"]*/|/bot********/|'; }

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
if [ -n "$(upload)" ]; then hide_secrets <"$(upload)" | sed 's/^/  /'; else echo "  none"; fi
echo
exit "$status"

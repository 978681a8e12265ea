#!/usr/bin/env bash
# Benchmarks of the backup program, each against a comparison measured in the
# same run, printed as one table. Not among the tests; nothing here runs in
# CI. Run from anywhere in a clone:
#
#   bench/run.sh [ROW...]
#
# measures the rows given by number (1 to 8; all when none is given).
# It installs what is missing (Debian packages), builds the program, the
# stand-ins and the drivers of bench/ in Release into build/bench, starts a
# local SMTPS server and a local Bot API stand-in on ports 47396 and 47395,
# and works in build/bench/scratch, which it empties at the end. Run counts
# can be changed with BENCH_RUNS_RUN, BENCH_RUNS_COPY, BENCH_RUNS_MAIL,
# BENCH_RUNS_SETTINGS, BENCH_RUNS_BIG and BENCH_RUNS_S3 (defaults 10, 7, 7, 15,
# 3, 5; BENCH_RUNS_S3 counts the rounds of rows 6 and 7). Rows 6 and 7 start
# the tests' storage servers (moto_server, beside which the image has the aws
# CLI, and Azurite) through tests/support/storage_servers.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
source scripts/sandbox-layout.sh

selected=("$@")
[ $# -gt 0 ] || selected=(1 2 3 4 5 6 7 8)
for number in "${selected[@]}"; do
  [[ $number =~ ^[1-8]$ ]] || {
    echo "usage: bench/run.sh [ROW...], rows 1 to 8" >&2
    exit 2
  }
done

runs_run=${BENCH_RUNS_RUN:-10}
runs_copy=${BENCH_RUNS_COPY:-7}
runs_mail=${BENCH_RUNS_MAIL:-7}
runs_settings=${BENCH_RUNS_SETTINGS:-15}
runs_big=${BENCH_RUNS_BIG:-3}
runs_s3=${BENCH_RUNS_S3:-5}
moto_server=/root/.pyenv/versions/3.11.7/bin/moto_server
tg_port=47395
smtp_port=47396
gib=1073741824
mib=1048576

# ---------------------------------------------------------------------------
# Tools and build

scripts/install-deps.sh
missing=()
for package in time hyperfine pigz; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
gnu_time=/usr/bin/time
python=/usr/bin/python3

build="$source_dir/build/bench"
root="$build/sandbox"
servers="$build/servers"
scratch="$build/scratch"
results="$build/results"
tls="$build/mail-tls"

echo "Building (Release) into build/bench..."
cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release -DBACKUP_BUILD_TESTS=ON \
  -DBACKUP_DRIVE_ROOT="$root" -DBACKUP_TELEGRAM_API="http://127.0.0.1:$tg_port" \
  -DBACKUP_SMTP_URL="smtps://localhost:$smtp_port" -DBACKUP_SMTP_CA="$tls/localhost.pem" >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  --target backup backup_standins bench_copy bench_mail bench_settings bench_upload bench_no_fsync \
  bench_zip \
  >"$build/build.log" 2>&1 || {
  tail -40 "$build/build.log" >&2
  exit 1
}

# ---------------------------------------------------------------------------
# Sandbox and servers, laid out as scripts/demo.sh does

rm -rf "$root" "$servers" "$scratch" "$results"
mkdir -p "$servers" "$scratch" "$results" "$tls"
lay_out_sandbox "$root" "$build/product/app/backup" "$build/standins"

make_localhost_certificate "$tls"

mail_user=backup@example.com
mail_pass=bench-app-pass
smtp_pid=""
tg_pid=""
start_smtp() {
  rm -f "$servers/smtp.port"
  $python tests/servers/smtp_server.py --port $smtp_port --port-file "$servers/smtp.port" \
    --spool "$servers/mail" --cert "$tls/localhost.pem" --key "$tls/localhost.key" \
    --user "$mail_user" --password "$mail_pass" --lifetime 1800 >>"$servers/smtp.log" 2>&1 &
  smtp_pid=$!
  for _ in $(seq 100); do [ -f "$servers/smtp.port" ] && return; sleep 0.1; done
  echo "The SMTPS server did not start" >&2
  exit 1
}
start_telegram() {
  rm -f "$servers/tg.port"
  $python tests/servers/telegram_server.py --port $tg_port --port-file "$servers/tg.port" \
    --spool "$servers/telegram" --lifetime 1800 >>"$servers/telegram.log" 2>&1 &
  tg_pid=$!
  for _ in $(seq 100); do [ -f "$servers/tg.port" ] && return; sleep 0.1; done
  echo "The Bot API stand-in did not start" >&2
  exit 1
}
stop_server() { # pid
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop_server "$smtp_pid"
  stop_server "$tg_pid"
  [ -z "${storage_started:-}" ] || tests/support/storage_servers.sh stop "$storage"
  # The big files go; the results and the build stay.
  rm -rf "$scratch" "$servers/mail" "$servers/telegram" "$root/d/Backup" "$root/e/Share"
}
trap cleanup EXIT
start_smtp
start_telegram

export LC_ALL=C
day=$(date +%a)

write_settings() { # file, then key=value lines; written with CR LF ends
  local file=$1
  shift
  printf '%s\r\n' "$@" >"$file"
}
write_settings "$root/d/korvalendium/settings.txt" \
  'LocalBackupDir=D:\Backup' 'Database=Sales' 'Server=localhost\SQLEXPRESS' 'UseWindowsAuth=yes' \
  'networkcopy=Y' 'NetworkPath=E:\Share\' \
  'gmailbackup=Y' "GmailUser=$mail_user" "GmailAppPass=$mail_pass" 'GmailTo=Ops <ops@example.com>' \
  'telegrambackup=Y' 'TgChatId=@nightly_backups' 'TgBotToken=123456:bench-token'

# hyperfine's median of command number `index` (from 0) of an export, in s.
median() { $python -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"; }
# The median of the numbers given.
median_of() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# Runs a command under GNU time `count` times; prints the median peak RSS in
# KiB, then the median user+system CPU seconds.
peak_rss() { # count, command...
  local count=$1 rss=() cpu=() i
  shift
  for ((i = 0; i < count; i++)); do
    "$gnu_time" -f '%M %U %S' -o "$results/time.out" "$@" >/dev/null 2>"$results/time.err" || {
      echo "failed under GNU time: $*" >&2
      cat "$results/time.err" >&2
      exit 1
    }
    read -r kib user system <"$results/time.out"
    rss+=("$kib")
    cpu+=("$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}')")
  done
  echo "$(median_of "${rss[@]}") $(median_of "${cpu[@]}")"
}
calc() { awk "BEGIN {printf \"%.${2:-3}f\", $1}"; }
# Times commands (shell texts) taking turns, one run of each per round, so
# that a drift of the disk's or the server's pace over the rounds falls on
# all of them alike; round 0 is a warm-up. `prepare` runs, untimed, before
# every run. Writes the medians in seconds, one a line, into `out`, and
# every time into `out`.times.
interleaved() { # out, rounds, prepare, command...
  local out=$1 rounds=$2 prepare=$3 round c start end
  shift 3
  local -a commands=("$@") times=()
  for ((round = 0; round <= rounds; round++)); do
    for c in "${!commands[@]}"; do
      bash -c "$prepare"
      start=$EPOCHREALTIME
      bash -c "${commands[c]}" >/dev/null || {
        echo "failed: ${commands[c]}" >&2
        exit 1
      }
      end=$EPOCHREALTIME
      [ "$round" -eq 0 ] || times[c]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
    done
  done
  : >"$out"
  : >"$out.times"
  for c in "${!commands[@]}"; do
    median_of ${times[c]} >>"$out"
    echo "${times[c]}" >>"$out.times"
  done
}
# Line `index` (from 1) of a file of medians.
line() { sed -n "${2}p" "$1"; }
count_files() { find "$1" -maxdepth 1 -name "$2" 2>/dev/null | wc -l; }

rows=()
row() { rows+=("$(printf '%s\t' "$@")"); }

# ---------------------------------------------------------------------------
# 1. Run overhead: the whole run with instant stand-ins, less its 3 s of pauses
bench_row_1() {

  echo "1/7 Run overhead ($runs_run runs each)..."
  program_run="cd '$root' && PATH='$root/tools':/usr/bin:/bin '$root/program/backup'"
  script_run="cd '$root' && PATH='$root/tools':/usr/bin:/bin bash '$source_dir/bench/plain_run.sh' \
  '$root' 'smtps://localhost:$smtp_port' '$tls/localhost.pem' 'http://127.0.0.1:$tg_port'"
  mails_before=$(count_files "$servers/mail" '*.eml')
  hyperfine --style none --runs "$runs_run" --warmup 1 --export-json "$results/run.json" \
    -n program "$program_run" -n script "$script_run" >/dev/null 2>>"$results/hyperfine.log" || {
    cat "$results/hyperfine.log" >&2
    exit 1
  }
  mails=$(($(count_files "$servers/mail" '*.eml') - mails_before))
  [ "$mails" -eq $((2 * (runs_run + 1))) ] || {
    echo "Run overhead: $mails mails arrived, not $((2 * (runs_run + 1)))" >&2
    exit 1
  }
  program_overhead=$(calc "($(median "$results/run.json" 0) - 3) * 1000" 1)
  script_overhead=$(calc "($(median "$results/run.json" 1) - 3) * 1000" 1)
  verdict=$(awk -v p="$program_overhead" -v s="$script_overhead" \
    'BEGIN {print (p < 50 && p < s) ? "met" : "MISSED"}')
  row "1 Run overhead (wall - 3 s pauses)" "$program_overhead ms" "$script_overhead ms (shell script)" \
    "$(calc "$program_overhead / $script_overhead" 2)x" "< 50 ms and < script" "$verdict" "$runs_run"
}

# ---------------------------------------------------------------------------
# 2. Network copy of 1 GiB, whole and as a split set, against cp
bench_row_2() {

  echo "2/7 Network copy of 1 GiB ($runs_copy rounds)..."
  mkdir -p "$scratch/single" "$scratch/split" "$scratch/share"
  head -c $gib /dev/urandom >"$scratch/single/Big_$day.zip"
  # 25 volumes of 40 MiB and the rest as the .zip, as WinRAR -v40m leaves them.
  split -b $((40 * mib)) -d -a 2 --numeric-suffixes=1 "$scratch/single/Big_$day.zip" \
    "$scratch/split/Split_$day.z"
  mv "$scratch/split/Split_$day.z26" "$scratch/split/Split_$day.zip"
  share="$scratch/share/"
  # Every run starts with an empty share and no dirty pages of an earlier one.
  prepare="rm -f '$share'*; sync"
  # The program, cp, cp followed by sync (the same wait for the disk that the
  # program's fsync is), and for the diagnosis the program with fsync a no-op.
  copy_bench() { # name, archive
    local name=$1 zip=$2 set
    set="$(dirname "$zip")/$(basename "$zip" .zip).z*"
    interleaved "$results/copy-$name" "$runs_copy" "$prepare" \
      "'$build/bench_copy' '$zip' '$share'" \
      "cp $set '$share'" \
      "cp $set '$share' && sync '$share'*" \
      "LD_PRELOAD='$build/libbench_no_fsync.so' '$build/bench_copy' '$zip' '$share'"
  }
  copy_bench single "$scratch/single/Big_$day.zip"
  copy_bench split "$scratch/split/Split_$day.zip"
  rm -f "$share"*
  rss_single=$(peak_rss 3 "$build/bench_copy" "$scratch/single/Big_$day.zip" "$share")
  rm -f "$share"*
  rss_split=$(peak_rss 3 "$build/bench_copy" "$scratch/split/Split_$day.zip" "$share")
  rm -f "$share"*
  for name in single split; do
    label=$([ $name = single ] && echo "one 1 GiB file" || echo "25 x 40 MiB + .zip")
    rss=$([ $name = single ] && echo "${rss_single% *}" || echo "${rss_split% *}")
    program_s=$(line "$results/copy-$name" 1)
    cp_s=$(line "$results/copy-$name" 2)
    cpsync_s=$(line "$results/copy-$name" 3)
    nofsync_s=$(line "$results/copy-$name" 4)
    ratio=$(calc "$cp_s / $program_s" 2)
    verdict=$(awk -v r="$ratio" -v m="$rss" 'BEGIN {print (r >= 0.95 && m < 8192) ? "met" : "MISSED"}')
    row "2 Copy, $label: throughput" "$(calc "1024 / $program_s" 0) MiB/s ($(calc "$program_s" 2) s)" \
      "cp $(calc "1024 / $cp_s" 0) MiB/s; cp+sync $(calc "1024 / $cpsync_s" 0) MiB/s" \
      "$ratio of cp; $(calc "$cpsync_s / $program_s" 2) of cp+sync" ">= 0.95 of cp" "$verdict" \
      "$runs_copy"
    row "2 Copy, $label: diagnosis, fsync off" \
      "$(calc "1024 / $nofsync_s" 0) MiB/s ($(calc "$nofsync_s" 2) s)" "cp $(calc "1024 / $cp_s" 0) MiB/s" \
      "$(calc "$cp_s / $nofsync_s" 2) of cp" "(not the program)" "-" "$runs_copy"
    row "2 Copy, $label: peak RSS" "$(calc "$rss / 1024" 1) MiB" "" "" "< 8 MiB" \
      "$(awk -v m="$rss" 'BEGIN {print (m < 8192) ? "met" : "MISSED"}')" 3
  done
  rm -rf "$scratch/single" "$scratch/split" "$scratch/share"
}

# ---------------------------------------------------------------------------
# 3. Mail of a 40 MiB archive to the local SMTPS server, against curl
bench_row_3() {

  echo "3/7 Mail of 40 MiB ($runs_mail rounds)..."
  mkdir -p "$scratch/mail"
  mail_zip="$scratch/mail/Mail_$day.zip"
  head -c $((40 * mib)) /dev/urandom >"$mail_zip"
  mail_settings="$scratch/mail/settings.txt"
  write_settings "$mail_settings" 'LocalBackupDir=D:\Backup' "GmailUser=$mail_user" \
    "GmailAppPass=$mail_pass" 'GmailTo=Ops <ops@example.com>'
  # curl's login in a config file of the owner's alone, not on its command line.
  curl_config="$scratch/mail/curl.cfg"
  (umask 077 && printf 'user = "%s:%s"\n' "$mail_user" "$mail_pass" >"$curl_config")
  mail_program=("$build/bench_mail" "$mail_settings" "$mail_zip" "smtps://localhost:$smtp_port"
    "$tls/localhost.pem")
  mail_transport=(curl -s -S --ssl-reqd --cacert "$tls/localhost.pem"
    --url "smtps://localhost:$smtp_port" --mail-from "$mail_user" --mail-rcpt ops@example.com
    -K "$curl_config")
  mail_curl=("${mail_transport[@]}" -H "From: $mail_user" -H "To: Ops <ops@example.com>" -H "Subject: Database Backup - Mail_$day"
    -F '=Please find the database backup attached.;type=text/plain; charset=UTF-8;encoder=7bit'
    -F "=@$mail_zip;type=application/zip;encoder=base64")
  quoted() { printf '%q ' "$@"; }
  clear_spool="rm -rf '$servers/mail'/*"
  # Both messages must arrive whole, and be about the same size.
  eval "$clear_spool"
  "${mail_program[@]}"
  "${mail_curl[@]}" >/dev/null
  # (The server numbers its messages on from its start, so go by the folder.)
  received=($(ls "$servers/mail" | grep '\.eml$' | sort -n))
  sizes=($(cd "$servers/mail" && stat -c %s "${received[@]}" 2>/dev/null || true))
  [ ${#sizes[@]} -eq 2 ] && [ "${sizes[0]}" -gt $((54 * mib)) ] && [ "${sizes[1]}" -gt $((54 * mib)) ] || {
    echo "Mail: the 40 MiB message did not arrive from both senders" >&2
    exit 1
  }
  # The program's message as the server took it, for curl to send ready-made
  # (-T): libcurl then reads it in large blocks and the server's own pace shows.
  cp "$servers/mail/${received[0]}" "$scratch/mail/prebuilt.eml"
  mail_prebuilt=("${mail_transport[@]}" -T "$scratch/mail/prebuilt.eml")
  interleaved "$results/mail" "$runs_mail" "$clear_spool" "$(quoted "${mail_program[@]}")" \
    "$(quoted "${mail_curl[@]}")" "$(quoted "${mail_prebuilt[@]}")"
  eval "$clear_spool"
  read -r rss_mail cpu_mail < <(peak_rss 3 "${mail_program[@]}")
  eval "$clear_spool"
  read -r rss_curl cpu_curl < <(peak_rss 3 "${mail_curl[@]}")
  eval "$clear_spool"
  read -r rss_prebuilt cpu_prebuilt < <(peak_rss 3 "${mail_prebuilt[@]}")
  eval "$clear_spool"
  program_s=$(line "$results/mail" 1)
  curl_s=$(line "$results/mail" 2)
  prebuilt_s=$(line "$results/mail" 3)
  ratio=$(calc "$program_s / $curl_s" 2)
  ratio_prebuilt=$(calc "$program_s / $prebuilt_s" 2)
  row "3 Mail 40 MiB: time" "$(calc "$program_s" 2) s (client CPU $cpu_mail s)" \
    "curl -F $(calc "$curl_s" 2) s (CPU $cpu_curl s); curl -T ready-made $(calc "$prebuilt_s" 2) s (CPU $cpu_prebuilt s)" \
    "${ratio}x curl -F; ${ratio_prebuilt}x curl -T" "<= 1.1x curl" \
    "$(awk -v a="$ratio" -v b="$ratio_prebuilt" 'BEGIN {printf "%s vs -F, %s vs -T", (a <= 1.1) ? "met" : "MISSED", (b <= 1.1) ? "met" : "MISSED"}')" \
    "$runs_mail"
  row "3 Mail 40 MiB: peak RSS" "$(calc "$rss_mail / 1024" 1) MiB" \
    "curl -F $(calc "$rss_curl / 1024" 1) MiB; curl -T $(calc "$rss_prebuilt / 1024" 1) MiB" \
    "" "< 16 MiB" "$(awk -v m="$rss_mail" 'BEGIN {print (m < 16384) ? "met" : "MISSED"}')" 3
  rm -rf "$scratch/mail"
}

# ---------------------------------------------------------------------------
# 4. Settings reader: a 100 MB file of long lines, a million short lines
bench_row_4() {

  echo "4/7 Settings reader ($runs_settings runs each)..."
  mkdir -p "$scratch/settings"
  # Lines "KeyNNN=<value>" over 1000 keys, so the store stays small and what
  # grows is the reading; LocalBackupDir comes first.
  $python - "$scratch/settings" <<'EOF'
import sys
folder = sys.argv[1]
def write(name, lines, make):
    with open(f"{folder}/{name}", "wb") as out:
        out.write(b"LocalBackupDir=D:\\Backup\r\n")
        for start in range(0, lines, 10000):
            out.write(b"".join(make(i) for i in range(start, min(lines, start + 10000))))
value = b"v" * 990
long_line = lambda i: b"Key%03d = %s\r\n" % (i % 1000, value)   # 1000 bytes a line
short_line = lambda i: b"k%02d=%d\r\n" % (i % 100, i % 10)       # 7 bytes a line
write("long-100MB.txt", 100_000, long_line)
write("long-50MB.txt", 50_000, long_line)
write("short-1M.txt", 1_000_000, short_line)
write("short-500k.txt", 500_000, short_line)
EOF
  settings_cmds=()
  for file in long-100MB long-50MB short-1M short-500k; do
    settings_cmds+=(-n "$file" "'$build/bench_settings' '$scratch/settings/$file.txt'")
  done
  hyperfine --style none --runs "$runs_settings" --warmup 1 --export-json "$results/settings.json" \
    "${settings_cmds[@]}" >/dev/null 2>>"$results/hyperfine.log" || {
    cat "$results/hyperfine.log" >&2
    exit 1
  }
  declare -A settings_s settings_rss
  index=0
  for file in long-100MB long-50MB short-1M short-500k; do
    settings_s[$file]=$(median "$results/settings.json" $index)
    index=$((index + 1))
    read -r kib _ < <(peak_rss 3 "$build/bench_settings" "$scratch/settings/$file.txt")
    settings_rss[$file]=$kib
  done
  for pair in "long-100MB long-50MB 100 MB (100k lines of 1000 B)" "short-1M short-500k 1M lines of 7 B"; do
    read -r big small what <<<"$pair"
    size_mb=$(calc "$(stat -c %s "$scratch/settings/$big.txt") / 1000000" 1)
    row "4 Settings, $what ($size_mb MB)" \
      "$(calc "${settings_s[$big]} * 1000" 0) ms, $(calc "${settings_rss[$big]} / 1024" 1) MiB" \
      "half: $(calc "${settings_s[$small]} * 1000" 0) ms, $(calc "${settings_rss[$small]} / 1024" 1) MiB" \
      "growth x$(calc "${settings_s[$big]} / ${settings_s[$small]}" 2) time, x$(calc "${settings_rss[$big]} / ${settings_rss[$small]}" 2) RSS" \
      "linear (x2)" "-" "$runs_settings"
  done
  rm -rf "$scratch/settings"
}

# ---------------------------------------------------------------------------
# 5. Peak memory of a whole run with a 1 GiB backup
bench_row_5() {

  echo "5/7 Whole run with a 1 GiB backup ($runs_big runs)..."
  # GNU time reports the largest of the program and the children it waited for
  # (the sqlcmd and WinRAR stand-ins); VmHWM, read from /proc while the run
  # goes on, is the program's own peak.
  own_peaks=()
  time_peaks=()
  walls=()
  for ((run = 0; run < runs_big; run++)); do
    rm -rf "$servers/telegram"/*
    sync
    mails_before=$(count_files "$servers/mail" '*.eml')
    (cd "$root" && PATH="$root/tools:/usr/bin:/bin" STANDIN_SQLCMD_BAK_BYTES=$gib \
      exec "$gnu_time" -f '%M %e' -o "$results/big.time" "$root/program/backup") &
    timer=$!
    program=""
    hwm=0
    while kill -0 "$timer" 2>/dev/null; do
      [ -n "$program" ] || program=$(cat "/proc/$timer/task/$timer/children" 2>/dev/null | awk '{print $1}')
      if [ -n "$program" ]; then
        value=$(awk '/^VmHWM:/ {print $2}' "/proc/$program/status" 2>/dev/null || true)
        [ -n "$value" ] && [ "$value" -gt "$hwm" ] && hwm=$value
      fi
      sleep 0.02
    done
    wait "$timer" || {
      echo "The 1 GiB run failed" >&2
      exit 1
    }
    read -r kib wall <"$results/big.time"
    own_peaks+=("$hwm")
    time_peaks+=("$kib")
    walls+=("$wall")
    # Every stage must have done its work: 26 volumes on the share, the mail,
    # and the upload begun (the first volume taken by the Bot API stand-in).
    [ "$(count_files "$root/e/Share" "Sales_$day.z*")" -eq 26 ] &&
      [ "$(count_files "$servers/mail" '*.eml')" -gt "$mails_before" ] || {
      echo "The 1 GiB run left no copy or no mail" >&2
      exit 1
    }
    for _ in $(seq 200); do [ "$(count_files "$servers/telegram" '*.json')" -gt 0 ] && break; sleep 0.1; done
    [ "$(count_files "$servers/telegram" '*.json')" -gt 0 ] || {
      echo "The 1 GiB run's upload did not start" >&2
      exit 1
    }
    # The upload of the other 25 volumes goes on in curl; restarting the stand-in
    # ends it, so it does not run into the next measurement.
    stop_server "$tg_pid"
    start_telegram
  done
  own=$(median_of "${own_peaks[@]}")
  whole=$(median_of "${time_peaks[@]}")
  row "5 Whole run, 1 GiB backup: peak RSS" "$(calc "$own / 1024" 1) MiB (program's VmHWM)" \
    "GNU time $(calc "$whole / 1024" 1) MiB (with waited children)" \
    "wall $(calc "$(median_of "${walls[@]}")" 1) s" "< 16 MiB" \
    "$(awk -v m="$own" 'BEGIN {print (m < 16384) ? "met" : "MISSED"}')" "$runs_big"
}

# ---------------------------------------------------------------------------
# 6 and 7: uploads to the tests' storage servers (moto_server, Azurite)

# A 512 MiB set as WinRAR -v40m leaves it: Set_<day>.z01 ... .z12 of 40 MiB
# and Set_<day>.zip of the last 32 MiB, cut from one random file, in
# $scratch/upload/set; the whole file is $scratch/upload/S3_<day>.zip.
make_upload_files() {
  [ -f "$scratch/upload/S3_$day.zip" ] && return
  mkdir -p "$scratch/upload/set"
  head -c $((512 * mib)) /dev/urandom >"$scratch/upload/S3_$day.zip"
  split -b $((40 * mib)) -d -a 2 --numeric-suffixes=1 "$scratch/upload/S3_$day.zip" \
    "$scratch/upload/set/Set_$day.z"
  mv "$scratch/upload/set/Set_$day.z13" "$scratch/upload/set/Set_$day.zip"
}
# Every file of `folder` equals the one of its name in `back`.
same_files() { # what, folder, back
  local file
  for file in "$2"/*; do
    cmp -s "$file" "$3/$(basename "$file")" || {
      echo "$1: $(basename "$file") did not arrive whole" >&2
      exit 1
    }
  done
}
quoted() { printf '%q ' "$@"; }
storage="$servers/storage"
storage_started=""
start_storage() {
  [ -n "$storage_started" ] && return
  tests/support/storage_servers.sh start "$storage" "$moto_server" "$python"
  storage_started=yes
}
# A time row and a peak RSS row of the program against a comparison.
upload_rows() { # label, comparison's name, results file, rss, cpu, comparison's rss, cpu, runs
  local program_s other_s ratio
  program_s=$(line "$3" 1)
  other_s=$(line "$3" 2)
  ratio=$(calc "$program_s / $other_s" 2)
  row "$1: time" "$(calc "$program_s" 2) s (CPU $5 s)" "$2 $(calc "$other_s" 2) s (CPU $7 s)" \
    "${ratio}x" "<= 1.1x" "$(awk -v r="$ratio" 'BEGIN {print (r <= 1.1) ? "met" : "MISSED"}')" "$8"
  row "$1: peak RSS" "$(calc "$4 / 1024" 1) MiB" "$2 $(calc "$6 / 1024" 1) MiB" "" "<= 16 MiB" \
    "$(awk -v m="$4" 'BEGIN {print (m <= 16384) ? "met" : "MISSED"}')" 3
}

# 6. S3 upload of a 512 MiB file and of a 512 MiB set, against the aws CLI
bench_row_6() {

  echo "6/7 S3 upload of 512 MiB ($runs_s3 rounds)..."
  local aws port access secret
  aws="$(dirname "$moto_server")/aws"
  start_storage
  make_upload_files
  port=$(cat "$storage/moto.port")
  { read -r access && read -r secret; } <"$storage/full.keys"
  local up="$scratch/upload"
  write_settings "$up/s3.txt" 's3upload=Y' "S3Endpoint=http://127.0.0.1:$port" \
    'S3Region=us-east-1' 'S3Bucket=bench' 'S3PathStyle=Y' "S3AccessKey=$access" \
    "S3SecretKey=$secret"
  export AWS_ACCESS_KEY_ID=$access AWS_SECRET_ACCESS_KEY=$secret AWS_DEFAULT_REGION=us-east-1
  local s3=("$aws" --endpoint-url "http://127.0.0.1:$port" s3)
  "${s3[@]}" mb s3://bench >/dev/null
  local file_program=("$build/bench_upload" s3 "$up/s3.txt" "$up/S3_$day.zip")
  local file_aws=("${s3[@]}" cp --quiet "$up/S3_$day.zip" "s3://bench/aws/S3_$day.zip")
  local set_program=("$build/bench_upload" s3 "$up/s3.txt" "$up/set/Set_$day.zip")
  local set_aws=("${s3[@]}" cp --quiet --recursive "$up/set" "s3://bench/aws-set/")
  interleaved "$results/s3-file" "$runs_s3" true "$(quoted "${file_program[@]}")" \
    "$(quoted "${file_aws[@]}")"
  interleaved "$results/s3-set" "$runs_s3" true "$(quoted "${set_program[@]}")" \
    "$(quoted "${set_aws[@]}")"
  local rss_file cpu_file rss_file_aws cpu_file_aws rss_set cpu_set rss_set_aws cpu_set_aws
  read -r rss_file cpu_file < <(peak_rss 3 "${file_program[@]}")
  read -r rss_file_aws cpu_file_aws < <(peak_rss 3 "${file_aws[@]}")
  read -r rss_set cpu_set < <(peak_rss 3 "${set_program[@]}")
  read -r rss_set_aws cpu_set_aws < <(peak_rss 3 "${set_aws[@]}")
  # The program's copies must be the files, byte for byte.
  mkdir -p "$up/back-s3/set"
  "${s3[@]}" cp --quiet "s3://bench/S3_$day.zip" "$up/back-s3/S3_$day.zip"
  "${s3[@]}" cp --quiet --recursive s3://bench/ "$up/back-s3/set" --exclude '*' --include 'Set_*'
  cmp -s "$up/S3_$day.zip" "$up/back-s3/S3_$day.zip" || {
    echo "S3: the program's upload of the file did not arrive whole" >&2
    exit 1
  }
  same_files "S3" "$up/set" "$up/back-s3/set"
  rm -rf "$up/back-s3"
  unset AWS_ACCESS_KEY_ID AWS_SECRET_ACCESS_KEY AWS_DEFAULT_REGION
  upload_rows "6 S3 upload, one 512 MiB file" "aws s3 cp" "$results/s3-file" "$rss_file" \
    "$cpu_file" "$rss_file_aws" "$cpu_file_aws" "$runs_s3"
  upload_rows "6 S3 upload, 512 MiB set (13 files)" "aws s3 cp --recursive" "$results/s3-set" \
    "$rss_set" "$cpu_set" "$rss_set_aws" "$cpu_set_aws" "$runs_s3"
}

# 7. Azure upload of the 512 MiB set, against curl -T of each file with the SAS
bench_row_7() {

  echo "7/7 Azure upload of a 512 MiB set ($runs_s3 rounds)..."
  start_storage
  make_upload_files
  local up="$scratch/upload" address sas file
  address="http://127.0.0.1:$(cat "$storage/azurite.port")/devstoreaccount1/bench"
  sas=$($python bench/azurite_container.py "${address%/devstoreaccount1/bench}" bench rcw)
  write_settings "$up/azure.txt" 'azureupload=Y' "AzureSasUrl=$address?$sas"
  local set_program=("$build/bench_upload" azure "$up/azure.txt" "$up/set/Set_$day.zip")
  # curl sends the files side by side (--parallel, up to 50 at once: all 13),
  # as the program does four at a time: curl one after another would be a
  # comparison the program wins by its parallelism alone.
  local set_curl=(curl -sS -f --no-progress-meter --parallel -H "x-ms-blob-type: BlockBlob"
    -H "x-ms-version: 2021-08-06")
  for file in "$up"/set/*; do
    set_curl+=(-T "$file" "$address/curl/$(basename "$file")?$sas")
  done
  interleaved "$results/azure-set" "$runs_s3" true "$(quoted "${set_program[@]}")" \
    "$(quoted "${set_curl[@]}")"
  local rss_set cpu_set rss_curl cpu_curl
  read -r rss_set cpu_set < <(peak_rss 3 "${set_program[@]}")
  read -r rss_curl cpu_curl < <(peak_rss 3 "${set_curl[@]}")
  mkdir -p "$up/back-azure"
  for file in "$up"/set/*; do
    curl -sS -f -o "$up/back-azure/$(basename "$file")" "$address/$(basename "$file")?$sas"
  done
  same_files "Azure" "$up/set" "$up/back-azure"
  rm -rf "$up/back-azure"
  upload_rows "7 Azure upload, 512 MiB set (13 files)" "curl --parallel -T" "$results/azure-set" \
    "$rss_set" "$cpu_set" "$rss_curl" "$cpu_curl" "$runs_s3"
}

# ---------------------------------------------------------------------------
# 8. The archive stage with builtinzip=Y on a 512 MiB SQL-like dump, plain
# and encrypted, against pigz -6 on as many threads, 7-Zip and Info-ZIP
bench_row_8() {
  echo "8/8 The program's own archiver, 512 MiB dump ($runs_big runs each)..."
  local work="$scratch/zip" threads
  mkdir -p "$work"
  $python bench/sql_dump.py "$work/Sales.bak" $((512 * mib))
  # The stage's threads: the machine's cores, at most 32.
  threads=$(nproc)
  [ "$threads" -le 32 ] || threads=32
  # 7-Zip and Info-ZIP add to an archive that is there; the stage and pigz
  # replace theirs.
  interleaved "$results/zip" "$runs_big" "rm -f '$work/seven.zip' '$work/info.zip'" \
    "'$build/bench_zip' '$work/Sales.bak' '$work/Sales_Mon.zip'" \
    "printf 'bench pass\n' | '$build/bench_zip' --password-stdin '$work/Sales.bak' '$work/Sales_Tue.zip'" \
    "pigz -6 -p $threads -c '$work/Sales.bak' >'$work/Sales.gz'" \
    "7zz a -tzip -mx=5 -bso0 -bsp0 '$work/seven.zip' '$work/Sales.bak'" \
    "zip -q -6 -j '$work/info.zip' '$work/Sales.bak'"
  local plain_s aes_s pigz_s seven_s zip_s size_plain size_aes size_zip rss_plain rss_aes
  plain_s=$(line "$results/zip" 1)
  aes_s=$(line "$results/zip" 2)
  pigz_s=$(line "$results/zip" 3)
  seven_s=$(line "$results/zip" 4)
  zip_s=$(line "$results/zip" 5)
  size_plain=$(cat "$work"/Sales_Mon.z* | wc -c)
  size_aes=$(cat "$work"/Sales_Tue.z* | wc -c)
  size_zip=$(stat -c %s "$work/info.zip")
  read -r rss_plain _ < <(peak_rss 3 "$build/bench_zip" "$work/Sales.bak" "$work/Sales_Mon.zip")
  read -r rss_aes _ < <(peak_rss 3 bash -c "printf 'bench pass\n' | '$build/bench_zip' --password-stdin '$work/Sales.bak' '$work/Sales_Tue.zip'")
  # MB/s of the dump.
  local mbs=$((512 * mib))
  local plain_mbs aes_mbs pigz_mbs
  plain_mbs=$(calc "$mbs / 1e6 / $plain_s" 0)
  aes_mbs=$(calc "$mbs / 1e6 / $aes_s" 0)
  pigz_mbs=$(calc "$mbs / 1e6 / $pigz_s" 0)
  local others="pigz -6 -p $threads $pigz_mbs MB/s; 7zz $(calc "$mbs / 1e6 / $seven_s" 0) MB/s; zip -6 $(calc "$mbs / 1e6 / $zip_s" 0) MB/s"
  row "8 Own archiver, 512 MiB: throughput" "$plain_mbs MB/s" "$others" \
    "$(calc "$pigz_s / $plain_s" 2)x pigz" ">= 0.8x pigz" \
    "$(awk -v r="$(calc "$pigz_s / $plain_s" 3)" 'BEGIN {print (r >= 0.8) ? "met" : "MISSED"}')" "$runs_big"
  row "8 Own archiver, 512 MiB, AES: throughput" "$aes_mbs MB/s" "pigz -6 -p $threads $pigz_mbs MB/s" \
    "$(calc "$pigz_s / $aes_s" 2)x pigz" ">= 0.75x pigz" \
    "$(awk -v r="$(calc "$pigz_s / $aes_s" 3)" 'BEGIN {print (r >= 0.75) ? "met" : "MISSED"}')" "$runs_big"
  row "8 Own archiver, 512 MiB: size" "$size_plain B ($(calc "$mbs / $size_plain" 2):1), AES $size_aes B" \
    "zip -6 $size_zip B" "$(calc "$size_plain / $size_zip" 3)x zip" "<= 1.02x zip" \
    "$(awk -v r="$(calc "$size_plain / $size_zip" 4)" 'BEGIN {print (r <= 1.02) ? "met" : "MISSED"}')" "1"
  row "8 Own archiver, 512 MiB: peak RSS" "$(calc "$rss_plain / 1024" 1) MiB, AES $(calc "$rss_aes / 1024" 1) MiB" \
    "" "" "<= 64 MiB" \
    "$(awk -v a="$rss_plain" -v b="$rss_aes" 'BEGIN {print (a <= 65536 && b <= 65536) ? "met" : "MISSED"}')" "3"

  # ZIP64: a sparse backup over 4 GiB (zeros: an archive of some MB, one
  # .zip with 64-bit sizes), read by three readers.
  rm -f "$work"/Sales*
  truncate -s $((4 * gib + 512 * mib)) "$work/Big.bak"
  local start end readers=0
  start=$EPOCHREALTIME
  "$build/bench_zip" "$work/Big.bak" "$work/Big_Mon.zip"
  end=$EPOCHREALTIME
  7zz t -bso0 -bsp0 "$work/Big_Mon.zip" && readers=$((readers + 1))
  unzip -tqq "$work/Big_Mon.zip" && readers=$((readers + 1))
  $python -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.infolist()[0].file_size == int(sys.argv[2]) and z.testzip() is None' \
    "$work/Big_Mon.zip" $((4 * gib + 512 * mib)) && readers=$((readers + 1))
  row "8 Own archiver, sparse 4.5 GiB: ZIP64" \
    "$(calc "$end - $start" 1) s, $(stat -c %s "$work/Big_Mon.zip") B" \
    "7zz t, unzip -t, Python zipfile" "$readers of 3 read it" "all 3 read it" \
    "$([ "$readers" -eq 3 ] && echo met || echo MISSED)" "1"
  rm -f "$work"/Big*
}

for number in "${selected[@]}"; do "bench_row_$number"; done

# ---------------------------------------------------------------------------
# The table

echo
echo "Machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)," \
  "$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo) RAM, kernel $(uname -r)," \
  "build/ on $(df -T "$build" | awk 'NR == 2 {print $2}')"
{
  printf 'Figure\tProgram\tComparison (same run)\tRatio\tTarget\tVerdict\tRuns (median)\n'
  printf '%s\n' "${rows[@]}"
} | column -t -s $'\t'

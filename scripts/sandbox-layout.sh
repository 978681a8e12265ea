# Shell functions for laying out a sandbox drive root, sourced by
# scripts/demo.sh and bench/run.sh.

# lay_out_sandbox <root> <program> <stand-ins folder>: D: with the settings
# folder, E:\Share, the program in its own folder, the sqlcmd and powershell
# stand-ins and the real curl on the tools folder (the run's PATH), and the
# WinRAR stand-in where WinRAR is installed.
lay_out_sandbox() {
  local root=$1 program=$2 standins=$3
  mkdir -p "$root/d/korvalendium" "$root/e/Share" "$root/program" "$root/tools" \
    "$root/c/Program Files/WinRAR"
  cp "$program" "$root/program/backup"
  cp "$standins/sqlcmd" "$standins/powershell" "$root/tools/"
  cp "$standins/WinRAR.exe" "$root/c/Program Files/WinRAR/WinRAR.exe"
  ln -s "$(command -v curl)" "$root/tools/curl"
}

# make_localhost_certificate <folder>: localhost.key and localhost.pem, a
# self-signed certificate for localhost and 127.0.0.1.
make_localhost_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
    -keyout "$1/localhost.key" -out "$1/localhost.pem" 2>/dev/null
}

#!/usr/bin/env bash
# The .deb under a real, booted systemd, taken through what an administrator does: a minimal
# Debian 12 (debootstrap, with dbus and systemd-sysv) booted by systemd-nspawn on a private
# network; install, the README's set-up, start, requests, a TLS port, several restarts, stop, kill -9, a
# wrong password, remove, purge and re-install, each step's outcome checked; then piuparts
# (install and purge in a clean tree, nothing left behind).
#   bash tests/packaging/booted-service.sh [the .deb]    (without one: scripts/package.sh builds it)
# Needs root (re-runs itself with sudo). The bare tree is cached in $TYRMO_NSPAWN_CACHE
# (default /var/cache/tyrmo-nspawn) together with the downloaded dependencies; each run boots
# a copy of it and removes the copy and the container again, also on failure.
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then exec sudo bash "$(realpath "$0")" "$@"; fi
deb=${1:+$(realpath "$1")}
cd "$(dirname "$0")/../.."
started=$SECONDS

if [[ -z "$deb" ]]; then
  bash scripts/package.sh >/dev/null
  deb=$(realpath build/tyrmo-kontrol_*.deb)
fi

cache=${TYRMO_NSPAWN_CACHE:-/var/cache/tyrmo-nspawn}
# The mirror this machine uses (the first Debian archive among its sources), else the default.
mirror=${TYRMO_DEBIAN_MIRROR:-$(grep -rhoE '^(URIs:|deb)[[:space:]]+https?://[^[:space:]]+/debian/?([[:space:]]|$)' \
           /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null | awk '{print $2}' | head -n1 || true)}
mirror=${mirror:-http://deb.debian.org/debian}

fail() { echo "booted-service: FAIL: $*" >&2; exit 1; }
step() { echo "== $* ($((SECONDS - started)) s)"; }

# --- the bare tree, made once per machine
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
base=$cache/bookworm
if [[ ! -e "$base/.complete" ]]; then
  step "debootstrap a minimal bookworm from $mirror into $base"
  rm -rf "$base" "$base.new"
  debootstrap --variant=minbase --include=dbus,systemd-sysv bookworm "$base.new" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || { tail -n 20 "$cache/debootstrap.log"; fail "debootstrap"; }
  echo tyrmo-test >"$base.new/etc/hostname"
  printf '127.0.0.1 localhost\n127.0.1.1 tyrmo-test\n' >"$base.new/etc/hosts"
  rm -f "$base.new"/var/cache/apt/archives/*.deb
  touch "$base.new/.complete"
  mv "$base.new" "$base"
fi
mkdir -p "$cache/archives"

# --- this run's copy, its dependencies downloaded while the network is still there
work=$(mktemp -d /var/tmp/tyrmo-nspawn.XXXXXX)
root=$work/root
nspawn_pid=""
leader=""
cleanup() {
  if [[ -n "$nspawn_pid" ]] && kill -0 "$nspawn_pid" 2>/dev/null; then
    # The container is thrown away: its processes are killed rather than stopped one by one.
    if [[ -n "$leader" ]]; then
      timeout 20 nsenter -t "$leader" -a systemctl poweroff --force >/dev/null 2>&1 || true
    fi
    for _ in $(seq 1 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$nspawn_pid" 2>/dev/null; then
      [[ -n "$leader" ]] && kill -KILL "$leader" 2>/dev/null     # ends its PID namespace
      kill -TERM "$nspawn_pid" 2>/dev/null || true
    fi
    wait "$nspawn_pid" 2>/dev/null || true
    echo "   container stopped ($((SECONDS - started)) s)"; tail -n 6 "$work/boot.log"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
step "copy the tree, download the package's dependencies"
cp -a "$base" "$root"
flock -u 9
cp "$deb" "$root/root/"
# dpkg's fsync per file is most of an install's time, and this tree is thrown away.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/tyrmo-test-unsafe-io"
pkgfile=/root/$(basename "$deb")
cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
in_tree() { systemd-nspawn -q -D "$root" --register=no --keep-unit --pipe env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
in_tree sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -qq --download-only -y $pkgfile" \
  >"$work/download.log" 2>&1 || { tail -n 20 "$work/download.log"; fail "downloading the dependencies"; }
cp -n "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true

# --- boot
step "boot the tree (systemd-nspawn -b, private network)"
systemd-nspawn -D "$root" -b --register=no --keep-unit --private-network --console=passive \
  >"$work/boot.log" 2>&1 &
nspawn_pid=$!
# The container's PID 1 is nspawn's child once that has become systemd.
for _ in $(seq 1 300); do
  leader=$(pgrep -P "$nspawn_pid" | head -n1 || true)
  [[ -n "$leader" && "$(cat "/proc/$leader/comm" 2>/dev/null)" == systemd ]] && break
  leader=""
  sleep 0.1
done
[[ -n "$leader" ]] || { cat "$work/boot.log"; fail "the container did not start"; }
# A command inside the container, as root on its console would run it.
c() { nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }
# Its manager answers once it has set up its socket; --wait then waits for the boot's end.
state=""
for _ in $(seq 1 90); do
  state=$(timeout 90 nsenter -t "$leader" -a systemctl is-system-running --wait 2>/dev/null || true)
  [[ -n "$state" && "$state" != offline ]] && break
  sleep 1
done
[[ "$state" == running || "$state" == degraded ]] || { cat "$work/boot.log"; fail "boot ended as '$state'"; }
c systemctl --failed --no-legend --plain

# --- checks used below
prop() { c systemctl show -p "$1" --value tyrmo-kontrol; }
journal_tail() { c journalctl -u tyrmo-kontrol --no-pager -n 25 >&2 || true; }
expect() {   # expect WHAT EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then journal_tail; fail "$1: expected '$2', got '$3'"; fi
}
# Waits up to $2 seconds for the unit's ActiveState to become $1.
wait_state() {
  local s=""
  for _ in $(seq 1 $(($2 * 5))); do
    s=$(prop ActiveState)
    [[ "$s" == "$1" ]] && return 0
    sleep 0.2
  done
  journal_tail
  fail "the unit is '$s', not '$1', after $2 s"
}
# A validation sent to the V port must come back as the 49-field record.
validate() {
  local reply
  reply=$(c tyrmo-send 2000 "1234500678,12345,1,0,0") || { journal_tail; fail "no reply on port 2000 ($1)"; }
  # Each field ends with ';'.
  expect "fields of the V reply ($1)" 49 "$(tr -cd ';' <<<"$reply" | wc -c)"
}
# The station's error lines of the unit's last run: there must be exactly one, holding $1.
one_error_line() {
  local id lines
  id=$(prop InvocationID)
  lines=$(c journalctl --no-pager -o cat -p err "_SYSTEMD_INVOCATION_ID=$id")
  if [[ $(grep -c . <<<"$lines") -ne 1 ]] || ! grep -qF -- "$1" <<<"$lines"; then
    echo "$lines" >&2
    fail "expected one error line holding '$1'"
  fi
  echo "   $lines"
}

# --- install (the README's "Installing")
step "install the package"
c sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -qq -y $pkgfile" >"$work/install.log" 2>&1 \
  || { tail -n 20 "$work/install.log"; fail "apt-get install"; }
c getent passwd tyrmo >/dev/null || fail "no user tyrmo"
expect "/etc/tyrmo-kontrol" "750 root:tyrmo" "$(c stat -c '%a %U:%G' /etc/tyrmo-kontrol)"
expect "enabled after install" disabled "$(c systemctl is-enabled tyrmo-kontrol || true)"
expect "state after install" inactive "$(prop ActiveState)"
expect "RUNPATH" "" "$(c sh -c 'grep -l ORIGIN /usr/bin/tyrmo-* || true')"

step "no credentials: systemd refuses the start, and does not retry it"
c systemctl start tyrmo-kontrol 2>/dev/null && fail "started without credentials"
expect "exit status without credentials" 243 "$(prop ExecMainStatus)"
sleep 11
expect "restarts without credentials" 0 "$(prop NRestarts)"
expect "state without credentials" failed "$(prop ActiveState)"

step "a register made as root: one line naming the file, the cause and the fix"
c sh -c 'echo "demo/demo1234@DEMO" | install -o root -g root -m 0600 /dev/stdin /etc/tyrmo-kontrol/credentials'
c env XDG_DATA_HOME=/var/lib/tyrmo-kontrol XDG_CONFIG_HOME=/var/lib/tyrmo-kontrol/config \
  tyrmo-register init --demo >/dev/null
c systemctl start tyrmo-kontrol 2>/dev/null && fail "started on root's register"
expect "exit status on root's files" 6 "$(prop ExecMainStatus)"
one_error_line "/var/lib/tyrmo-kontrol/"
one_error_line "chown -R tyrmo:tyrmo /var/lib/tyrmo-kontrol"
# The README's repair.
c chown -R tyrmo:tyrmo /var/lib/tyrmo-kontrol

step "start it (systemctl enable --now), send requests"
c systemctl enable --now tyrmo-kontrol
expect "state after start" active "$(prop ActiveState)"
validate "first start"
expect "day file" "640 tyrmo:tyrmo" "$(c sh -c 'stat -c "%a %U:%G" /var/log/tyrmo-kontrol/*.txt')"
c test ! -e /var/lib/tyrmo-kontrol/Duraravurere || fail "an unused data folder was made"
expect "runtime folder" "750 tyrmo:tyrmo" "$(c stat -c '%a %U:%G' /run/tyrmo-kontrol)"

step "the statement monitor finds the service (tyrmo-monitor --service, as root)"
c sh -c 'tyrmo-monitor --service --json >/tmp/monitor.out 2>/tmp/monitor.err & echo $! >/tmp/monitor.pid'
for _ in $(seq 1 50); do c test -S /run/tyrmo-kontrol/monitor.sock && break; sleep 0.1; done
sleep 1.5      # the station looks for a listening tool once a second
validate "with the monitor"
for _ in $(seq 1 50); do c grep -q '"procedure"' /tmp/monitor.out && break; sleep 0.1; done
c grep -q '"procedure"' /tmp/monitor.out || { c cat /tmp/monitor.err >&2; fail "the monitor saw no statement"; }
c sh -c 'kill "$(cat /tmp/monitor.pid)"'

step "TLS on the O port (the README's example): a request through it, renewal by reload"
# openssl runs here (the minimal tree has none); the files land in the container's /etc.
tls=$root/etc/tyrmo-kontrol/tls
(cd "$tls"
 ossl() { openssl "$@" >/dev/null 2>&1 || fail "openssl $1"; }
 ossl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout line-ca.key -out line-ca.crt -days 2 -subj "/CN=line CA"
 for n in station line-1; do
   ossl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $n.key -out $n.csr -subj "/CN=$n"
   echo "subjectAltName=IP:127.0.0.1,DNS:localhost" >$n.ext
   ossl x509 -req -in $n.csr -CA line-ca.crt -CAkey line-ca.key -CAcreateserial -out $n.crt -days 2 -extfile $n.ext
 done
 mkdir -p "$root/root/line" && mv line-1.crt line-1.key "$root/root/line/" && rm -f ./*.csr ./*.ext ./*.srl line-ca.key)
c chown root:tyrmo /etc/tyrmo-kontrol/tls/station.key /etc/tyrmo-kontrol/tls/station.crt /etc/tyrmo-kontrol/tls/line-ca.crt
c chmod 0640 /etc/tyrmo-kontrol/tls/station.key
expect "/etc/tyrmo-kontrol/tls" "750 root:tyrmo" "$(c stat -c '%a %U:%G' /etc/tyrmo-kontrol/tls)"
# The README's settings, added to the file the service wrote (its owner and mode kept).
python3 - "$root/var/lib/tyrmo-kontrol/config/Pelk/Duraravurere.json" <<'PY'
import json, sys
with open(sys.argv[1], "r+") as f:
    s = json.load(f)
    s.update({"ServerOportTls": 1, "ServerTlsCertificate": "/etc/tyrmo-kontrol/tls/station.crt",
              "ServerTlsKey": "/etc/tyrmo-kontrol/tls/station.key", "ServerTlsClientCA": "/etc/tyrmo-kontrol/tls/line-ca.crt"})
    f.seek(0); f.truncate(); json.dump(s, f)
PY
c systemctl restart tyrmo-kontrol || { journal_tail; fail "restart with a TLS port"; }
send_tls() {
  c tyrmo-send --kind O --tls --cert /root/line/line-1.crt --key /root/line/line-1.key --ca /etc/tyrmo-kontrol/tls/line-ca.crt \
    2001 "2345600101,23456,90001"
}
reply=$(send_tls) || { journal_tail; fail "no reply on the TLS port 2001"; }
expect "fields of the O reply over TLS" 7 "$(tr -cd ';' <<<"$reply" | wc -c)"
c tyrmo-send --timeout 3000 2001 "2345600101,23456,90001" >/dev/null 2>&1 && fail "a plain request answered on the TLS port"
validate "beside a TLS port"
c systemctl reload tyrmo-kontrol || { journal_tail; fail "reload"; }
for _ in $(seq 1 25); do
  c journalctl -u tyrmo-kontrol --no-pager -o cat | grep -q "read again" && break; sleep 0.2
done
c journalctl -u tyrmo-kontrol --no-pager -o cat | grep -q "TLS certificate, key and client CA read again" \
  || { journal_tail; fail "no renewal line after reload"; }
expect "state after reload" active "$(prop ActiveState)"
send_tls >/dev/null || { journal_tail; fail "no reply on the TLS port after reload"; }

step "restart it eight times"
for i in $(seq 1 8); do
  c systemctl restart tyrmo-kontrol || { journal_tail; fail "restart $i refused"; }
  expect "state after restart $i" active "$(prop ActiveState)"
  validate "restart $i"
done
expect "result after the restarts" success "$(prop Result)"

step "stop: drains and exits 0"
c systemctl stop tyrmo-kontrol
expect "state after stop" inactive "$(prop ActiveState)"
expect "exit status after stop" 0 "$(prop ExecMainStatus)"
expect "result after stop" success "$(prop Result)"

step "kill -9: systemd starts it again after 10 s"
c systemctl start tyrmo-kontrol
pid=$(prop MainPID)
c sh -c "kill -9 $pid"
wait_state activating 5
wait_state active 20
[[ "$(prop MainPID)" != "$pid" ]] || fail "the same process after kill -9"
expect "restarts after kill -9" 1 "$(prop NRestarts)"
validate "after kill -9"

step "wrong password: one line, no retry; after the fix 'systemctl start' starts it"
c sh -c 'echo "demo/forkert99@DEMO" | install -o root -g root -m 0600 /dev/stdin /etc/tyrmo-kontrol/credentials'
c systemctl restart tyrmo-kontrol 2>/dev/null && fail "started with a wrong password"
expect "exit status on a wrong password" 4 "$(prop ExecMainStatus)"
one_error_line "ORA-01017"
restarts=$(prop NRestarts)
sleep 12
expect "state 12 s after a denied logon" failed "$(prop ActiveState)"
expect "restarts after a denied logon" "$restarts" "$(prop NRestarts)"
c sh -c 'echo "demo/demo1234@DEMO" | install -o root -g root -m 0600 /dev/stdin /etc/tyrmo-kontrol/credentials'
c systemctl start tyrmo-kontrol || { journal_tail; fail "start after fixing the password"; }
validate "after fixing the password"

step "remove: the service stops, configuration and records stay"
c sh -c 'DEBIAN_FRONTEND=noninteractive apt-get remove -qq -y tyrmo-kontrol' >/dev/null
c sh -c 'for p in /proc/[0-9]*; do [ "$(cat "$p/comm" 2>/dev/null)" = tyrmo-kontrol ] && exit 1; done; exit 0' \
  || fail "tyrmo-kontrol still runs after remove"
c test -e /etc/tyrmo-kontrol/credentials || fail "remove deleted the credentials"
c sh -c 'ls /var/log/tyrmo-kontrol/*.txt' >/dev/null || fail "remove deleted the day files"

step "purge: secrets, state and the unit's links go; the day files stay"
c sh -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -qq -y tyrmo-kontrol' >/dev/null
for gone in /etc/tyrmo-kontrol /var/lib/tyrmo-kontrol /run/tyrmo-kontrol \
            /etc/systemd/system/multi-user.target.wants/tyrmo-kontrol.service /etc/systemd/system/tyrmo-kontrol.service; do
  c test ! -e "$gone" -a ! -L "$gone" || fail "$gone is left after purge"
done
c sh -c 'ls /var/log/tyrmo-kontrol/*.txt' >/dev/null || fail "purge deleted the day files"

step "re-install: not enabled, not started"
c sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -qq -y $pkgfile" >/dev/null
expect "enabled after re-install" disabled "$(c systemctl is-enabled tyrmo-kontrol || true)"
expect "state after re-install" inactive "$(prop ActiveState)"

step "the README's demo set-up, from root's home as an administrator types it"
c sh -c 'cd /root && runuser -u tyrmo -- env XDG_DATA_HOME=/var/lib/tyrmo-kontrol XDG_CONFIG_HOME=/var/lib/tyrmo-kontrol/config tyrmo-register init --demo' >/dev/null
c sh -c "echo 'demo/demo1234@DEMO' | install -o root -g root -m 0600 /dev/stdin /etc/tyrmo-kontrol/credentials"
c systemctl enable --now tyrmo-kontrol 2>/dev/null || { journal_tail; fail "start after the README's set-up"; }
validate "after the README's set-up"

# Installation and purge in a clean tree, by Debian's own checker, from the same bare tree.
step "power the container off, remove its tree"
cleanup
nspawn_pid=""
step "piuparts (install, purge, files left behind)"
mkdir -p "$work"
piuparts -e "$base" -d bookworm -m "$mirror" --keep-sources-list "$deb" >"$work/piuparts.log" 2>&1 \
  || { grep -E 'FAIL|ERROR' "$work/piuparts.log" | head -n 20; tail -n 30 "$work/piuparts.log"; fail "piuparts"; }
grep -E 'INFO: PASS' "$work/piuparts.log"

step "booted-service: all checks passed"

#!/usr/bin/env bash
# Builds the .deb (scripts/package.sh: lintian errors fail it), unpacks it into a temporary
# folder and checks what an installation would get: the programs run from there, the unit
# passes systemd-analyze verify without a single complaint, the desktop entry validates,
# the control data names the dependencies, conffiles and the service user.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/package.sh
deb=$(ls build/tyrmo-kontrol_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "check-package: FAIL: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$root/pkg"
dpkg-deb -e "$deb" "$root/control"
pkg=$root/pkg
echo "== contents"
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | grep -v '/$'

echo "== programs run from the unpacked package"
# Their settings and program folder inside the temporary folder: nothing written elsewhere.
run() {
  env HOME="$root/home" XDG_CONFIG_HOME="$root/home/config" XDG_DATA_HOME="$root/home/data" \
      TYRMO_PROGRAM_DIR="$root/home" QT_QPA_PLATFORM=offscreen "$@"
}
version=$(run "$pkg/usr/bin/tyrmo-kontrol" --version)
echo "$version"
expected=$(dpkg-deb -f "$deb" Version)
[[ "$version" == "Tyrmo-kontrol $expected" ]] || fail "tyrmo-kontrol --version said '$version'"
run "$pkg/usr/bin/tyrmo-register" --help | grep -q '^Usage: .*tyrmo-register' || fail "tyrmo-register --help"
run "$pkg/usr/bin/tyrmo-send" --help | grep -q '^Usage: .*tyrmo-send' || fail "tyrmo-send --help"
run "$pkg/usr/bin/tyrmo-monitor" --help | grep -q '^Usage: .*tyrmo-monitor' || fail "tyrmo-monitor --help"

echo "== no run path: the programs take the system's libraries only"
for prog in tyrmo-kontrol tyrmo-register tyrmo-send tyrmo-monitor; do
  ! readelf -d "$pkg/usr/bin/$prog" | grep -Eq '\((RPATH|RUNPATH)\)' || fail "$prog carries a run path"
done

echo "== control data"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for d in libqt6core6 libqt6widgets6 libqt6sql6-sqlite adduser; do
  grep -qw "$d" <<<"$depends" || fail "Depends lacks $d"
done
if grep -q '^#define TYRMO_HAVE_SYSTEMD\|TYRMO_HAVE_SYSTEMD=1' build/build.ninja 2>/dev/null; then
  grep -qw libsystemd0 <<<"$depends" || fail "Depends lacks libsystemd0"
fi
for s in postinst prerm postrm; do sh -n "$root/control/$s" || fail "$s does not parse"; done
grep -qx '/etc/default/tyrmo-kontrol' "$root/control/conffiles" || fail "conffiles"
grep -q 'adduser --system' "$root/control/postinst" || fail "postinst creates no user"
! grep -q 'deluser' "$root/control/postrm" "$root/control/prerm" || fail "the user must survive removal"
grep -q 'deb-systemd-helper purge tyrmo-kontrol.service' "$root/control/postrm" || fail "purge leaves the unit's links"
for f in usr/share/man/man1/tyrmo-kontrol.1.gz usr/share/man/man1/tyrmo-register.1.gz \
         usr/share/man/man1/tyrmo-send.1.gz usr/share/man/man1/tyrmo-monitor.1.gz usr/share/icons/hicolor/scalable/apps/tyrmo-kontrol.svg \
         usr/share/icons/hicolor/48x48/apps/tyrmo-kontrol.png usr/share/doc/tyrmo-kontrol/access.conf.example \
         usr/share/doc/tyrmo-kontrol/copyright lib/systemd/system/tyrmo-kontrol.service; do
  [[ -s "$pkg/$f" ]] || fail "missing $f"
done

echo "== desktop entry"
desktop-file-validate "$pkg/usr/share/applications/tyrmo-kontrol.desktop" || fail "desktop-file-validate"
grep -q '^Name\[da\]=' "$pkg/usr/share/applications/tyrmo-kontrol.desktop" || fail "no Danish name"

echo "== systemd unit"
# verify wants ExecStart's program and the Documentation= page on this machine: a copy of
# the unit points at the unpacked program, MANPATH at the unpacked pages. verify exits 0 on
# unknown keys and bad values, so any line it prints fails the check too.
mkdir -p "$root/unit"
sed "s#^ExecStart=/usr/bin/#ExecStart=$pkg/usr/bin/#" "$pkg/lib/systemd/system/tyrmo-kontrol.service" \
  >"$root/unit/tyrmo-kontrol.service"
if ! out=$(MANPATH="$pkg/usr/share/man" SYSTEMD_LOG_COLOR=0 systemd-analyze verify "$root/unit/tyrmo-kontrol.service" 2>&1) \
   || [[ -n "$out" ]]; then
  echo "$out" >&2
  fail "systemd-analyze verify"
fi
grep -q '^Type=notify' "$pkg/lib/systemd/system/tyrmo-kontrol.service" || fail "Type=notify"
echo "check-package: all checks passed ($deb)"

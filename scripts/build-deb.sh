#!/usr/bin/env bash
# Builds a Debian package of Kvelto from its install tree, then has lintian
# check it: build-deb/kvelto_VERSION_ARCH.deb. The program is built as a
# release with Debian's hardening flags, installed below /usr into a staging
# folder, and given what a package carries beside its files: the manual
# compressed, the copyright in Debian's form, a changelog, the logrotate rule
# as a configuration file, and scripts that make the service's user, let
# systemd see the unit and restart a running service on an upgrade. Needs
# dpkg-dev (and lintian for the check).
#   scripts/build-deb.sh [--no-lintian]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-deb"
check=true
case "${1:-}" in
  "") ;;
  --no-lintian) check=false ;;
  *) echo "usage: $0 [--no-lintian]" >&2; exit 2 ;;
esac
for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags; do
  command -v "$tool" >/dev/null || { echo "build-deb: $tool is missing (apt-get install dpkg-dev)" >&2; exit 2; }
done

version="$(sed -n 's/^project(kvelto VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
arch="$(dpkg --print-architecture)"
stage="$out/root"
rm -rf "$stage"
mkdir -p "$out"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DKVELTO_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DKVELTO_SYSTEMD_UNIT_DIR=/lib/systemd/system \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$out/build" --target kvelto --parallel "$(nproc)"
DESTDIR="$stage" cmake --install "$out/build" >/dev/null

doc="$stage/usr/share/doc/kvelto"
gzip -9n "$stage/usr/share/man/man1/kvelto.1"
rm "$doc/LICENSE" # the copyright file below carries it
{
  cat <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kvelto
Source: https://kvelto.invalid/

Files: *
Copyright: 2026 The Kvelto developers
License: Expat

License: Expat
COPYRIGHT
  sed -n '/^Permission is hereby granted/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
date="$(git -C "$root" log -1 --format=%aD 2>/dev/null || date -R)"
cat <<CHANGELOG | gzip -9n >"$doc/changelog.gz"
kvelto ($version) unstable; urgency=medium

  * Built from the repository by scripts/build-deb.sh.

 -- The Kvelto developers <kvelto@kvelto.invalid>  $date
CHANGELOG

# The libraries the program links, as Debian's packages name them.
shlibs="$out/shlibs"
rm -rf "$shlibs" && mkdir -p "$shlibs/debian"
printf 'Source: kvelto\n\nPackage: kvelto\nArchitecture: any\n' >"$shlibs/debian/control"
depends="$(cd "$shlibs" && dpkg-shlibdeps -O -e"$stage/usr/bin/kvelto" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"

mkdir -p "$stage/DEBIAN"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: kvelto
Version: $version
Architecture: $arch
Maintainer: The Kvelto developers <kvelto@kvelto.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Recommends: systemd, logrotate
Section: misc
Priority: optional
Description: alarm controller for a home or small office on the parallel port
 Kvelto watches eight sensor loops wired to the data lines of a PC's
 parallel port, drives a siren and two lamps on its control lines, keeps an
 event log, and tells up to five telephone numbers of arming, disarming and
 alarms by SMS through an HTTP gateway. It runs in a window (Russian user
 interface) or as a systemd service, and can be reached from Home Assistant
 over MQTT and from a browser through its own web panel.
CONTROL
echo /etc/logrotate.d/kvelto >"$stage/DEBIAN/conffiles"
(cd "$stage" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
cat >"$stage/DEBIAN/postinst" <<'POSTINST'
#!/bin/sh
set -e
if [ "$1" = "configure" ] && command -v systemd-sysusers >/dev/null; then
	systemd-sysusers kvelto.conf || true
fi
if [ -d /run/systemd/system ]; then
	systemctl --system daemon-reload >/dev/null || true
	# An upgrade (configure after an earlier version) moves a running
	# service to the new program, which takes its guard up again from
	# Kvelto.state; a service not running is left so. The old program ran
	# on meanwhile (prerm stops it only on remove), so an upgrade undone
	# leaves it running as it was.
	if [ "$1" = "configure" ] && [ -n "$2" ]; then
		deb-systemd-invoke try-restart kvelto.service >/dev/null || true
	fi
fi
POSTINST
cat >"$stage/DEBIAN/prerm" <<'PRERM'
#!/bin/sh
set -e
if [ -d /run/systemd/system ] && [ "$1" = "remove" ]; then
	deb-systemd-invoke stop kvelto.service >/dev/null || true
fi
PRERM
cat >"$stage/DEBIAN/postrm" <<'POSTRM'
#!/bin/sh
set -e
if [ -d /run/systemd/system ]; then
	systemctl --system daemon-reload >/dev/null || true
fi
POSTRM
chmod 0755 "$stage/DEBIAN/postinst" "$stage/DEBIAN/prerm" "$stage/DEBIAN/postrm"

deb="$out/kvelto_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb ($(du -k "$deb" | cut -f1) KiB; kvelto $(du -k "$stage/usr/bin/kvelto" | cut -f1) KiB)"
if $check; then
  command -v lintian >/dev/null || { echo "build-deb: lintian is missing (apt-get install lintian)" >&2; exit 2; }
  lintian --info --display-info --pedantic "$deb" || true
fi

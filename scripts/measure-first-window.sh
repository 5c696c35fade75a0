#!/usr/bin/env bash
# How long scripts/run.sh takes on a fresh Debian 12 machine until Kvelto's
# window is on the screen. The fresh machine is a minimal Debian 12 made by
# debootstrap in FOLDER (made once, then copied afresh for every run), with
# the repository's committed files put in as a fresh clone has them; an X
# server on this machine (Xvfb) stands for the desktop, so not even the X
# client libraries are there beforehand. run.sh then runs in it as root,
# pinned to the given processor cores, every package downloaded from the
# Debian mirror this machine's apt uses, and the clock stops when the
# window "Ольтрен" is mapped. Prints each step's time and the bytes
# downloaded; leaves a screenshot of the screen as FOLDER/first-window.png
# when ImageMagick is there.
#   sudo scripts/measure-first-window.sh [--cores LIST] [FOLDER]   (default cores 0,1; FOLDER build-fresh)
# Needs root, debootstrap, Xvfb and xwininfo (x11-utils).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cores=0,1
while (($#)); do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    -*) echo "usage: $0 [--cores LIST] [FOLDER]" >&2; exit 2 ;;
    *) break ;;
  esac
done
folder="$(realpath -m "${1:-$root/build-fresh}")"
if [ "$(id -u)" -ne 0 ]; then echo "measure-first-window: needs root (debootstrap, chroot)" >&2; exit 2; fi
for tool in debootstrap Xvfb xwininfo; do
  command -v "$tool" >/dev/null || { echo "measure-first-window: $tool is missing" >&2; exit 2; }
done
mirror="${MIRROR:-$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' | awk '$1 == "bookworm" { print $2; exit }')}"
[ -n "$mirror" ] || { echo "measure-first-window: no Debian 12 mirror in this machine's apt sources; set MIRROR" >&2; exit 2; }

pristine="$folder/pristine"
machine="$folder/machine"
mkdir -p "$folder"
if [ ! -x "$pristine/usr/bin/apt-get" ]; then
  echo "making a minimal Debian 12 in $pristine (once)"
  rm -rf "$pristine"
  debootstrap --variant=minbase bookworm "$pristine" "$mirror" >"$folder/debootstrap.log" 2>&1
  # The updates and security archives a fresh installation has too.
  base="${mirror%/}"
  cat >"$pristine/etc/apt/sources.list" <<SOURCES
deb $base bookworm main
deb $base bookworm-updates main
deb ${base}-security bookworm-security main
SOURCES
  rm -f "$pristine"/var/cache/apt/archives/*.deb
fi

mounted=()
xserver=""
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

rm -rf "$machine"
cp -a "$pristine" "$machine"
mkdir -p "$machine/root/kvelto"
git -C "$root" archive --format=tar HEAD | tar -x -C "$machine/root/kvelto"
cp /etc/resolv.conf "$machine/etc/resolv.conf"
for spot in proc sys dev dev/pts tmp/.X11-unix; do
  mkdir -p "$machine/$spot"
done
mount -t proc proc "$machine/proc" && mounted+=("$machine/proc")
mount --rbind /sys "$machine/sys" && mounted+=("$machine/sys")
mount --bind /dev "$machine/dev" && mounted+=("$machine/dev")
mount --bind /dev/pts "$machine/dev/pts" && mounted+=("$machine/dev/pts")
mount --bind /tmp/.X11-unix "$machine/tmp/.X11-unix" 2>/dev/null || { mkdir -p /tmp/.X11-unix && mount --bind /tmp/.X11-unix "$machine/tmp/.X11-unix"; }
mounted+=("$machine/tmp/.X11-unix")

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >"$folder/xvfb.log" 2>&1 &
xserver=$!
for _ in $(seq 50); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.1; done

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), cores $cores of $(nproc) ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), commit $(git -C "$root" rev-parse --short HEAD)"
start=$(date +%s%N)
# Seconds since the start, to a tenth.
elapsed() { local ms=$((($(date +%s%N) - start) / 1000000)); echo "$((ms / 1000)).$((ms % 1000 / 100))"; }
log="$folder/run.log"
: >"$log"
taskset -c "$cores" chroot "$machine" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DISPLAY="$display" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash /root/kvelto/scripts/run.sh >"$log" 2>&1 &
program=$!

declare -A marks=()
window=""
while kill -0 "$program" 2>/dev/null; do
  while read -r line; do
    case "$line" in
      "run.sh: "*) [ -z "${marks[$line]:-}" ] && marks[$line]=$(elapsed) && printf '%7s s  %s\n' "${marks[$line]}" "${line#run.sh: }" ;;
    esac
  done <"$log"
  if xwininfo -display "$display" -root -tree 2>/dev/null | grep -q '"Ольтрен"'; then
    window=$(elapsed)
    break
  fi
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "measure-first-window: run.sh ended before the window appeared; see $log" >&2
  tail -20 "$log" >&2
  exit 1
fi
printf '%7s s  the window "Ольтрен" is on the screen\n' "$window"
downloaded=$(du -cb "$machine"/var/cache/apt/archives/*.deb 2>/dev/null | tail -1 | cut -f1)
packages=$(ls "$machine"/var/cache/apt/archives/*.deb 2>/dev/null | wc -l)
echo "downloaded: $packages packages, $((downloaded / 1024 / 1024)) MiB"
sleep 2 # the wiring board and the first ticks, for the screenshot
if command -v import >/dev/null && import -version >/dev/null 2>&1; then
  import -display "$display" -window root "$folder/first-window.png" && echo "screenshot: $folder/first-window.png"
fi

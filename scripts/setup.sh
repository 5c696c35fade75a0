#!/usr/bin/env bash
# Installs, from Debian's packages, whatever Kvelto needs: with --run only
# what the program needs to build and run; without, everything its tests
# need too. Quiet and quick when everything is already there.
set -euo pipefail
case "${1:-}" in
  --run) tests=false ;;
  "") tests=true ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

# To build and run the program: the compiler and CMake, Qt, libcurl,
# libmosquitto and libsystemd (their libraries come with them), GLib's
# headers (the tick's timer is a source of the GLib loop Qt runs on), the
# system's CA certificates for an https gateway, and a font for a machine
# with none.
PACKAGES=(
  cmake make g++ pkg-config
  qt6-base-dev qt6-httpserver-dev qt6-websockets-dev libcurl4-openssl-dev libmosquitto-dev libsystemd-dev
  libglib2.0-dev
  ca-certificates fonts-dejavu-core
)
# To test it: GoogleTest, Google Benchmark and RapidCheck, the Windows
# cross-compiler, clang for the fuzzers and the linters, a headless X server,
# the brokers (mosquitto, and RabbitMQ for its MQTT plugin; the tests start
# their own), openssl for test certificates, systemd-analyze for the unit,
# logrotate for the log's rotation; and for the web panel's browser tests
# Debian's chromium with Node.js to drive it, the machine's own Node.js when
# there is one (npm comes with it).
if $tests; then
  PACKAGES+=(
    libgtest-dev libgmock-dev libbenchmark-dev librapidcheck-dev
    g++-mingw-w64-x86-64
    clang libclang-rt-14-dev
    clang-format clang-tidy
    xvfb xauth
    mosquitto mosquitto-clients rabbitmq-server openssl systemd logrotate
    chromium
  )
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    PACKAGES+=(nodejs npm)
  fi
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser tests' client, playwright-core, exactly as its lock file names
# it; it drives Debian's chromium and downloads no browser of its own.
browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web/browser"
if $tests && { [ ! -f "$browser_tests/node_modules/.package-lock.json" ] \
  || [ "$browser_tests/package-lock.json" -nt "$browser_tests/node_modules/.package-lock.json" ]; }; then
  (cd "$browser_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
fi

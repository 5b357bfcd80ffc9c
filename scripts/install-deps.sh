#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing. Safe to run again.
set -euo pipefail

packages=(cmake ninja-build g++ g++-mingw-w64-i686 wine wine32:i386 libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev libstb-dev zlib1g-dev libz-mingw-w64-dev clang-14 libclang-rt-14-dev llvm-14 unzip nodejs chromium fonts-dejavu-core)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The keyboard page's lint and browser tests: the npm packages pinned by package-lock.json, no browser
# download (puppeteer-core drives Debian's chromium). Again only when the lock file changed.
npm_packages() {
  cd "$(dirname "$0")/.."
  if ! cmp -s package-lock.json node_modules/.installed-lock.json; then
    npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
    cp package-lock.json node_modules/.installed-lock.json
  fi
}

if [ ${#missing[@]} -eq 0 ]; then npm_packages; exit 0; fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
for p in "${missing[@]}"; do
  if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
done
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
npm_packages

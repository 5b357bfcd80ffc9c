#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing. Safe to run again.
set -euo pipefail

packages=(cmake ninja-build g++ g++-mingw-w64-i686 wine wine32:i386 libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev libstb-dev clang-14 libclang-rt-14-dev llvm-14 unzip nodejs chromium fonts-dejavu-core)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's nodejs comes without npm, which is Debian's package npm. A newer node from elsewhere brings
# its own npm (and takes the place of Debian's packages), so npm is added only where none is there.
command -v npm >/dev/null 2>&1 || missing+=(npm)
# The keyboard page's lint and browser tests: the npm packages pinned by package-lock.json, no browser
# download (puppeteer-core drives Debian's chromium). Again only when the lock file changed.
npm_packages() {
  cd "$(dirname "$0")/.."
  # The pinned packages (package-lock.json) all take Debian 12's node 18 as well as newer ones.
  if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)'; then
    echo "install-deps: node $(node --version) is too old: the page's tools need node 18 or newer" >&2
    exit 1
  fi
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

#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ g++-mingw-w64-i686 wine wine32:i386 libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev libstb-dev zlib1g-dev libz-mingw-w64-dev libexpat1-dev dpkg-dev librsvg2-bin clang-14 libclang-rt-14-dev llvm-14 unzip nodejs chromium fonts-dejavu-core)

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

# The XML parser's source for the Windows build: Debian's source package of the native libexpat1-dev,
# the same version, unpacked into deb-src/expat (git-ignored). apt fetches it through a sources list of
# its own, the machine's own deb entries turned into deb-src ones, and checks the archive's signatures;
# the machine's apt setup is left as it is.
expat_source() {
  cd "$root"
  local version
  version=$(dpkg-query -W -f='${Version}' libexpat1-dev)
  if [ -f deb-src/expat/expat/lib/xmlparse.c ] && [ "$(cat deb-src/expat.version 2>/dev/null)" = "$version" ]; then return; fi
  local work
  work=$(mktemp -d)
  mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/source"
  : > "$work/sources.list"
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$file" >> "$work/sources.list"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" > "$work/parts/$(basename "$file")"
  done
  local apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
  echo "fetching Debian's expat source ($version) for the Windows build"
  "${apt[@]}" update >/dev/null
  (cd "$work/source" && { "${apt[@]}" source --download-only "expat=$version" >/dev/null ||
                          "${apt[@]}" source --download-only expat >/dev/null; } &&
   dpkg-source --no-check -x ./*.dsc unpacked >/dev/null)
  rm -rf deb-src/expat
  mkdir -p deb-src
  mv "$work/source/unpacked" deb-src/expat
  local unpacked
  unpacked=$(dpkg-parsechangelog -l deb-src/expat/debian/changelog -S Version)
  [ "$unpacked" = "$version" ] || echo "warning: the archive no longer has expat $version; deb-src/expat is $unpacked"
  echo "$version" > deb-src/expat.version
  rm -rf "$work"
}

if [ ${#missing[@]} -eq 0 ]; then npm_packages; expat_source; exit 0; fi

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
expat_source

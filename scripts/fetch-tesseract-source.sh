#!/usr/bin/env bash
# Fetches Debian's own source package of the installed Tesseract (the exact version of
# libtesseract-dev) into third_party/tesseract, outside git. The vision library compiles
# against its internal headers (src/**) and links Debian's libtesseract.so.5; nothing of it
# is built. Enables the Debian source entries first when apt has none (needs root or sudo).
# Quick and silent when the source of that version is already there.
#
# Usage: fetch-tesseract-source.sh [destination folder]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$top/third_party/tesseract}

version=$(dpkg-query -W -f='${Version}' libtesseract-dev 2>/dev/null || true)
if [[ -z "$version" ]]; then
  echo "fetch-tesseract-source: libtesseract-dev is not installed" >&2
  exit 1
fi
stamp="$dest/.debian-version"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$version" && -f "$dest/src/ccmain/tesseractclass.h" ]]; then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]] && command -v sudo >/dev/null; then SUDO="sudo"; fi
apt_opts=(-o DPkg::Lock::Timeout=900 -o APT::Get::Lock-Timeout=900)

# Source entries: apt answers showsrc only when some deb-src line covers the package.
if ! apt-cache showsrc tesseract 2>/dev/null | grep -qx "Version: $version"; then
  list=/etc/apt/sources.list.d/tovanic-debian-src.sources
  echo "fetch-tesseract-source: enabling Debian source entries ($list)"
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  printf '%s\n' \
    "Types: deb-src" \
    "URIs: http://deb.debian.org/debian" \
    "Suites: $codename $codename-updates" \
    "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
    "" \
    "Types: deb-src" \
    "URIs: http://deb.debian.org/debian-security" \
    "Suites: $codename-security" \
    "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    $SUDO tee "$list" >/dev/null
  $SUDO apt-get "${apt_opts[@]}" update -qq
fi
command -v dpkg-source >/dev/null || {
  echo "fetch-tesseract-source: dpkg-source missing (package dpkg-dev)" >&2
  exit 1
}

# Download and unpack next to the destination, then move into place in one rename.
mkdir -p "$(dirname "$dest")"
work=$(mktemp -d "$(dirname "$dest")/.tesseract-fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# As root apt would download as its sandbox user, which cannot write into this folder.
src_opts=()
if [[ $(id -u) -eq 0 ]]; then src_opts=(-o APT::Sandbox::User=root); fi
(cd "$work" && apt-get "${apt_opts[@]}" "${src_opts[@]}" source -qq --only-source "tesseract=$version" >/dev/null)
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'tesseract-*' | head -1)
if [[ -z "$unpacked" || ! -f "$unpacked/src/ccmain/tesseractclass.h" ]]; then
  echo "fetch-tesseract-source: apt-get source gave no tesseract tree" >&2
  exit 1
fi
echo "$version" >"$unpacked/.debian-version"
rm -rf "$dest"
mv "$unpacked" "$dest"
echo "fetch-tesseract-source: tesseract $version source in $dest"

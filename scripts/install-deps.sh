#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/debian-packages.txt (skips apt when all
# of them are already installed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/apt-get-waiting.sh"
mapfile -t pkgs < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/debian-packages.txt" | grep -v '^$')
missing=()
for p in "${pkgs[@]}"; do
  st=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$st" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Debian's source package of the installed Tesseract: the vision library compiles against its
# internal headers (kept outside git in third_party/).
"$here/fetch-tesseract-source.sh"

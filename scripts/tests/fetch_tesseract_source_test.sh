#!/usr/bin/env bash
# The source entries fetch-tesseract-source.sh derives from sample apt folders: one-line
# and deb822 sources on mirrors and proxies other than Debian's own host, with options,
# inline keys, other releases, disabled stanzas and existing source entries.
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/fetch-tesseract-source.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME STATUS EXPECTED_OUTPUT APT_FOLDER
expect() {
  local name=$1 status=$2 expected=$3 apt=$4 out rc=0
  out=$("$script" --print-src-entries "$apt" bookworm 2>&1) || rc=$?
  if [[ $rc -ne $status || "$out" != "$expected" ]]; then
    echo "FAIL $name: status $rc (expected $status)"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$out") || true
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# One-line format on a mirror and a proxy: options kept as fields (the architecture
# dropped), a third-party release, a cdrom and comments left out.
one=$work/one
mkdir -p "$one/sources.list.d"
cat >"$one/sources.list" <<'LIST'
# deb-src http://mirror.example.net/debian bookworm main
deb http://mirror.example.net/debian bookworm main contrib  # the main archive
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://apt-cache.lan:3142/debian-security bookworm-security main
deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb http://vendor.example.com/apt stable main
LIST
echo 'deb http://mirror.example.net/debian bookworm-updates main' >"$one/sources.list.d/updates.list"
expect one-line 0 "Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm
Components: main contrib

Types: deb-src
URIs: http://apt-cache.lan:3142/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm-updates
Components: main" "$one"

# deb822: an inline key and a comment inside the stanza, a disabled stanza, a stanza with
# its source entries already there, another release, and this script's own file ignored.
deb=$work/deb822
mkdir -p "$deb/sources.list.d"
cat >"$deb/sources.list.d/mirror.sources" <<'SOURCES'
Types: deb
# a snapshot of the archive
URIs: https://mirror.example.org/debian/
Suites: bookworm bookworm-updates
Components: main non-free-firmware
Architectures: amd64
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: https://mirror.example.org/debian-security/
Suites: bookworm-security
Components: main
Enabled: no

Types: deb deb-src
URIs: https://mirror.example.org/debian/
Suites: bookworm-backports
Components: main

Types: deb
URIs: https://mirror.example.org/debian/
Suites: trixie
Components: main
SOURCES
printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\n' \
  >"$deb/sources.list.d/tovanic-debian-src.sources"
expect deb822 0 "Types: deb-src
URIs: https://mirror.example.org/debian/
Suites: bookworm bookworm-updates
Components: main non-free-firmware
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----" "$deb"

# Every deb entry already has its source twin: nothing to add, but no failure.
twins=$work/twins
mkdir -p "$twins"
printf 'deb http://mirror.example.net/debian bookworm main\ndeb-src http://mirror.example.net/debian bookworm main\n' \
  >"$twins/sources.list"
expect twins 0 "" "$twins"

# No deb entry of the release (another release only, or no sources at all): status 1.
none=$work/none
mkdir -p "$none/sources.list.d"
echo 'deb http://mirror.example.net/debian trixie main' >"$none/sources.list"
expect other-release 1 "" "$none"
expect empty-folder 1 "" "$work/missing"

# No host is named by the script itself.
if grep -nE 'deb\.debian\.org|security\.debian\.org' "$script"; then
  echo "FAIL the script names an archive host"
  failures=$((failures + 1))
fi

exit $((failures > 0))

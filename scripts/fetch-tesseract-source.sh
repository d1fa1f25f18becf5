#!/usr/bin/env bash
# Fetches Debian's own source package of the installed Tesseract (the exact version of
# libtesseract-dev) into third_party/tesseract, outside git. The vision library compiles
# against its internal headers (src/**) and links Debian's libtesseract.so.5; nothing of it
# is built. When apt has no source entry for it, source entries are added first (needs root
# or sudo), derived from the machine's own deb entries of its release (same URIs, suites,
# components and keys), so whatever mirror or proxy the machine uses serves the source too.
# Quick and silent when the source of that version is already there.
#
# Usage: fetch-tesseract-source.sh [destination folder]
#        fetch-tesseract-source.sh --print-src-entries [apt folder [codename]]
#          prints the deb822 source entries derived from the apt sources under the folder
#          (default /etc/apt) for the codename (default this system's); status 1 when the
#          sources hold no deb entry of that release.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/apt-get-waiting.sh"

# deb-src stanzas (deb822) for the deb entries of release $2 found in $1/sources.list and
# $1/sources.list.d/*.list (one-line format) and *.sources (deb822), this script's own file
# aside. Entries whose suite is neither the codename nor codename-something, disabled
# stanzas and cdrom sources do not count; entries that already have their deb-src twin
# print nothing. Status 1 when no deb entry of the release is found.
print_src_entries() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import glob, os, re, sys

apt, codename = sys.argv[1], sys.argv[2]
entries = []  # (types, uris, suites, components, extra fields as (name, value lines))


def ours(suite):
    return suite == codename or suite.startswith(codename + '-')


def one_line(path):
    for raw in open(path, encoding='utf-8', errors='replace'):
        line = raw.split('#', 1)[0].strip()
        m = re.match(r'^(deb|deb-src)\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)$', line)
        if not m:
            continue
        kind, options, uri, suite, comps = m.groups()
        extra = []
        for option in (options or '').split():
            name, _, value = option.partition('=')
            if name in ('signed-by', 'trusted', 'check-valid-until', 'allow-insecure',
                        'allow-weak', 'allow-downgrade-to-insecure', 'by-hash', 'pdiffs'):
                extra.append(('-'.join(w.capitalize() for w in name.split('-')), [value]))
        entries.append(([kind], [uri], [suite], comps.split(), extra))


def deb822(path):
    text = open(path, encoding='utf-8', errors='replace').read()
    for stanza in re.split(r'\n\s*\n', text):
        fields, order = {}, []
        for raw in stanza.splitlines():
            if raw.startswith('#'):
                continue
            if raw[:1] in (' ', '\t') and order:
                fields[order[-1]].append(raw)
                continue
            name, sep, value = raw.partition(':')
            if not sep:
                continue
            key = name.strip().lower()
            order.append(key)
            fields[key] = [value.strip()]
        if not fields or fields.get('enabled', ['yes'])[0].lower() == 'no':
            continue
        words = lambda k: ' '.join(fields.get(k, [''])).split()
        extra = [(k.title(), v) for k, v in fields.items()
                 if k not in ('types', 'uris', 'suites', 'components', 'enabled',
                              'architectures', 'languages', 'targets')]
        entries.append((words('types'), words('uris'), words('suites'), words('components'),
                        extra))


for path in [os.path.join(apt, 'sources.list')] + sorted(glob.glob(os.path.join(apt, 'sources.list.d', '*.list'))):
    if os.path.isfile(path):
        one_line(path)
for path in sorted(glob.glob(os.path.join(apt, 'sources.list.d', '*.sources'))):
    if os.path.basename(path) != 'tovanic-debian-src.sources':
        deb822(path)

have = {(u, s) for t, us, ss, c, e in entries if 'deb-src' in t for u in us for s in ss}
found = False
out = []
for types, uris, suites, comps, extra in entries:
    if 'deb' not in types:
        continue
    uris = [u for u in uris if not u.startswith('cdrom:')]
    suites = [s for s in suites if ours(s)]
    found = found or bool(uris and suites and comps)
    pairs = [(u, s) for u in uris for s in suites if (u, s) not in have]
    if not pairs or not comps:
        continue
    for u, s in pairs:
        have.add((u, s))
    lines = ['Types: deb-src', 'URIs: ' + ' '.join(sorted({u for u, _ in pairs})),
             'Suites: ' + ' '.join(sorted({s for _, s in pairs})),
             'Components: ' + ' '.join(comps)]
    for name, value in extra:
        lines.append(name + ':' + (' ' + value[0] if value[0] else ''))
        lines.extend(value[1:])
    out.append('\n'.join(lines))
if not found:
    sys.exit(1)
if out:
    print('\n\n'.join(out))
PY
}

this_codename() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }

if [[ "${1:-}" == "--print-src-entries" ]]; then
  print_src_entries "${2:-/etc/apt}" "${3:-$(this_codename)}"
  exit
fi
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

# Source entries: apt answers showsrc only when some deb-src line covers the package.
if ! apt-cache showsrc tesseract 2>/dev/null | grep -qx "Version: $version"; then
  list=/etc/apt/sources.list.d/tovanic-debian-src.sources
  codename=$(this_codename)
  if ! entries=$(print_src_entries /etc/apt "$codename"); then
    echo "fetch-tesseract-source: apt has no source entry for tesseract $version, and no deb" \
         "entry of release '${codename:-?}' in /etc/apt/sources.list or" \
         "/etc/apt/sources.list.d to derive one from. Add a deb-src entry for the Debian" \
         "archive you install from (for example the line 'deb-src <archive URI>" \
         "${codename:-<release>} main' in /etc/apt/sources.list), run apt-get update, and" \
         "run this again." >&2
    exit 1
  fi
  if [[ -n "$entries" ]]; then
    echo "fetch-tesseract-source: adding source entries derived from the deb entries ($list)"
    printf '%s\n' "$entries" | $SUDO tee "$list" >/dev/null
  fi
  apt_get update -qq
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
(cd "$work" && apt-get "${src_opts[@]}" source -qq --only-source "tesseract=$version" >/dev/null)
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'tesseract-*' | head -1)
if [[ -z "$unpacked" || ! -f "$unpacked/src/ccmain/tesseractclass.h" ]]; then
  echo "fetch-tesseract-source: apt-get source gave no tesseract tree" >&2
  exit 1
fi
echo "$version" >"$unpacked/.debian-version"
rm -rf "$dest"
mv "$unpacked" "$dest"
echo "fetch-tesseract-source: tesseract $version source in $dest"

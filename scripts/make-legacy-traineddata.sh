#!/usr/bin/env bash
# Builds a small legacy-engine (not LSTM) English trained-data file with Tesseract's own
# training tools, from pages rendered in DejaVu Sans and DejaVu Serif: digits, Latin letters
# and common punctuation. Debian's eng.traineddata holds only an LSTM model; this one lets
# the OCR tests run the legacy classifier's passes, box re-segmentation and orientation
# detection on an engine initialised with it.
#
# The result is committed as a test fixture (tests/vision/ocr/legacy/eng_legacy.traineddata);
# run this script again only to change it. The same tools and fonts give the same bytes:
# the text comes from a fixed seed and the pages are rendered without random degradation.
#
# Steps: text2image renders each font with its .box file; `tesseract … box.train` (on the
# legacy "osd" data, only to extract features) writes the .tr features; unicharset_extractor,
# mftraining and cntraining build the character set, the shape table, the integer templates
# and the normalisation prototypes; combine_tessdata packs them.
#
# Usage: make-legacy-traineddata.sh [output file]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/tests/vision/ocr/legacy/eng_legacy.traineddata}
lang=eng_legacy
fonts_dir=/usr/share/fonts/truetype/dejavu
fonts=("DejaVu Sans" "DejaVu Serif")

for tool in text2image tesseract unicharset_extractor mftraining cntraining combine_tessdata; do
  command -v "$tool" >/dev/null || { echo "make-legacy-traineddata: $tool is missing" >&2; exit 1; }
done
tessdata=$(tesseract --list-langs 2>&1 | sed -n 's/.*"\(.*\)".*/\1/p' | head -n1)
[[ -f "$tessdata/osd.traineddata" ]] || { echo "make-legacy-traineddata: no osd data" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Training text: common English words, capitals, numbers and punctuation in a fixed order,
# then every character of the set in short groups. Words that the renderer would join into
# a ligature (ff, fi, fl) are left out: the box files would name the ligature.
/usr/bin/python3 - <<'EOF'
import random
rng = random.Random(20261216)
words = """the of and to in is was for that with as on by at from his her which are this be
or had not but were they an have it one you all their has been there would when more who we
will can out so said what up its about than into them only some could time these two may then
do any my now such like our over man me even most made after also did many before must through
back years where much your way well down should because each just those people how too little
state good very make world still own see men work long get here between both life being under
never day same another know while last might us great old year come since against go came
right used take three himself few house use during without again place around however home
small found thought went say part once general high upon school every quick brown jumps lazy
dog zero queue exact jazz quiz vex box major keyword king""".split()
words = [w for w in words if not any(l in w for l in ("ff", "fi", "fl"))]
lines = []
for _ in range(70):
    line = []
    for _ in range(8):
        w = rng.choice(words)
        r = rng.random()
        if r < 0.15:
            w = w.capitalize()
        elif r < 0.22:
            w = w.upper()
        elif r < 0.34:
            w = str(rng.randint(0, 99999))
        if rng.random() < 0.2:
            w += rng.choice(".,;:!?")
        if rng.random() < 0.06:
            w = rng.choice("(\"'") + w + rng.choice(")\"'")
        if rng.random() < 0.04:
            w = rng.choice(["-", "/", "&", "%", "$", "#", "@", "+", "="]).join([w, rng.choice(words)])
        line.append(w)
    lines.append(" ".join(line))
chars = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,;:!?'\"()-/&%$#@+="
for k in range(5):
    shifted = chars[k:] + chars[:k]
    lines.append(" ".join(shifted[i:i + 5] for i in range(0, len(shifted), 5)))
open("training_text.txt", "w").write("\n".join(lines) + "\n")
EOF

: > font_properties
trs=()
boxes=()
for font in "${fonts[@]}"; do
  name=${font// /}
  base="$lang.$name.exp0"
  text2image --text=training_text.txt --outputbase="$base" --font="$font" \
             --fonts_dir="$fonts_dir" --fontconfig_tmpdir="$work" --ptsize=12 \
             --resolution=300 --degrade_image=false --rotate_image=false \
             --strip_unrenderable_words=false >/dev/null 2>&1
  OMP_THREAD_LIMIT=1 tesseract "$base.tif" "$base" --tessdata-dir "$tessdata" -l osd --psm 6 \
            box.train >/dev/null 2>&1
  echo "$name 0 0 0 $([[ $name == *Serif* ]] && echo 1 || echo 0) 0" >> font_properties
  trs+=("$base.tr")
  boxes+=("$base.box")
done

unicharset_extractor --output_unicharset unicharset --norm_mode 1 "${boxes[@]}" >/dev/null 2>&1
mftraining -F font_properties -U unicharset -O "$lang.unicharset" "${trs[@]}" >/dev/null 2>&1
cntraining "${trs[@]}" >/dev/null 2>&1
for part in inttemp normproto pffmtable shapetable; do mv "$part" "$lang.$part"; done
combine_tessdata "$lang." >/dev/null 2>&1

mkdir -p "$(dirname "$out")"
cp "$lang.traineddata" "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"

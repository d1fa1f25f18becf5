// bench-library: tnbarcode2d
// DataMatrix reading on 150 zint symbols generated at start into a temporary folder: every
// ECC 200 size in each of the four orientations, 2 to 4 pixels per module (more where a
// symbol would stay under the 33-pixel blob minimum of the detection: 4 for 10 x 10, 5 for
// the 8-row rectangles), light impulse noise, small pages; and on 1-megapixel text pages
// (DejaVu body text and headings with one DataMatrix, typeset with PIL). ScanBar (max results
// 0, no final pass) is timed on every image, single-threaded; zxing-cpp's ReadBarcodes
// (DataMatrix only) reads the same pixels as grey in the same process and run, and dmtxread
// (dmtx-utils, one process per image, stopping after the first symbol) the PNG files when
// installed. Counters: decode rate and milliseconds per image of each reader, "ratio" = our
// time / zxing-cpp's ("dmtxread_ratio" the same against dmtxread, whose wall-clock time
// includes starting its processes and reading PNG files; below 1: faster). Our and
// zxing-cpp's times are CPU time of the thread, each the best of three passes. The sample folder is removed when the program ends, so that
// repetitions of a benchmark read the same files.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "barcode/2d/datamatrix/TnBarcodeDataMatrixReader.h"
#include "bench/barcode_bench_support.h"

#ifdef TN_BENCH_HAVE_ZXING
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#endif

namespace {

using benchsupport::ThreadSeconds;

constexpr int kPasses = 3;  // each reader's time is its best pass

// The pristine DibSource (every scan works on a copy) and the peer's grey pixels.
struct Sample : benchsupport::PbmPicture {
  std::string png;
  std::string text;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool HaveTool(const char* tool) { return Run(std::string("command -v ") + tool + " >/dev/null 2>&1"); }

struct Size {
  int rows, columns, dataCodewords;
};

// zint's --vers order: 24 squares, then the six rectangles.
const Size kSizes[30] = {
    {10, 10, 3},   {12, 12, 5},     {14, 14, 8},     {16, 16, 12},     {18, 18, 18},     {20, 20, 22},
    {22, 22, 30},  {24, 24, 36},    {26, 26, 44},    {32, 32, 62},     {36, 36, 86},     {40, 40, 114},
    {44, 44, 144}, {48, 48, 174},   {52, 52, 204},   {64, 64, 280},    {72, 72, 368},    {80, 80, 456},
    {88, 88, 576}, {96, 96, 696},   {104, 104, 816}, {120, 120, 1050}, {132, 132, 1304}, {144, 144, 1558},
    {8, 18, 5},    {8, 32, 10},     {12, 26, 16},    {12, 36, 22},     {16, 36, 32},     {16, 48, 49},
};

// The folder the images are written to, removed when the program ends.
std::string& SampleFolder() {
  static std::string folder;
  return folder;
}

void RemoveSampleFolder() {
  if (!SampleFolder().empty()) Run("rm -rf " + Quote(SampleFolder()));
  SampleFolder().clear();
}

// The folder, made once for both sample sets.
const std::string& Folder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tn_dm_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return std::string();
    SampleFolder() = tmpl;
    std::atexit(RemoveSampleFolder);
    return std::string(tmpl);
  }();
  return dir;
}

const std::vector<Sample>& Samples() {
  static std::vector<Sample> samples = [] {
    std::vector<Sample> out;
    const std::string dir = Folder();
    if (dir.empty()) return out;
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned state = 12345;
    for (int i = 0; i < 150; ++i) {
      const int v = i % 30 + 1;
      const Size& s = kSizes[v - 1];
      const int group = i / 30;
      const int rotation = 90 * (group % 4);
      int pixels = 2 + (i + group) % 3;
      while (std::min(s.rows, s.columns) * pixels < 33) ++pixels;
      // About two thirds of the capacity, letters and digits (ASCII encodation mostly).
      std::string text = "DM" + std::to_string(i) + "-";
      const int length = std::max(2, s.dataCodewords * 2 / 3);
      while (static_cast<int>(text.size()) < length) {
        state = state * 1103515245u + 12345u;
        text += alphabet[(state >> 16) % 62];
      }
      text.resize(static_cast<size_t>(length));
      const std::string base = dir + "/s" + std::to_string(i);
      if (!Run("zint -b 71 --quietzones --vers=" + std::to_string(v) + " --scale=" + std::to_string(pixels / 2.0) +
               " --rotate=" + std::to_string(rotation) + " --filetype=BMP -o " + Quote(base + ".bmp") + " -d " +
               Quote(text) + " >/dev/null 2>&1"))
        continue;
      const int border = 8 + (i * 7) % 13;
      if (!Run("convert-im6.q16 " + Quote(base + ".bmp") + " -bordercolor white -border " + std::to_string(border) +
               " -seed " + std::to_string(i) + " -attenuate 0.02 +noise Impulse -threshold 50% -write " +
               Quote(base + ".png") + " -monochrome " + Quote(base + ".pbm") + " >/dev/null 2>&1"))
        continue;
      Sample sample;
      sample.png = base + ".png";
      sample.text = text;
      if (benchsupport::LoadPbm(base + ".pbm", sample)) out.push_back(std::move(sample));
    }
    return out;
  }();
  return samples;
}

// Text pages of 1200 x 850 pixels: lines of bold DejaVu words at 24, 32, 40 and 56 pixels (the
// larger letters are blobs the size of small symbols) and one DataMatrix of 3 pixels per
// module on a white patch.
const char* const kPageScript = R"PY(
import random, subprocess, sys
from PIL import Image, ImageDraw, ImageFont
out, seed, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(seed)
W, H = 1200, 850
img = Image.new('L', (W, H), 255)
d = ImageDraw.Draw(img)
font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', size)
words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor'.split()
y = 30
while y < H - 40:
    x = 30
    while True:
        w = rnd.choice(words)
        tw = d.textlength(w, font=font)
        if x + tw > W - 30:
            break
        d.text((x, y), w, font=font, fill=0)
        x += tw + 12
    y += int(size * 1.4)
text = 'Text page %d' % seed
subprocess.run(['zint', '-b', '71', '--scale=3', '--filetype=PNG', '-o', out + '.dm.png', '-d', text], check=True,
               capture_output=True)
s = Image.open(out + '.dm.png').convert('L')
px, py = W - s.width - 120, H - s.height - 120
d.rectangle([px - 15, py - 15, px + s.width + 15, py + s.height + 15], fill=255)
img.paste(s, (px, py))
img = img.point(lambda v: 0 if v < 128 else 255)
img.save(out + '.png')
img.convert('1').save(out + '.pbm')
print(text)
)PY";

const std::vector<Sample>& TextPages() {
  static std::vector<Sample> pages = [] {
    std::vector<Sample> out;
    const std::string dir = Folder();
    if (dir.empty()) return out;
    const std::string script = dir + "/page.py";
    std::ofstream(script) << kPageScript;
    const int sizes[4] = {24, 32, 40, 56};
    for (int i = 0; i < 4; ++i) {
      const std::string base = dir + "/page" + std::to_string(i);
      std::string text = Capture("/usr/bin/python3 " + Quote(script) + " " + Quote(base) + " " +
                                 std::to_string(i + 1) + " " + std::to_string(sizes[i]) + " 2>/dev/null");
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text.empty()) continue;
      Sample sample;
      sample.png = base + ".png";
      sample.text = text;
      if (benchsupport::LoadPbm(base + ".pbm", sample)) out.push_back(std::move(sample));
    }
    return out;
  }();
  return pages;
}

bool OursDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  RUZORAVIREDOREVIR_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (RUZORAVIREDOREVIR_ScanBar(scanner, 0, 0) != 0) return false;
  for (int32_t i = 0; i < RUZORAVIREDOREVIR_GetBarcodeCount(scanner); ++i) {
    tagSC_DM_BARCODE* r = RUZORAVIREDOREVIR_GetBarcode(scanner, static_cast<uint32_t>(i));
    const std::string v(reinterpret_cast<const char*>(RUZORAVIREDOREVIR_GetBarcodeValue(r)),
                        RUZORAVIREDOREVIR_GetBarcodeLen(r));
    if (v == s.text) return true;
  }
  return false;
}

#ifdef TN_BENCH_HAVE_ZXING
// zxing-cpp's ReadBarcodes (DataMatrix only) on each image; an image counts when one of its
// results has the image's text.
double ZxingSeconds(const std::vector<Sample>& samples, int& decoded) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
  double best = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    int read = 0;
    const double start = ThreadSeconds();
    for (const Sample& s : samples) {
      const ZXing::ImageView view(s.grey.data(), s.width, s.height, ZXing::ImageFormat::Lum);
      for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
        if (r.isValid() && r.text() == s.text) {
          ++read;
          break;
        }
      }
    }
    const double seconds = ThreadSeconds() - start;
    if (pass == 0 || seconds < best) best = seconds;
    decoded = read;
  }
  return best;
}
#endif

double DmtxreadSeconds(const std::vector<Sample>& samples, int& decoded) {
  decoded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Sample& s : samples) {
    const std::string out = Capture("dmtxread -N1 " + Quote(s.png) + " 2>/dev/null");
    if (out == s.text || out == s.text + "\n") ++decoded;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Measure(benchmark::State& state, const std::vector<Sample>& samples) {
  if (samples.empty()) {
    state.SkipWithError("no images (zint, ImageMagick or PIL missing)");
    return;
  }
  void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
  int decoded = 0;
  double seconds = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      int read = 0;
      const double start = ThreadSeconds();
      for (const Sample& s : samples) read += OursDecodes(s, scanner) ? 1 : 0;
      const double t = ThreadSeconds() - start;
      if (pass == 0 || t < seconds) seconds = t;
      decoded = read;
    }
  }
  RUZORAVIREDOREVIR_FreeBarScanner(scanner);
  const double n = static_cast<double>(samples.size());
  state.counters["images"] = n;
  state.counters["rate"] = decoded / n;
  state.counters["ms_per_image"] = seconds * 1000.0 / n;
#ifdef TN_BENCH_HAVE_ZXING
  int peerDecoded = 0;
  const double peer = ZxingSeconds(samples, peerDecoded);
  state.counters["zxing_rate"] = peerDecoded / n;
  state.counters["zxing_ms_per_image"] = peer * 1000.0 / n;
  state.counters["ratio"] = peer > 0 ? seconds / peer : 0;
#endif
  if (HaveTool("dmtxread")) {
    int peerDecoded = 0;
    const double peer = DmtxreadSeconds(samples, peerDecoded);
    state.counters["dmtxread_rate"] = peerDecoded / n;
    state.counters["dmtxread_ms_per_image"] = peer * 1000.0 / n;
    state.counters["dmtxread_ratio"] = peer > 0 ? seconds / peer : 0;
  }
}

void BM_ScanBar(benchmark::State& state) { Measure(state, Samples()); }
BENCHMARK(BM_ScanBar)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TextPage(benchmark::State& state) { Measure(state, TextPages()); }
BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

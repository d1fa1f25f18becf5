// bench-library: tnbarcode1d
// Reading detected barcodes: 200 cropped zint symbols (EAN-13, Code 128, Code 39 with its
// check, Interleaved 2 of 5 with its check digit; upright and turned by +7 and -7 degrees;
// clean, and blurred then thresholded), generated at start with numpy and PIL into a
// temporary folder together with each symbol's geometry. Ours: BAR_ReadBarcode on a
// detection built from the known geometry, then TryHarderToDecodeBarcode when it fails.
// Peer in the same run, single-threaded: zxing-cpp's ReadBarcode on the same crops (the
// same 1-bit pixels as grey). Counters: read rate of each, milliseconds per symbol and
// "ratio" = our time / zxing-cpp's (below 1: faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/common/CImage.h"

#ifdef TN_BENCH_HAVE_ZXING
// Must be defined before the ZXing headers: it makes Result::text() return a UTF-8 std::string,
// the type Crop::Is takes.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#endif

namespace {

constexpr int kPasses = 3;  // each reader's time is its best pass

// One test symbol with what a detector would have reported about it. The pixels come from ReadPgm,
// everything else from the symbol's line in geometry.txt.
struct Crop {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;  // 0 black, 255 white
  std::string text;
  // Whether a reader's text is this symbol's: an EAN-13 with a leading 0 is also read as
  // its 12-digit UPC-A.
  bool Is(const std::string& read) const {
    // For the text 0123456789012, both that string and 123456789012 count as right.
    return read == text || (text.size() == 13 && text[0] == '0' && read == text.substr(1));
  }
  // Pixel x, y pairs in the order top left, top right, bottom right, bottom left, named as they
  // lay before the symbol was turned.
  float corners[8] = {};
  // The angle is in degrees, clockwise on the page. The means are the average bar and space widths
  // in pixels, measured on the upright symbol before turning and blurring.
  double angle = 0, meanBlack = 0, meanWhite = 0;
};

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
// Nothing inside is escaped, so the argument must not hold a single quote itself.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Reads a binary 8-bit PGM into the crop and leaves its other fields alone. Returns false on a
// wrong header, a maximum other than 255 or too few pixel bytes.
bool ReadPgm(const std::string& path, Crop& c) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> c.width >> c.height >> maxval;
  // Exactly one whitespace byte separates the header from the pixels; left unread, it would shift
  // the whole picture by one byte.
  in.get();
  if (!in || magic != "P5" || c.width <= 0 || c.height <= 0 || maxval != 255) return false;
  c.grey.resize(static_cast<size_t>(c.width) * c.height);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(c.grey.data()),
                                   static_cast<std::streamsize>(c.grey.size())));
}

// Makes 25 rounds of four symbols, each saved clean and blurred, which gives the 200 crops; the
// fixed seed repeats the same data on each run. The angle changes every four jobs, so the four
// symbologies of a round share it. For each crop a line goes to standard output: index, text,
// corners, angle, mean widths. The text is written in hex because a Code 39 check character can be
// a space, which would split the field.
const char* const kScript = R"PY(
import math, random, subprocess, sys
import numpy as np
from PIL import Image, ImageFilter
out = sys.argv[1]
rnd = random.Random(29)
def ean(d):
    s = sum(int(c) * (3 if i % 2 else 1) for i, c in enumerate(d))
    return d + str((10 - s % 10) % 10)
def itf(d):
    s = sum(int(c) * (3 if i % 2 == 0 else 1) for i, c in enumerate(reversed(d)))
    t = d + str((10 - s % 10) % 10)
    return t if len(t) % 2 == 0 else '0' + t
C39 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%'
def c39(d):
    return d + C39[sum(C39.index(c) for c in d) % 43]
jobs = []
for i in range(25):
    d = ''.join(rnd.choice('0123456789') for _ in range(12))
    jobs.append((['-b', '13', '-d', d], ean(d)))
    d = ''.join(rnd.choice('ABCDEFGHJKabcdefgh0123456789') for _ in range(rnd.randint(6, 12)))
    jobs.append((['-b', '20', '-d', d], d))
    d = ''.join(rnd.choice('ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789') for _ in range(rnd.randint(4, 8)))
    jobs.append((['-b', '8', '--vers=1', '-d', d], c39(d)))
    d = ''.join(rnd.choice('0123456789') for _ in range(rnd.choice((7, 9, 11))))
    jobs.append((['-b', '3', '--vers=1', '-d', d], itf(d)))
n = 0
for k, (args, text) in enumerate(jobs):
    scale = ('1.5', '2')[k % 2]
    png = '%s/z%d.png' % (out, k)
    subprocess.run(['zint'] + args + ['--scale=' + scale, '--notext', '--whitesp=10',
                    '--vwhitesp=5', '-o', png], check=True, capture_output=True)
    img = np.array(Image.open(png).convert('L')) < 128
    h0, w0 = img.shape
    tr = [np.count_nonzero(r[1:] != r[:-1]) for r in img]
    ys = [y for y, t in enumerate(tr) if t == max(tr)]
    cols = np.flatnonzero(img[ys[0]])
    x0, x1, y0, y1 = cols[0], cols[-1], ys[0], ys[-1]
    r = img[ys[0], x0:x1 + 1]
    e = np.flatnonzero(r[1:] != r[:-1]) + 1
    runs = np.diff(np.concatenate(([0], e, [r.size])))
    angle = (0, 7, -7)[(k // 4) % 3]
    for blur in (False, True):
        im = Image.fromarray(np.where(img, 0, 255).astype(np.uint8))
        rot = im.rotate(-angle, resample=Image.BICUBIC, expand=True, fillcolor=255)
        if blur:
            rot = rot.filter(ImageFilter.GaussianBlur(0.8))
        a = np.where(np.array(rot) < 128, 0, 255).astype(np.uint8)
        h1, w1 = a.shape
        t = math.radians(angle)
        def m(x, y):
            dx, dy = x + 0.5 - w0 / 2, y + 0.5 - h0 / 2
            return (w1 / 2 + dx * math.cos(t) - dy * math.sin(t) - 0.5,
                    h1 / 2 + dx * math.sin(t) + dy * math.cos(t) - 0.5)
        pts = [m(x0, y0), m(x1, y0), m(x1, y1), m(x0, y1)]
        Image.fromarray(a).save('%s/c%d.pgm' % (out, n))
        print(n, text.encode().hex(), ' '.join('%.2f %.2f' % p for p in pts), angle,
              '%.3f %.3f' % (runs[0::2].mean(), runs[1::2].mean()))
        n += 1
)PY";

// Generates the crops on the first call and keeps them in memory. An empty list means that the
// folder or the script failed, which the benchmark reports as an error.
const std::vector<Crop>& Crops() {
  static std::vector<Crop> crops = [] {
    std::vector<Crop> out;
    char tmpl[] = "/tmp/tn_linear_read_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    const std::string dir = tmpl;
    std::ofstream(dir + "/make.py") << kScript;
    // The script prints the geometry to standard output, so the redirection is what creates the
    // file read below.
    if (!Run("/usr/bin/python3 " + Quote(dir + "/make.py") + " " + Quote(dir) + " > " +
             Quote(dir + "/geometry.txt"))) {
      return out;
    }
    std::ifstream geometry(dir + "/geometry.txt");
    std::string line;
    while (std::getline(geometry, line)) {
      std::istringstream in(line);
      int index = 0;
      Crop c;
      std::string hex;
      in >> index >> hex;
      // Two hex digits make one character: 41 becomes A.
      for (size_t k = 0; k + 1 < hex.size(); k += 2) {
        c.text += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
      }
      // The reading order here must match the print call at the end of the script.
      for (float& v : c.corners) in >> v;
      in >> c.angle >> c.meanBlack >> c.meanWhite;
      // The index names the picture that belongs to the line. A line that does not parse, or whose
      // picture cannot be read, costs only that one crop.
      if (!in || !ReadPgm(dir + "/c" + std::to_string(index) + ".pgm", c)) continue;
      out.push_back(std::move(c));
    }
    Run("rm -rf " + Quote(dir));
    return out;
  }();
  return crops;
}

// Converts the crops once, then times whole passes over them, first for our reader and then for
// the peer. Both sides are judged by Crop::Is, so a wrong text counts as unread while its time
// still counts.
void BM_LinearRead(benchmark::State& state) {
  const std::vector<Crop>& crops = Crops();
  if (crops.empty()) {
    state.SkipWithError("no crops (zint, numpy or PIL missing)");
    return;
  }
  std::vector<tnbc::CImage*> images;
  for (const Crop& c : crops) {
    auto* image = new tnbc::CImage(c.width, c.height, false);
    image->m_uiHorizontalDpi = image->m_uiVerticalDpi = 300;
    // Grey values below 128 become set pixels, which stand for black. The crops hold only 0 and
    // 255, so nothing is lost, and the conversion stays outside the timing.
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) image->SetPixel(x, y, c.grey[y * c.width + x] < 128);
    }
    images.push_back(image);
  }
  tnbc::c1DBarcodeScanner scanner;
  int read = 0;
  double seconds = 1e30;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      int passRead = 0;
      const auto start = std::chrono::steady_clock::now();
      for (size_t i = 0; i < crops.size(); ++i) {
        const Crop& c = crops[i];
        // Detection, vectors and reader are built anew for each symbol inside the timing, so
        // nothing carries over from one symbol to the next.
        tnbc::cBarcode b;
        b.directions = 3;
        b.polarity = 1;
        // The script turns the picture with rotate(-angle), and PIL counts counter-clockwise, so
        // c.angle runs clockwise; the detection takes the opposite sign.
        b.angle = tnbc::NormalizeAngle(-c.angle);
        b.meanBlack = c.meanBlack;
        b.meanWhite = c.meanWhite;
        const float* p = c.corners;
        b.position = tnbc::CBarcodePosition{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
        tnbc::CBresenhamFourVectors vectors;
        // Takes the detection as input, so its angle and position are filled in first.
        tnbc::MakeDirectionVectors(b, vectors);
        tnbc::CBarcodeReader reader;
        // Where the detector would have met the bars: the middle of the left side.
        const int32_t startX = static_cast<int32_t>((p[0] + p[6]) / 2);
        // Points 0 and 3 are the two left corners. With (20, 10) and (24, 60) the start is (22,
        // 35).
        const int32_t startY = static_cast<int32_t>((p[1] + p[7]) / 2);
        bool ok = reader.BAR_ReadBarcode(*images[i], scanner, b, vectors) == 0;
        // The slower route runs only after the plain read has returned a nonzero status, and it
        // continues with the same detection and vectors.
        if (!ok) ok = reader.TryHarderToDecodeBarcode(b, startX, startY, scanner, *images[i], vectors);
        passRead += ok && c.Is(b.result.GetText()) ? 1 : 0;
      }
      seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // The rate comes from the last pass, while the time is that of the fastest one.
      read = passRead;
    }
  }
  for (auto* image : images) delete image;
  const double n = static_cast<double>(crops.size());
  state.counters["symbols"] = n;
  state.counters["rate"] = read / n;
  state.counters["ms_per_symbol"] = seconds * 1e3 / n;
#ifdef TN_BENCH_HAVE_ZXING
  ZXing::DecodeHints hints;
  // The peer searches only for the four symbologies the script generates, so it spends no time on
  // others.
  hints.setFormats(ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::Code128 |
                   ZXing::BarcodeFormat::Code39 | ZXing::BarcodeFormat::ITF);
  int peerRead = 0;
  double peer = 1e30;
  for (int pass = 0; pass < kPasses; ++pass) {
    int passRead = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Crop& c : crops) {
      const ZXing::ImageView view(c.grey.data(), c.width, c.height, ZXing::ImageFormat::Lum);
      const ZXing::Result result = ZXing::ReadBarcode(view, hints);
      passRead += result.isValid() && c.Is(result.text()) ? 1 : 0;
    }
    peer = std::min(peer, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peerRead = passRead;
  }
  state.counters["zxing_rate"] = peerRead / n;
  state.counters["zxing_ms_per_symbol"] = peer * 1e3 / n;
  state.counters["ratio"] = seconds / peer;
#endif
}
// One iteration is enough because it already runs kPasses passes and keeps the best.
BENCHMARK(BM_LinearRead)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

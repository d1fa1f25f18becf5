// bench-library: tnbarcode1d
// Single scan lines: 10,000 rows cut from zint Code 128 and EAN-13 images (2 and 3 px per
// module; clean, with every edge moved by up to a pixel per row, and blurred then
// thresholded by ImageMagick), generated at start into a temporary folder. Ours: the row's
// runs (cTrace), the reader's normalization and dispatch, then the error-tolerant route.
// Peers in the same run, single-threaded: zbar's width decoder (zbar_decode_width) fed the
// same widths, and zxing-cpp reading each row as a 1-pixel-high image (min line count 1).
// Counters: decode rate of each, microseconds per row, "ratio" = our time / zxing-cpp's
// and "ratio_zbar" = our time / zbar's (below 1: faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/1d/decoders/ErrorTolerantDecoding.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/common/CImage.h"
#include "barcode/common/cTrace.h"

#ifdef TN_BENCH_HAVE_ZBAR
#include <zbar.h>
using namespace zbar;  // the C++ form of the header wraps the C API
#endif
#ifdef TN_BENCH_HAVE_ZXING
// Must stand before the ZXing headers, as it makes Result::text() a std::string that can be
// compared with Picture::text.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#endif

namespace {

constexpr int kRows = 10000;

constexpr int kPasses = 5;  // each reader's time is its best pass

// The names are also the file name endings the script writes, and their order fixes the meaning of
// Picture::variant and of the slots in Rates.
const char* const kVariants[3] = {"clean", "jitter", "blur"};

// One generated barcode image. Each of its rows can serve as a separate scan line, and all of them
// carry the same text.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;  // 0 black, 255 white
  std::string text;
  int variant = 0;  // index into kVariants
};

// Decode rate overall and per variant.
struct Rates {
  int decoded[3] = {};
  int rows[3] = {};
  void Add(const Picture& p, bool ok) {
    ++rows[p.variant];
    decoded[p.variant] += ok ? 1 : 0;
  }
  // Writes one rate per variant and one over all rows, each under the given prefix, so three
  // readers can report side by side. The overall rate is weighted by rows: 90 of 100 and 10 of 50
  // give 100 / 150, not the mean of the two rates. A variant without rows reports 0 instead of
  // dividing by zero.
  void Report(benchmark::State& state, const std::string& prefix) const {
    int d = 0, n = 0;
    for (int v = 0; v < 3; ++v) {
      d += decoded[v];
      n += rows[v];
      state.counters[prefix + "rate_" + kVariants[v]] = rows[v] ? double(decoded[v]) / rows[v] : 0;
    }
    state.counters[prefix + "rate"] = n ? double(d) / n : 0;
  }
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Accepts only a binary PGM with maximum 255 and all its pixel bytes present. Positive sizes are
// assured here, which Rows needs when it takes a remainder by the height.
bool ReadPgm(const std::string& path, Picture& p) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  // Skips the single whitespace byte after the header, so that the pixels start at the right byte.
  in.get();
  if (!in || magic != "P5" || p.width <= 0 || p.height <= 0 || maxval != 255) return false;
  p.grey.resize(static_cast<size_t>(p.width) * p.height);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(p.grey.data()),
                                   static_cast<std::streamsize>(p.grey.size())));
}

// Writes 2 symbols x 2 scales x 3 variants = 12 pictures, named like c128_15_blur.pgm, where 15
// stands for scale 1.5. Jitter moves each edge by -1, 0 or +1 but keeps the edges strictly rising,
// so no run disappears: edges 10 and 11 moved to 11 and 10 become 11 and 12. The blurred picture
// passes through a raw file without a header and therefore takes its shape from the clean one.
const char* const kScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(17)
jobs = [('c128', ['-b', '20', '-d', 'LIN128-0042 test']), ('ean13', ['-b', '13', '-d', '590123412345'])]
for name, args in jobs:
    for scale in ('1', '1.5'):
        base = '%s/%s_%s' % (out, name, scale.replace('.', ''))
        subprocess.run(['zint'] + args + ['--scale=' + scale, '--notext', '--whitesp=10',
                        '-o', base + '.png'], check=True, capture_output=True)
        clean = np.array(Image.open(base + '.png').convert('L')) < 128
        Image.fromarray(np.where(clean, 0, 255).astype(np.uint8)).save(base + '_clean.pgm')
        jitter = np.zeros_like(clean)
        for y in range(clean.shape[0]):
            row = clean[y]
            edges = list(np.flatnonzero(row[1:] != row[:-1]) + 1)
            moved = []
            for e in edges:
                e = int(e + rng.integers(-1, 2))
                if moved and e <= moved[-1]:
                    e = moved[-1] + 1
                moved.append(e)
            value, last = bool(row[0]), 0
            for e in moved + [row.size]:
                jitter[y, last:e] = value
                value, last = not value, e
        Image.fromarray(np.where(jitter, 0, 255).astype(np.uint8)).save(base + '_jitter.pgm')
        subprocess.run(['convert-im6.q16', base + '.png', '-blur', '0x0.8', '-threshold', '50%',
                        '-depth', '8', 'gray:' + base + '.raw'], check=True)
        blurred = np.fromfile(base + '.raw', dtype=np.uint8).reshape(clean.shape)
        Image.fromarray(blurred).save(base + '_blur.pgm')
)PY";

// Builds the pictures on the first call and keeps them unchanged afterwards, so the pointers that
// Rows hands out stay valid. The list is empty when the folder or the script fails.
const std::vector<Picture>& Pictures() {
  static std::vector<Picture> pictures = [] {
    std::vector<Picture> out;
    char tmpl[] = "/tmp/tn_linear_rows_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    const std::string dir = tmpl;
    std::ofstream(dir + "/make.py") << kScript;
    if (!Run("/usr/bin/python3 " + Quote(dir + "/make.py") + " " + Quote(dir))) return out;
    // Names, scales and variants must be spelled as in the script's file names; a picture that
    // cannot be read is left out.
    for (const char* name : {"c128", "ean13"}) {
      for (const char* scale : {"1", "15"}) {
        for (int variant = 0; variant < 3; ++variant) {
          Picture p;
          p.variant = variant;
          if (!ReadPgm(dir + "/" + name + "_" + scale + "_" + kVariants[variant] + ".pgm", p)) {
            continue;
          }
          // zint gets 12 digits for the EAN-13 and adds the check digit. The weighted sum of
          // 590123412345 is 17 + 3 x 22 = 83, so the digit is 7.
          p.text = std::string(name) == "c128" ? "LIN128-0042 test" : "5901234123457";
          out.push_back(std::move(p));
        }
      }
    }
    Run("rm -rf " + Quote(dir));
    return out;
  }();
  return pictures;
}

// One row to decode: the picture and the row.
struct RowRef {
  const Picture* picture;
  int y;
};

// Picks rows in turn from all pictures, so the variants are evenly mixed. With 12 pictures, i = 0
// to 11 takes row 0 of each and i = 12 takes row 1 of the first. Past the last row of a picture it
// starts again at row 0, so rows can repeat.
std::vector<RowRef> Rows() {
  std::vector<RowRef> rows;
  const std::vector<Picture>& pictures = Pictures();
  // Without this return the remainder by the number of pictures would divide by zero.
  if (pictures.empty()) return rows;
  for (size_t i = 0; rows.size() < kRows; ++i) {
    const Picture& p = pictures[i % pictures.size()];
    rows.push_back({&p, static_cast<int>((i / pictures.size()) % p.height)});
  }
  return rows;
}

// The pictures as 1-bit images of the barcode library.
struct Images {
  // In the same order as the pictures, so a picture's index also finds its image. The objects
  // belong to this struct and are deleted with it.
  std::vector<tnbc::CImage*> images;
  explicit Images(const std::vector<Picture>& pictures) {
    for (const Picture& p : pictures) {
      auto* image = new tnbc::CImage(p.width, p.height, false);
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) image->SetPixel(x, y, p.grey[y * p.width + x] < 128);
      }
      images.push_back(image);
    }
  }
  ~Images() {
    for (auto* i : images) delete i;
  }
};

// The bar runs of a row trace: leading and trailing quiet-zone runs dropped.
bool BarRuns(const tnbc::cTrace& row, std::vector<unsigned short>& runs) {
  runs.clear();
  unsigned first = row.m_ucFirstColour == 1 ? 1 : 0;
  unsigned end = row.m_uiRunCount;
  if (end > first && ((end - 1 - first) % 2) == 1) --end;  // a trailing white run
  if (end <= first) return false;
  runs.assign(row.m_pRuns + first, row.m_pRuns + end);
  return true;
}

// Times our reader over all rows, then the peers, if built in. Our first pass also records the
// runs that zbar is fed later, so this part has to come first.
void BM_LinearRows(benchmark::State& state) {
  const std::vector<Picture>& pictures = Pictures();
  if (pictures.empty()) {
    state.SkipWithError("no images (zint, ImageMagick or numpy missing)");
    return;
  }
  const std::vector<RowRef> rows = Rows();
  const Images images(pictures);
  tnbc::c1DBarcodeScanner scanner;
  tnbc::CBarcodeReader reader;
  tnbc::cTrace row(3, 100000, 4000);
  // Holds the trimmed runs for the decoder, while row keeps the trace as it was taken.
  tnbc::cTrace bars(3, 100000, 4000);
  std::vector<unsigned short> runs;
  // The runs of every row, as zbar is fed them.
  std::vector<std::vector<unsigned short>> allRuns(rows.size());

  Rates ours;
  double seconds = 1e30;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      Rates rates;
      const auto start = std::chrono::steady_clock::now();
      for (size_t i = 0; i < rows.size(); ++i) {
        const RowRef& r = rows[i];
        const tnbc::CImage& image =
            *images.images[static_cast<size_t>(r.picture - pictures.data())];
        row.HorizontalTrace(image, static_cast<unsigned>(r.y), 0,
                            static_cast<unsigned>(image.m_iWidth));
        bool ok = false;
        if (BarRuns(row, runs)) {
          // The runs are copied into the buffer that bars already has; the count and first colour
          // must be set along with them, or the decoder would see those of the row before.
          std::copy(runs.begin(), runs.end(), bars.m_pRuns);
          bars.m_uiRunCount = static_cast<uint32_t>(runs.size());
          // BarRuns has removed a leading white run, so the first run is a bar, marked here by 0.
          bars.m_ucFirstColour = 0;
          tnbc::cBarcode barcode;
          barcode.directions = 3;
          int status = reader.DecodeTraceRuns(bars, scanner, barcode);
          // Statuses 0 and 5014 both count as a decode. Any other status sends the same runs to
          // the error-tolerant route, whose time is included.
          if (status != 0 && status != 5014) {
            status = tnbc::DecodeWithErrorCheck(barcode, &scanner, bars);
          }
          // A decode with the wrong text counts as a failure, so misreads do not raise the rate.
          ok = (status == 0 || status == 5014) && r.picture->text == barcode.result.GetText();
          // Stored in the first pass only, so the later passes do not pay for the copy. A row
          // without bars keeps an empty entry.
          if (pass == 0) allRuns[i] = runs;
        }
        rates.Add(*r.picture, ok);
      }
      seconds = std::min(seconds, Since(start));
      // The rates come from the last pass, the time from the fastest.
      ours = rates;
    }
  }
  const double n = static_cast<double>(rows.size());
  state.counters["rows"] = n;
  ours.Report(state, "");
  state.counters["us_per_row"] = seconds * 1e6 / n;

#ifdef TN_BENCH_HAVE_ZXING
  {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::EAN13);
    // A picture one pixel high has a single scan line, so the reader must accept a symbol seen on
    // one line only.
    hints.setMinLineCount(1);
    // A turned copy would be one pixel wide and could hold no barcode, so trying it would only
    // cost the peer time.
    hints.setTryRotate(false);
    Rates rates;
    double peer = 1e30;
    for (int pass = 0; pass < kPasses; ++pass) {
      Rates passRates;
      const auto start = std::chrono::steady_clock::now();
      for (const RowRef& r : rows) {
        const Picture& p = *r.picture;
        // The view points straight at row y of the grey picture with a height of 1; no pixels are
        // copied.
        const ZXing::ImageView view(p.grey.data() + static_cast<size_t>(r.y) * p.width, p.width,
                                    1, ZXing::ImageFormat::Lum);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        passRates.Add(p, result.isValid() && result.text() == p.text);
      }
      peer = std::min(peer, Since(start));
      rates = passRates;
    }
    rates.Report(state, "zxing_");
    state.counters["zxing_us_per_row"] = peer * 1e6 / n;
    state.counters["ratio"] = seconds / peer;
  }
#endif
#ifdef TN_BENCH_HAVE_ZBAR
  {
    // One decoder serves all rows and passes; starting a new scan for each row clears what the row
    // before left in it.
    zbar_decoder_t* decoder = zbar_decoder_create();
    Rates rates;
    double peer = 1e30;
    for (int pass = 0; pass < kPasses; ++pass) {
      Rates passRates;
      const auto start = std::chrono::steady_clock::now();
      for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<unsigned short>& w = allRuns[i];
        bool read = false;
        // Rows where BarRuns found nothing are not fed at all and count as unread.
        if (!w.empty()) {
          zbar_decoder_new_scan(decoder);
          // Widths in the 1/32-pixel units of zbar's own scanner: quiet zone, runs, quiet
          // zone. The data stays valid only until the next width.
          const std::string& text = rows[i].picture->text;
          const auto feed = [&](unsigned width) {
            // zbar's values for nothing and for a partial symbol are the lowest two, so a greater
            // one means a complete symbol. Once the right text has been seen, later results cannot
            // undo it.
            if (zbar_decode_width(decoder, width) > ZBAR_PARTIAL && !read) {
              read = text == zbar_decoder_get_data(decoder);
            }
          };
          // A new scan begins with a space, so the quiet zone has to come first for the bars to
          // fall on bar positions. It is 200 pixels wide, or 6400 units. As the runs are odd in
          // number, the first closing width is again a space; the second moves the decoder one
          // element further.
          feed(32u * 200u);
          for (unsigned short width : w) feed(32u * width);
          feed(32u * 200u);
          feed(32u * 200u);
        }
        passRates.Add(*rows[i].picture, read);
      }
      peer = std::min(peer, Since(start));
      rates = passRates;
    }
    zbar_decoder_destroy(decoder);
    rates.Report(state, "zbar_");
    state.counters["zbar_us_per_row"] = peer * 1e6 / n;
    // Both peers' ratios use the same best time of ours, so the two can be compared directly.
    state.counters["ratio_zbar"] = seconds / peer;
  }
#endif
}
// A single iteration holds all kPasses passes; the peers run after the loop, outside the time the
// library itself reports.
BENCHMARK(BM_LinearRows)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

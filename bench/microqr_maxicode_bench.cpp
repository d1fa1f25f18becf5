// bench-library: tnbarcode2d
// Micro QR and MaxiCode reading on zint symbols generated at start into a temporary folder.
// Micro QR: 100 images, M1 to M4 at every level each, in the four orientations, 2 to 4
// pixels per module. MaxiCode: 60 upright images, modes 2 to 5, 2 to 4 pixels per module
// (zint's scale 0.2 to 0.4), and the same symbols again at 8 to 10 pixels per module
// (scale 0.8 to 1), and the small ones degraded (blurred, speckled with noise and
// thresholded again). The pictures are held in memory; the folder zint and ImageMagick
// write to is removed as soon as a set is loaded, so every benchmark can be repeated.
// Our scans (max results 0) are timed on every picture, single-threaded; the peer,
// zxing-cpp's ReadBarcode restricted to the same format, reads the same thresholded pictures
// in the same process and run. Each reader's time is the thread's CPU time, the best of five
// runs over the set (the machine may be shared). Counters: decode rate and milliseconds per
// picture of each reader, and "ratio" = our time / zxing-cpp's (below 1: faster).
// The comparison is not like for like in what the readers look for: zxing-cpp 1.4 reads
// upright MaxiCode only (none turned by 20 degrees), while our scan measures the grid angle of
// every bull's-eye, tries six orientations and also looks for light-on-dark symbols in a
// second, inverted pass. The MaxiCode sets hold upright dark-on-light symbols, which both read.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#ifdef TN_BENCH_HAVE_ZXING
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#endif

#include "barcode/2d/maxicode/TnBarcodeMaxicodeReader.h"
#include "barcode/2d/microqr/TnBarcodeMicroQrReader.h"
#include "bench/barcode_bench_support.h"

namespace {

struct Sample {
  std::string text;           // the value our reader must return
  std::string zxingText;      // the text zxing-cpp returns for it (empty: any text)
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;  // 0 or 255 a pixel, top row first (the peer's input)
  std::vector<uint8_t> dib;   // the same picture as a pristine 1-bit DibSource
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }


constexpr int kRuns = 5;

// A temporary folder for one set of pictures, removed with everything in it when the set
// is loaded.
struct TempFolder {
  std::string path;
  TempFolder() {
    char tmpl[] = "/tmp/tn_mq_mc_bench_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path = tmpl;
  }
  ~TempFolder() {
    if (!path.empty()) Run("rm -rf " + Quote(path));
  }
};

// zint writes a BMP; ImageMagick adds a white border, applies the damage given (if any),
// thresholds and writes the grey map both readers' pictures are made from.
bool Make(const std::string& zintArgs, const std::string& text, int border, const std::string& damage,
          const std::string& base, Sample& sample) {
  // zint warns with a non-zero exit status about MaxiCode below its print minimum: the file
  // written is what counts.
  Run("zint " + zintArgs + " --filetype=BMP -o " + Quote(base + ".bmp") + " -d " + Quote(text) + " >/dev/null 2>&1");
  if (!Run("test -s " + Quote(base + ".bmp"))) return false;
  if (!Run("convert-im6.q16 " + Quote(base + ".bmp") + " -bordercolor white -border " + std::to_string(border) +
           damage + " -threshold 50% -depth 8 " + Quote(base + ".pgm") + " >/dev/null 2>&1"))
    return false;
  return benchsupport::LoadThresholdedPgm(base + ".pgm", sample);
}

std::string Text(unsigned& state, const char* alphabet, size_t length) {
  std::string text;
  const size_t n = std::strlen(alphabet);
  while (text.size() < length) {
    state = state * 1103515245u + 12345u;
    text += alphabet[(state >> 16) % n];
  }
  return text;
}

const std::vector<Sample>& MicroQrSamples() {
  static std::vector<Sample> samples = [] {
    std::vector<Sample> out;
    const TempFolder folder;
    if (folder.path.empty()) return out;
    // Version, zint level (0: M1's error detection only), and a text that fits.
    const struct {
      int version, level;
      const char* alphabet;
      size_t length;
    } kinds[] = {{1, 0, "0123456789", 5},      {2, 1, "0123456789ABCDEF", 6}, {2, 2, "0123456789", 8},
                 {3, 1, "0123456789ABCXYZ", 12}, {3, 2, "abcdefghij", 6},      {4, 1, "Mixed text 123", 14},
                 {4, 2, "0123456789ABCDEF", 16}, {4, 3, "QUARTZ0123", 8}};
    unsigned state = 77;
    for (int i = 0; i < 100; ++i) {
      const auto& k = kinds[i % 8];
      const int rotation = 90 * ((i / 8) % 4);
      const int pixels = 2 + i % 3;
      const std::string text = Text(state, k.alphabet, k.length);
      const std::string args = "-b 97 --vers=" + std::to_string(k.version) +
                               (k.level > 0 ? " --secure=" + std::to_string(k.level) : "") + " --scale=" +
                               std::to_string(pixels / 2.0) + " --rotate=" + std::to_string(rotation);
      Sample s;
      if (!Make(args, text, 8 + i % 9, "", folder.path + "/mq" + std::to_string(i), s)) continue;
      s.text = s.zxingText = text;
      out.push_back(std::move(s));
    }
    return out;
  }();
  return samples;
}

// MaxiCode: modes 2 and 3 carry a postal code, country and service class (zint's primary
// message), read back by us as postal code, GS, country, GS, class, GS, secondary message.
// Degraded: blurred and speckled with noise before the threshold.
std::vector<Sample> MaxiCodeSamples(double minScale, bool degraded) {
  std::vector<Sample> out;
  const TempFolder folder;
  if (folder.path.empty()) return out;
  const std::string gs(1, '\x1d');
  unsigned state = 1999;
  for (int i = 0; i < 60; ++i) {
    const int mode = 2 + i % 4;
    const double scale = minScale + 0.1 * (i % 3);
    std::string text = Text(state, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789,.", 20 + i % 40);
    std::string args = "-b 57 --mode=" + std::to_string(mode) + " --scale=" + std::to_string(scale);
    std::string expected = text, zxing = text;
    if (mode == 2 || mode == 3) {
      const std::string postal = mode == 2 ? std::to_string(10000 + 37 * i) : "AB" + std::to_string(1000 + i);
      const std::string country = std::to_string(100 + i), service = std::to_string(200 + i);
      args += " --primary=" + postal + country + service;
      expected = postal + gs + country + gs + service + gs + text;
      zxing.clear();  // ZXingReader's text of a structured message is its own layout
    }
    Sample s;
    const std::string damage = degraded ? " -seed " + std::to_string(i + 1) + " -blur 0x0." + std::to_string(5 + i % 3) +
                                              " -attenuate 0." + std::to_string(2 + i % 3) + " +noise Gaussian"
                                        : "";
    if (!Make(args, text, 10, damage, folder.path + "/mc" + std::to_string(i), s)) continue;
    s.text = expected;
    s.zxingText = zxing;
    out.push_back(std::move(s));
  }
  return out;
}

bool MicroQrDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  TNBARCODEMICROQRREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (TNBARCODEMICROQRREADER_ScanQR(scanner, 0, 1.0f, 1.0f, 0, 0) != 0) return false;
  for (int32_t i = 0; i < TNBARCODEMICROQRREADER_GetBarcodeCount(scanner); ++i) {
    tagSC_MICROQR_BARCODE* r = TNBARCODEMICROQRREADER_GetBarcode(scanner, static_cast<uint32_t>(i));
    if (std::string(reinterpret_cast<const char*>(TNBARCODEMICROQRREADER_GetBarcodeValue(r)), r->length) == s.text)
      return true;
  }
  return false;
}

bool MaxiCodeDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  TNBARCODEMAXICODEREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (TNBARCODEMAXICODEREADER_ScanBar(scanner, 0, 0) != 0) return false;
  for (uint32_t i = 0; i < TNBARCODEMAXICODEREADER_GetBarcodeCount(scanner); ++i) {
    CMaxicodeBarcode* r = TNBARCODEMAXICODEREADER_GetBarcode(scanner, i);
    const std::string v(reinterpret_cast<const char*>(TNBARCODEMAXICODEREADER_GetBarcodeValue(r)),
                        TNBARCODEMAXICODEREADER_GetBarcodeLen(r));
    if (v == s.text) return true;
  }
  return false;
}

#ifdef TN_BENCH_HAVE_ZXING
// zxing-cpp over the set, best of kRuns; a picture counts when the peer returns the expected
// text (for structured MaxiCode messages, any text: the peer lays them out its own way).
double ZxingSeconds(const std::vector<Sample>& samples, ZXing::BarcodeFormat format, int& decoded) {
  ZXing::DecodeHints hints;
  hints.setFormats(format);
  double seconds = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    int read = 0;
    const double start = benchsupport::ThreadSeconds();
    for (const Sample& s : samples) {
      const ZXing::ImageView view(s.grey.data(), s.width, s.height, ZXing::ImageFormat::Lum);
      const ZXing::Result result = ZXing::ReadBarcode(view, hints);
      read += result.isValid() && (s.zxingText.empty() || result.text() == s.zxingText) ? 1 : 0;
    }
    seconds = std::min(seconds, benchsupport::ThreadSeconds() - start);
    decoded = read;
  }
  return seconds;
}
#endif

#ifdef TN_BENCH_HAVE_ZXING
using PeerFormat = ZXing::BarcodeFormat;
constexpr PeerFormat kMicroQr = ZXing::BarcodeFormat::MicroQRCode;
constexpr PeerFormat kMaxiCode = ZXing::BarcodeFormat::MaxiCode;
#else
using PeerFormat = int;
constexpr PeerFormat kMicroQr = 0;
constexpr PeerFormat kMaxiCode = 0;
#endif

template <typename Decodes>
void Report(benchmark::State& state, const std::vector<Sample>& samples, void* scanner, Decodes decodes,
            PeerFormat format) {
  if (samples.empty()) {
    state.SkipWithError("no images (zint or ImageMagick missing)");
    return;
  }
  int decoded = 0;
  double seconds = 0;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      decoded = 0;
      const double start = benchsupport::ThreadSeconds();
      for (const Sample& s : samples) decoded += decodes(s, scanner) ? 1 : 0;
      const double t = benchsupport::ThreadSeconds() - start;
      if (run == 0 || t < seconds) seconds = t;
    }
  }
  const double n = static_cast<double>(samples.size());
  state.counters["images"] = n;
  state.counters["rate"] = decoded / n;
  state.counters["ms_per_image"] = seconds * 1000.0 / n;
#ifdef TN_BENCH_HAVE_ZXING
  int peerDecoded = 0;
  const double peer = ZxingSeconds(samples, format, peerDecoded);
  state.counters["zxing_rate"] = peerDecoded / n;
  state.counters["zxing_ms_per_image"] = peer * 1000.0 / n;
  state.counters["ratio"] = peer > 0 ? seconds / peer : 0;
#else
  (void)format;
#endif
}

void BM_MicroQr(benchmark::State& state) {
  void* scanner = TNBARCODEMICROQRREADER_NewBarScanner();
  Report(state, MicroQrSamples(), scanner, MicroQrDecodes, kMicroQr);
  TNBARCODEMICROQRREADER_FreeQRScanner(scanner);
}
BENCHMARK(BM_MicroQr)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MaxiCode2To4PixelsPerModule(benchmark::State& state) {
  static const std::vector<Sample> samples = MaxiCodeSamples(0.2, false);
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  Report(state, samples, scanner, MaxiCodeDecodes, kMaxiCode);
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
}
BENCHMARK(BM_MaxiCode2To4PixelsPerModule)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MaxiCode8To10PixelsPerModule(benchmark::State& state) {
  static const std::vector<Sample> samples = MaxiCodeSamples(0.8, false);
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  Report(state, samples, scanner, MaxiCodeDecodes, kMaxiCode);
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
}
BENCHMARK(BM_MaxiCode8To10PixelsPerModule)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MaxiCodeDegraded(benchmark::State& state) {
  static const std::vector<Sample> samples = MaxiCodeSamples(0.4, true);
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  Report(state, samples, scanner, MaxiCodeDecodes, kMaxiCode);
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
}
BENCHMARK(BM_MaxiCodeDegraded)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnbarcode2d
// Aztec reading per picture on zint symbols generated at start: 150 clean pictures (every
// size, compact 1 to 4 layers and full range 1 to 32 layers, in turn, each in one of the four
// orientations, 2 or 3 pixels per module, small pages), the four 32-layer symbols (151
// modules a side) on their own, and degraded copies of the clean pictures (blurred, speckled
// with noise and thresholded again). The pictures are held in
// memory; the folder zint and ImageMagick write to is removed as soon as they are loaded,
// so every benchmark can be repeated.
// ScanBar (max results 0) is timed on every picture, single-threaded; the peer, zxing-cpp's
// ReadBarcode restricted to Aztec, reads the same thresholded pictures in the same process
// and run. Each reader's time is the thread's CPU time, the best of several runs over a set
// (the machine may be shared). Counters: decode rate and milliseconds per picture of each
// reader, and "ratio" = our time / zxing-cpp's (below 1: faster).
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

#include "barcode/2d/aztec/TnBarcodeAztecReader.h"
#include "bench/barcode_bench_support.h"

namespace {

constexpr int kRuns = 3;

struct Sample {
  std::string text;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;  // 0 or 255 a pixel, top row first (the peer's input)
  std::vector<uint8_t> dib;   // the same picture as a pristine 1-bit DibSource
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }


// Codewords of each zint size (--vers 1-4 compact, 5-36 full range with 1 to 32 layers)
// and their bits.
int Codewords(int zintVersion) {
  const bool compact = zintVersion <= 4;
  const int layers = compact ? zintVersion : zintVersion - 4;
  const int bits = ((compact ? 88 : 112) + 16 * layers) * layers;
  const int size = layers <= 2 ? 6 : layers <= 8 ? 8 : layers <= 22 ? 10 : 12;
  return bits / size;
}

int CodewordBits(int zintVersion) {
  const int layers = zintVersion <= 4 ? zintVersion : zintVersion - 4;
  return layers <= 2 ? 6 : layers <= 8 ? 8 : layers <= 22 ? 10 : 12;
}

struct Samples {
  std::vector<Sample> all;
  std::vector<Sample> largest;  // 32 layers
  std::vector<Sample> degraded;
};

const Samples& GetSamples() {
  static Samples samples = [] {
    Samples out;
    char tmpl[] = "/tmp/tn_az_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    const std::string dir = tmpl;
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.";
    unsigned state = 4242;
    for (int i = 0; i < 150; ++i) {
      const int v = i % 36 + 1;
      const int rotation = 90 * ((i + i / 36) % 4);
      const int pixels = 2 + (i / 2) % 2;
      // About half the data bits of the symbol as mixed text (about 6 bits a character).
      const int length = std::max(2, Codewords(v) * CodewordBits(v) / 12);
      std::string text = "AZ" + std::to_string(i) + "-";
      while (static_cast<int>(text.size()) < length) {
        state = state * 1103515245u + 12345u;
        text += alphabet[(state >> 16) % 65];
      }
      const std::string base = dir + "/s" + std::to_string(i);
      bool made = false;
      for (int attempt = 0; attempt < 6 && !made; ++attempt) {
        text.resize(std::max<size_t>(2, static_cast<size_t>(length * (10 - attempt) / 10)));
        made = Run("zint -b 92 --vers=" + std::to_string(v) + " --scale=" + std::to_string(pixels / 2.0) +
                   " --rotate=" + std::to_string(rotation) + " --filetype=BMP -o " + Quote(base + ".bmp") + " -d " +
                   Quote(text) + " >/dev/null 2>&1");
      }
      if (!made) continue;
      const int border = 8 + (i * 7) % 13;
      // Degraded: blurred, speckled with noise and thresholded again (zxing-cpp's Aztec reader
      // loses turned symbols at this print size, so the symbols stay upright).
      const std::string degrade = " -blur 0x0." + std::to_string(5 + i % 4) + " -attenuate 0." +
                                  std::to_string(3 + i % 3) + " +noise Gaussian";
      if (!Run("convert-im6.q16 " + Quote(base + ".bmp") + " -bordercolor white -border " + std::to_string(border) +
               " \\( +clone -threshold 50% -depth 8 -write " + Quote(base + ".pgm") + " +delete \\) -seed " +
               std::to_string(i + 1) + degrade + " -threshold 50% -depth 8 " + Quote(base + "d.pgm") +
               " >/dev/null 2>&1"))
        continue;
      Sample sample;
      sample.text = text;
      if (!benchsupport::LoadThresholdedPgm(base + ".pgm", sample)) continue;
      if (v == 36) out.largest.push_back(sample);
      out.all.push_back(sample);
      Sample damaged;
      damaged.text = text;
      if (benchsupport::LoadThresholdedPgm(base + "d.pgm", damaged)) out.degraded.push_back(std::move(damaged));
    }
    Run("rm -rf " + Quote(dir));
    return out;
  }();
  return samples;
}

bool OursDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  RUVEZERUZARAVUDORIRU_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (RUVEZERUZARAVUDORIRU_ScanBar(scanner, 0, 0) != 0) return false;
  for (uint32_t i = 0; i < RUVEZERUZARAVUDORIRU_GetBarcodeCount(scanner); ++i) {
    CAztecBarcode* r = RUVEZERUZARAVUDORIRU_GetBarcode(scanner, i);
    const std::string v(reinterpret_cast<const char*>(RUVEZERUZARAVUDORIRU_GetBarcodeValue(r)),
                        RUVEZERUZARAVUDORIRU_GetBarcodeLen(r));
    if (v == s.text) return true;
  }
  return false;
}

void Report(benchmark::State& state, const std::vector<Sample>& samples) {
  if (samples.empty()) {
    state.SkipWithError("no pictures (zint or ImageMagick missing)");
    return;
  }
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  int decoded = 0;
  double seconds = 1e30;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      decoded = 0;
      const double start = benchsupport::ThreadSeconds();
      for (const Sample& s : samples) decoded += OursDecodes(s, scanner) ? 1 : 0;
      seconds = std::min(seconds, benchsupport::ThreadSeconds() - start);
    }
  }
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
  const double n = static_cast<double>(samples.size());
  state.counters["images"] = n;
  state.counters["rate"] = decoded / n;
  state.counters["ms_per_image"] = seconds * 1000.0 / n;
#ifdef TN_BENCH_HAVE_ZXING
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Aztec);
  int peerDecoded = 0;
  double peer = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    int read = 0;
    const double start = benchsupport::ThreadSeconds();
    for (const Sample& s : samples) {
      const ZXing::ImageView view(s.grey.data(), s.width, s.height, ZXing::ImageFormat::Lum);
      const ZXing::Result result = ZXing::ReadBarcode(view, hints);
      read += result.isValid() && result.text() == s.text ? 1 : 0;
    }
    peer = std::min(peer, benchsupport::ThreadSeconds() - start);
    peerDecoded = read;
  }
  state.counters["zxing_rate"] = peerDecoded / n;
  state.counters["zxing_ms_per_image"] = peer * 1000.0 / n;
  state.counters["ratio"] = peer > 0 ? seconds / peer : 0;
#endif
}

void BM_ScanBar(benchmark::State& state) { Report(state, GetSamples().all); }
BENCHMARK(BM_ScanBar)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScanBarDegraded(benchmark::State& state) { Report(state, GetSamples().degraded); }
BENCHMARK(BM_ScanBarDegraded)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScanBar32Layers(benchmark::State& state) { Report(state, GetSamples().largest); }
BENCHMARK(BM_ScanBar32Layers)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnbarcode1d
// A linear candidate that does not decode: zint's Matrix 2 of 5 (drawn with start and stop
// bars of four modules, which the reader stores as corrupted results) at 2, 3 and 4 pixels per
// module, upright and turned by 7 degrees either way, clean and blurred then thresholded:
// 18 small pictures generated at start into a temporary folder (removed when the program
// ends). ScanBar (max results 999, retry of corrupted results) is timed on each picture at
// performance 0 and 1, single-threaded; zxing-cpp's ReadBarcodes (every linear format) reads
// the same pixels as grey in the same process and run. Counters: milliseconds per picture
// (mean and the slowest picture) of each reader and "ratio" = our time / zxing-cpp's (below
// 1: faster). Each time is CPU time of the thread, the best of three passes.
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

#include "barcode/1d/TnBarcode1DReader.h"
#include "bench/barcode_bench_support.h"

#ifdef TN_BENCH_HAVE_ZXING
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#endif

namespace {

constexpr int kPasses = 3;

// The pristine DibSource (every scan works on a copy) and the peer's grey pixels.
using Picture = benchsupport::PbmPicture;
using benchsupport::ThreadSeconds;

std::string Quote(const std::string& s) { return "'" + s + "'"; }
bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

std::string& Folder() {
  static std::string folder;
  return folder;
}

void RemoveFolder() {
  if (!Folder().empty()) Run("rm -rf " + Quote(Folder()));
}

const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = [] {
    std::vector<Picture> out;
    char tmpl[] = "/tmp/tn_linear_undecodable_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    Folder() = tmpl;
    std::atexit(RemoveFolder);
    const std::string dir = tmpl;
    int n = 0;
    for (int pixels = 2; pixels <= 4; ++pixels) {
      for (int angle : {0, 7, -7}) {
        for (int blurred = 0; blurred < 2; ++blurred) {
          const std::string base = dir + "/m" + std::to_string(n++);
          if (!Run("zint -b 2 --scale=" + std::to_string(pixels / 2.0) + " --filetype=BMP -o " + Quote(base + ".bmp") +
                   " -d 1234567890 >/dev/null 2>&1"))
            continue;
          const std::string blur = blurred ? " -blur 0x1.2 -threshold 50%" : "";
          if (!Run("convert-im6.q16 " + Quote(base + ".bmp") + " -bordercolor white -border 40 -background white -rotate " +
                   std::to_string(angle) + blur + " -monochrome " + Quote(base + ".pbm") + " >/dev/null 2>&1"))
            continue;
          Picture p;
          if (benchsupport::LoadPbm(base + ".pbm", p)) out.push_back(std::move(p));
        }
      }
    }
    return out;
  }();
  return pictures;
}

// Best-of-passes time of each picture in seconds.
template <typename F>
std::vector<double> Time(const std::vector<Picture>& pictures, F&& read) {
  std::vector<double> best(pictures.size(), 0.0);
  for (int pass = 0; pass < kPasses; ++pass) {
    for (size_t i = 0; i < pictures.size(); ++i) {
      const double start = ThreadSeconds();
      read(pictures[i]);
      const double t = ThreadSeconds() - start;
      if (pass == 0 || t < best[i]) best[i] = t;
    }
  }
  return best;
}

void BM_Undecodable(benchmark::State& state) {
  const std::vector<Picture>& pictures = Pictures();
  if (pictures.empty()) {
    state.SkipWithError("no pictures (zint or ImageMagick missing)");
    return;
  }
  const uint8_t performance = static_cast<uint8_t>(state.range(0));
  int corrupted = 0;
  std::vector<double> ours;
  for (auto _ : state) {
    corrupted = 0;
    ours = Time(pictures, [&](const Picture& p) {
      void* scanner = TNBARCODE1DREADER_NewBarScanner();
      TNBARCODE1DREADER_SetPerformance(scanner, performance);
      std::vector<uint8_t> copy = p.dib;
      TNBARCODE1DREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
      TNBARCODE1DREADER_ScanBar(scanner, false, true, 999, 0, 0, 1.0f, 1.0f, 0.0);
      corrupted += TNBARCODE1DREADER_GetCorruptedBarcodeCount(scanner) > 0 ? 1 : 0;
      TNBARCODE1DREADER_FreeBarScanner(scanner);
    });
  }
  const double n = static_cast<double>(pictures.size());
  double sum = 0, worst = 0;
  for (double t : ours) {
    sum += t;
    worst = std::max(worst, t);
  }
  state.counters["pictures"] = n;
  state.counters["stored_corrupted"] = corrupted / (n * kPasses);
  state.counters["ms_per_picture"] = sum * 1000.0 / n;
  state.counters["ms_slowest"] = worst * 1000.0;
#ifdef TN_BENCH_HAVE_ZXING
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::LinearCodes);
  const std::vector<double> peer = Time(pictures, [&](const Picture& p) {
    const ZXing::ImageView view(p.grey.data(), p.width, p.height, ZXing::ImageFormat::Lum);
    benchmark::DoNotOptimize(ZXing::ReadBarcode(view, hints));
  });
  double peerSum = 0, peerWorst = 0;
  for (double t : peer) {
    peerSum += t;
    peerWorst = std::max(peerWorst, t);
  }
  state.counters["zxing_ms_per_picture"] = peerSum * 1000.0 / n;
  state.counters["zxing_ms_slowest"] = peerWorst * 1000.0;
  state.counters["ratio"] = peerSum > 0 ? sum / peerSum : 0;
#endif
}
BENCHMARK(BM_Undecodable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnbarcode1d
// ScanPatch on 300-dpi A4 pages holding the six patch-code types upright and turned, lines
// of text and two linear barcodes (tests/barcode/1d/linear_corpus.py "patches", drawn with
// PIL; the page and the same page turned by 180 degrees), against zxing-cpp sweeping the
// same pixels (as grey) for its linear formats, in the same run, both on one thread. Each
// page's time is the best of 5 runs (ScanPatch whitens the patches it finds, so each run
// gets a fresh copy of the page, made outside the timing). zxing-cpp 1.4 (Debian) aborts in
// its result merging when it finds several linear symbols on a page, so it stops at its
// first symbol (ReadBarcode), which only favours it. Counters: patches found per page,
// milliseconds per page, "ratio" = ScanPatch's time / zxing-cpp's (below 1: faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "barcode/1d/TnBarcode1DReader.h"

#ifdef TN_BENCH_HAVE_ZXING
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#endif

namespace {

constexpr int kRuns = 5;

struct Page {
  int width = 0, height = 0;
  std::vector<uint8_t> dib;   // DibSource: header, palette, rows bottom-up
  std::vector<uint8_t> grey;  // top-down, 0 black, 255 white
};

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A PBM (P4) as a DibSource at 300 dpi and as grey, optionally turned by 180 degrees.
bool LoadPbm(const std::string& path, bool turned, Page& page) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> page.width >> page.height;
  in.get();
  if (!in || magic != "P4" || page.width <= 0 || page.height <= 0) return false;
  const size_t rowBytes = (static_cast<size_t>(page.width) + 7) / 8;
  std::vector<uint8_t> bits(rowBytes * page.height);
  if (!in.read(reinterpret_cast<char*>(bits.data()), static_cast<std::streamsize>(bits.size()))) {
    return false;
  }
  const int w = page.width, h = page.height;
  page.grey.assign(static_cast<size_t>(w) * h, 255);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((bits[y * rowBytes + x / 8] & (0x80 >> (x & 7))) == 0) continue;
      const int px = turned ? w - 1 - x : x, py = turned ? h - 1 - y : y;
      page.grey[static_cast<size_t>(py) * w + px] = 0;
    }
  }
  const size_t stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  page.dib.assign(48 + stride * h, 0xFF);
  std::fill(page.dib.begin(), page.dib.begin() + 48, 0);
  Put32(page.dib, 0, 40);
  Put32(page.dib, 4, static_cast<uint32_t>(w));
  Put32(page.dib, 8, static_cast<uint32_t>(h));
  page.dib[12] = 1;
  page.dib[14] = 1;
  Put32(page.dib, 20, static_cast<uint32_t>(stride * h));
  Put32(page.dib, 24, 11811);
  Put32(page.dib, 28, 11811);
  page.dib[44] = page.dib[45] = page.dib[46] = 0xFF;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = page.dib.data() + 48 + static_cast<size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      if (page.grey[static_cast<size_t>(y) * w + x] == 0) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
  }
  return true;
}

const std::vector<Page>& Pages() {
  static std::vector<Page> pages = [] {
    std::vector<Page> out;
    char tmpl[] = "/tmp/tn_linear_patch_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    const std::string dir = tmpl;
    const std::string script = std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_corpus.py";
    const std::string command = "/usr/bin/python3 '" + script + "' patches '" + dir +
                                "/page.pbm' 300 > /dev/null";
    if (std::system(command.c_str()) == 0) {
      for (bool turned : {false, true}) {
        Page page;
        if (LoadPbm(dir + "/page.pbm", turned, page)) out.push_back(std::move(page));
      }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return out;
  }();
  return pages;
}

void BM_LinearPatchScan(benchmark::State& state) {
  const std::vector<Page>& pages = Pages();
  if (pages.empty()) {
    state.SkipWithError("no pages (PIL, numpy or zint missing)");
    return;
  }
  double ours = 0, peer = 0;
  int patches = 0, peerFound = 0;
  for (auto _ : state) {
    for (const Page& page : pages) {
      double best = 1e30;
      for (int run = 0; run < kRuns; ++run) {
        std::vector<uint8_t> copy = page.dib;
        void* scanner = TNBARCODE1DREADER_NewBarScanner();
        TNBARCODE1DREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
        const auto start = std::chrono::steady_clock::now();
        TNBARCODE1DREADER_ScanPatch(scanner);
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
        if (run == 0) patches += TNBARCODE1DREADER_GetPatchCodeCount(scanner);
        TNBARCODE1DREADER_FreeBarScanner(scanner);
      }
      ours += best;
#ifdef TN_BENCH_HAVE_ZXING
      ZXing::DecodeHints hints;
      hints.setFormats(ZXing::BarcodeFormat::LinearCodes);
      hints.setMaxNumberOfSymbols(1);
      const ZXing::ImageView view(page.grey.data(), page.width, page.height,
                                  ZXing::ImageFormat::Lum);
      best = 1e30;
      for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
        if (run == 0) peerFound += static_cast<int>(results.size());
      }
      peer += best;
#endif
    }
  }
  const double n = static_cast<double>(pages.size());
  state.counters["pages"] = n;
  state.counters["patches_per_page"] = patches / n;
  state.counters["ms_per_page"] = ours / n;
#ifdef TN_BENCH_HAVE_ZXING
  state.counters["zxing_found_per_page"] = peerFound / n;
  state.counters["zxing_ms_per_page"] = peer / n;
  state.counters["ratio"] = ours / peer;
#endif
}
BENCHMARK(BM_LinearPatchScan)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnfilters
// Blob finding on a 300-dpi A4 text page (2550 x 3300, rendered by ImageMagick): the tracer
// (IdentifyBlobs, 8-connected) and the collector (TOVANICFILTERS_BlobCollector_Collect)
// against Leptonica's pixConnComp (8-connected, in the same process) and, as a second peer,
// cv2.connectedComponentsWithStats (python3-opencv, one thread). The counter `ratio` is our
// time / pixConnComp's; `cv_ratio` our time / OpenCV's; `boxes` and `peer_boxes` the counts.
#include <benchmark/benchmark.h>

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filters/TovanicFilters.h"
#include "filters/cleanup/tracer/BlobTracer.h"

namespace {

// Times two blob finders on one page of text and sets their mean call time against the best times
// of two peer libraries. Page draws the text through Python once and keeps it twice, as a file for
// the peers and as packed bits for our calls. The peers' results sit in function-local statics
// too, so the first benchmark to finish its loop pays for them and the second reuses them. When
// drawing fails, the bits stay white, the peers report zero seconds and the ratios are left out.
constexpr int kWidth = 2550;
constexpr int kHeight = 3300;
// Rows are rounded up to whole 32-bit words: 2550 pixels need 319 bytes, and (2550 + 31) / 32 * 4
// gives 320.
constexpr int kStride = (kWidth + 31) / 32 * 4;

struct TextPage {
  std::vector<unsigned char> bits;  // 0 black
  std::string pbm;                  // the rendered file
};

const TextPage& Page() {
  static const TextPage page = [] {
    TextPage p;
    // The buffer gets its full size before any step that can fail, so each early return still
    // hands out a whole white page for the runs to read.
    p.bits.assign(static_cast<size_t>(kStride) * kHeight, 0xFF);
    char dir[] = "/tmp/tn_blob_benchXXXXXX";
    if (!mkdtemp(dir)) return p;
    p.pbm = std::string(dir) + "/page.pbm";
    // Lines of DejaVu Sans at 11 pt (46 px) drawn by PIL, as on a page of running text.
    const std::string command =
        "/usr/bin/python3 -c \"\n"
        "from PIL import Image, ImageDraw, ImageFont\n"
        "img = Image.new('1', (" + std::to_string(kWidth) + ", " + std::to_string(kHeight) + "), 1)\n"
        "d = ImageDraw.Draw(img)\n"
        "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 38)\n"
        "for i, y in enumerate(range(150, 3150, 60)):\n"
        "    d.text((150, y), 'Lorem ipsum dolor sit amet, consectetur adipiscing elit %d; sed do eiusmod.' % i, font=f, fill=0)\n"
        "img.save('" + p.pbm + "')\n\" 2>/dev/null";
    if (std::system(command.c_str()) != 0) return p;
    Pix* pix = pixRead(p.pbm.c_str());
    if (!pix) return p;
    for (int y = 0; y < kHeight && y < static_cast<int>(pixGetHeight(pix)); ++y)
      for (int x = 0; x < kWidth && x < static_cast<int>(pixGetWidth(pix)); ++x) {
        l_uint32 v = 0;
        pixGetPixel(pix, x, y, &v);
        // Leptonica holds black as 1, while here 0 is black, so a set pixel clears its bit. The
        // leftmost pixel is the top bit: x = 10 falls in byte 1 under mask 0x20, which turns 0xFF
        // into 0xDF.
        if (v) p.bits[static_cast<size_t>(y) * kStride + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
      }
    pixDestroy(&pix);
    return p;
  }();
  return page;
}

struct Peer {
  double seconds = 0;
  int boxes = 0;
};

const Peer& Leptonica() {
  static const Peer peer = [] {
    Peer p;
    Pix* pix = pixRead(Page().pbm.c_str());
    if (!pix) return p;
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      Boxa* boxa = pixConnComp(pix, nullptr, 8);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      p.boxes = boxaGetCount(boxa);
      boxaDestroy(&boxa);
    }
    pixDestroy(&pix);
    p.seconds = best;
    return p;
  }();
  return peer;
}

const Peer& OpenCv() {
  static const Peer peer = [] {
    Peer p;
    // OpenCV labels nonzero pixels, hence the inversion that makes black text the foreground. Its
    // count includes the background label, hence n - 1. The shell gets the script between single
    // quotes, so the script itself may not contain one.
    const std::string script =
        "import sys, time, numpy as np, cv2\n"
        "cv2.setNumThreads(1)\n"
        "img = 255 - cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)\n"
        "best = 1e9\n"
        "for _ in range(5):\n"
        "    t = time.perf_counter()\n"
        "    n, _, _, _ = cv2.connectedComponentsWithStats(img, connectivity=8)\n"
        "    best = min(best, time.perf_counter() - t)\n"
        "print(best, n - 1)\n";
    const std::string command = "/usr/bin/python3 -c '" + script + "' " + Page().pbm;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      double s = 0;
      int n = 0;
      if (std::fscanf(pipe, "%lf %d", &s, &n) == 2) {
        p.seconds = s;
        p.boxes = n;
      }
      pclose(pipe);
    }
    return p;
  }();
  return peer;
}

template <typename Run>
void Time(benchmark::State& state, Run run) {
  // One copy serves all iterations, so a run that altered the bits would pass its changes on to
  // the next one.
  std::vector<unsigned char> work = Page().bits;
  double seconds = 0;
  long long calls = 0;
  int boxes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    boxes = run(work.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++calls;
  }
  state.counters["boxes"] = boxes;
  state.counters["peer_boxes"] = Leptonica().boxes;
  state.counters["cv_boxes"] = OpenCv().boxes;
  if (Leptonica().seconds > 0) state.counters["ratio"] = seconds / calls / Leptonica().seconds;
  if (OpenCv().seconds > 0) state.counters["cv_ratio"] = seconds / calls / OpenCv().seconds;
}

void BM_IdentifyBlobs(benchmark::State& state) {
  Time(state, [](unsigned char* bits) {
    int count = 0;
    tagTVC_RECT* rects = nullptr;
    IdentifyBlobs(bits, 1, kStride, 0, 0, kWidth, kHeight, &count, &rects, false);
    // The array is released with free, and that release is part of the measured call, as the
    // collector's own release is below.
    std::free(rects);
    return count;
  });
}
BENCHMARK(BM_IdentifyBlobs)->Unit(benchmark::kMillisecond);

void BM_BlobCollector(benchmark::State& state) {
  Time(state, [](unsigned char* bits) {
    BLOB_BOX* boxes = nullptr;
    int count = 0;
    TOVANICFILTERS_BlobCollector_Collect(&boxes, &count, bits, kWidth, kHeight, kStride, 4);
    TOVANICFILTERS_BlobCollector_Release(boxes);
    return count;
  });
}
BENCHMARK(BM_BlobCollector)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

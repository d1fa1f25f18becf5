// bench-library: tnvision
// Layout analyser and connected-component exports on a 1-bit A4 page (2480 x 3508, 300 dpi,
// 50 lines of DejaVu Sans drawn by PIL), each against its peer on the same page in the same
// run, all on one thread:
// - DOCUMENTANALYZER_BlobCollector_Collect (8-connected, no filter, no sorting) against
//   cv2.connectedComponentsWithStats (cv2.setNumThreads(1), best of 5);
// - LAYOUTANALYSIS_DoLayoutAnalysis2 (set-up, layout, result arrays) against the OCR library's
//   public AnalyseLayout on an API object prepared the same way (SetImage + AnalyseLayout),
//   timed in alternation.
// Counter `ratio` = our time / the peer's (below 1: faster); `blocks`/`peer_blocks` compare
// the results.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vision/ocr/ConnectedComponents.h"
#include "vision/ocr/LayoutAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
// Rows are padded to whole 32-bit words: (2480 + 31) / 32 = 78 words, so 312 bytes, of which the
// pixels fill 310 and the last two are padding.
constexpr int kStride = (kWidth + 31) / 32 * 4;

struct Page {
  std::string pbm;
  // Rows of kStride bytes, top row first, with the leftmost pixel in the highest bit of each byte.
  std::vector<unsigned char> bits;  // 0 black
};

// Draws the page on the first call and keeps it for the whole run, so both benchmarks work on the
// same pixels. When a step fails the page comes back early with its bits still at full size and
// all white; pbm stays empty if the folder could not be made.
const Page& A4() {
  static const Page page = [] {
    Page p;
    // Starting from all ones makes the page and its row padding white, so the loop below only has
    // to clear the black pixels.
    p.bits.assign(static_cast<size_t>(kStride) * kHeight, 0xFF);
    char dir[] = "/tmp/tn_layout_benchXXXXXX";
    if (!mkdtemp(dir)) return p;
    p.pbm = std::string(dir) + "/page.pbm";
    const std::string command =
        "/usr/bin/python3 -c \"\n"
        "from PIL import Image, ImageDraw, ImageFont\n"
        "img = Image.new('1', (" + std::to_string(kWidth) + ", " + std::to_string(kHeight) +
        "), 1)\n"
        "d = ImageDraw.Draw(img)\n"
        "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 38)\n"
        "for i, y in enumerate(range(150, 3300, 63)):\n"
        "    d.text((150, y), 'Lorem ipsum dolor sit amet, consectetur adipiscing elit %d; sed "
        "do eiusmod.' % i, font=f, fill=0)\n"
        "img.save('" + p.pbm + "')\n\" 2>/dev/null";
    if (std::system(command.c_str()) != 0) return p;
    Pix* pix = pixRead(p.pbm.c_str());
    if (!pix) return p;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        l_uint32 v = 0;
        pixGetPixel(pix, x, y, &v);
        // Leptonica gives 1 for black in a 1-bit image, the opposite of bits, so a set pixel
        // clears its bit. For x = 10 that is byte 1 of the row and mask 0x80 >> 2 = 0x20.
        if (v) p.bits[static_cast<size_t>(y) * kStride + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
      }
    pixDestroy(&pix);
    return p;
  }();
  return page;
}

// Looks the OpenMP call up in the running process, so the bench needs no OpenMP at link time and
// does nothing when no such runtime is loaded. With zero active levels allowed, each parallel
// region runs on one thread.
void SingleThreaded() {
  using SetLevels = void (*)(int);
  if (auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
    set(0);
}

void BM_BlobCollectorCollect(benchmark::State& state) {
  const Page& page = A4();
  // The peer: OpenCV on the same page, one thread, best of five.
  static double peerSeconds = 0;
  static int peerBlocks = 0;
  // Zero means not measured yet. The statics keep the peer's result if the library calls this
  // function more than once, so the Python process is not started again after a good run.
  if (peerSeconds == 0) {
    // The script goes to the shell inside single quotes, so it may use only double quotes itself.
    // Subtracting from 255 makes the text nonzero, which OpenCV takes as foreground, and n - 1
    // leaves out the background label.
    const std::string script =
        "import sys, time, cv2\n"
        "cv2.setNumThreads(1)\n"
        "img = 255 - cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)\n"
        "best = 1e9\n"
        "for _ in range(5):\n"
        "    t = time.perf_counter()\n"
        "    n, _, _, _ = cv2.connectedComponentsWithStats(img, connectivity=8)\n"
        "    best = min(best, time.perf_counter() - t)\n"
        "print(best, n - 1)\n";
    const std::string command = "/usr/bin/python3 -c '" + script + "' " + page.pbm;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      // Both numbers must parse; otherwise the time goes back to 0, which also suppresses the
      // ratio counter below.
      if (std::fscanf(pipe, "%lf %d", &peerSeconds, &peerBlocks) != 2) peerSeconds = 0;
      pclose(pipe);
    }
  }
  const RawBitmapRegion region{kWidth, kHeight, kStride, 1, 0, 0, kWidth, kHeight};
  const ComponentSizeLimits none{0, 0, 0, 0, 0, 0};
  double best = 1e9;
  int32_t count = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    SegmentationBlock* blocks = nullptr;
    DOCUMENTANALYZER_BlobCollector_Collect(&blocks, &count, page.bits.data(), 8, 0, 0, region,
                                           none, 0, 0, 0, nullptr);
    // Releasing the blocks is part of the timed work, and gives back each iteration's result
    // before the next one allocates its own.
    DOCUMENTANALYZER_BlobCollector_Release(blocks);
    best = std::min(best, Seconds(start));
  }
  state.counters["blocks"] = count;
  state.counters["peer_blocks"] = peerBlocks;
  state.counters["ms"] = best * 1e3;
  state.counters["peer_ms"] = peerSeconds * 1e3;
  if (peerSeconds > 0) state.counters["ratio"] = best / peerSeconds;
}
BENCHMARK(BM_BlobCollectorCollect)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DoLayoutAnalysis2(benchmark::State& state) {
  // Has to come before either engine runs, since both are to be timed on one thread.
  SingleThreaded();
  const Page& page = A4();
  // One engine serves all iterations and is made outside the timing, as is the peer's API object.
  TovanicLayoutAnalyser* engine = LAYOUTANALYSIS_NewEngine();

  tesseract::TessBaseAPI peer;
  // Mode 2 is automatic page segmentation without orientation detection or recognition, so the
  // peer does layout work only.
  peer.SetVariable("tessedit_pageseg_mode", "2");
  peer.SetVariable("classify_enable_adaptive_matcher", "0");
  peer.SetVariable("pageseg_devanagari_split_strategy", "1");
  peer.SetVariable("pageseg_apply_music_mask", "0");
  peer.InitForAnalysePage();
  Pix* pix = pixRead(page.pbm.c_str());
  // A PBM file carries no resolution, so it is set here to the same 300 dpi that our call
  // receives.
  pixSetResolution(pix, 300, 300);

  double ours = 0, theirs = 0;
  int32_t blocks = 0;
  int peerBlocks = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    TESSERACT_BLOCK* b = nullptr;
    TESSERACT_PARAGRAPH* p = nullptr;
    TESSERACT_TEXT_LINE* l = nullptr;
    TESSERACT_WORD* w = nullptr;
    TESSERACT_CHARACTER* c = nullptr;
    LAYOUTANALYSIS_DoLayoutAnalysis2(engine, false, page.bits.data(), Int32Pair{kWidth, kHeight},
                                     kStride, Int32Pair{300, 300},
                                     Int32Rect{0, 0, kWidth, kHeight}, &b, &blocks, &p, &l, &w,
                                     &c);
    // Times are summed over the iterations on both sides, unlike the best-of figure of the
    // collector benchmark, so the ratio compares totals.
    ours += Seconds(start);

    start = Clock::now();
    // Setting the image again drops the peer's earlier results; without it, later iterations would
    // not repeat the whole analysis.
    peer.SetImage(pix);
    std::unique_ptr<tesseract::PageIterator> it(peer.AnalyseLayout());
    theirs += Seconds(start);
    peerBlocks = 0;
    // The iterator already stands on the first block, so the count goes up before Next is called.
    // A null iterator leaves the count at 0. Counting happens after the clock has been read.
    if (it) do {
        ++peerBlocks;
      } while (it->Next(tesseract::RIL_BLOCK));
  }
  pixDestroy(&pix);
  LAYOUTANALYSIS_DeleteEngine(engine);
  state.counters["blocks"] = blocks;
  state.counters["peer_blocks"] = peerBlocks;
  if (theirs > 0) state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_DoLayoutAnalysis2)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnfilters
// Inverted-text corrections on a 300-dpi A4 page (2480 x 3508) with black text and
// mid-grey boxes holding white headings, each against its peer on the same pixels in the
// same run, single-threaded: ProcessInvertedText on the grey page against
// cv2.adaptiveThreshold (mean, block 101; python3-opencv, cv2.setNumThreads(1)), and
// AutoInvertText on the 1-bit form (black bars with white headings) against pixConnComp
// (4-connected, boxes only). The counter `ratio` is our time / the peer's (below 1: faster).
#include <benchmark/benchmark.h>

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filters/TovanicFilters.h"

namespace {

// The Python script in ThePages repeats this size as the literals 2480 and 3508, so the two must
// change together. Otherwise the raw bytes no longer line up with the rows read here.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
// Rows are rounded up to whole 32-bit words: (2480 + 31) / 32 * 4 = 312 bytes, of which 310 hold
// pixels and 2 are padding.
constexpr int kBitStride = (kWidth + 31) / 32 * 4;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Pages {
  std::string dir;
  std::vector<unsigned char> grey;     // rows of kWidth bytes
  std::vector<unsigned char> bitonal;  // rows of kBitStride bytes, 1 white
};

const Pages& ThePages() {
  // The static lambda builds the pages on the first call, and later calls share them. Each early
  // return hands back whatever was filled so far, leaving the remaining vectors empty.
  static const Pages pages = [] {
    Pages p;
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tn_inverted_benchXXXXXX";
    if (!mkdtemp(dir)) return p;
    p.dir = dir;
    const std::string script = p.dir + "/make.py";
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f) return p;
    // Blocks are 200 + 7 * 64 + 40 = 688 rows apart, so the boxes start at rows 200, 888, 1576,
    // 2264 and 2952. The fixed seed repeats the same noise in each run, and the clip stops a white
    // heading plus noise from wrapping round to a dark byte.
    std::fputs(
        "import sys, numpy as np\n"
        "from PIL import Image, ImageDraw, ImageFont\n"
        "w, h = 2480, 3508\n"
        "font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 40)\n"
        "big = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 64)\n"
        "def page(box, heading):\n"
        "    img = Image.new('L', (w, h), 236)\n"
        "    d = ImageDraw.Draw(img)\n"
        "    y = 200\n"
        "    for block in range(5):\n"
        "        d.rectangle([200, y, 2280, y + 140], fill=box)\n"
        "        d.text((260, y + 35), 'SECTION %d  QUARTERLY REPORT' % block, font=big, fill=heading)\n"
        "        y += 200\n"
        "        for i in range(7):\n"
        "            d.text((200, y), 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do %d' % i, font=font, fill=20)\n"
        "            y += 64\n"
        "        y += 40\n"
        "    return img\n"
        "g = np.asarray(page(118, 255), dtype=np.float64) + np.random.RandomState(5).normal(0, 4, (h, w))\n"
        "np.clip(g, 0, 255).astype(np.uint8).tofile(sys.argv[1] + '/grey.raw')\n"
        "page(0, 255).point(lambda v: 0 if v < 128 else 255).convert('1').save(sys.argv[1] + '/bitonal.pbm')\n",
        f);
    // Closing flushes the script to disk before the interpreter opens it.
    std::fclose(f);
    if (std::system(("/usr/bin/python3 " + script + " " + p.dir).c_str()) != 0) return p;
    p.grey.resize(static_cast<size_t>(kWidth) * kHeight);
    FILE* in = std::fopen((p.dir + "/grey.raw").c_str(), "rb");
    // A short read clears the page, so the benchmark skips instead of timing partly filled pixels.
    if (!in || std::fread(p.grey.data(), 1, p.grey.size(), in) != p.grey.size()) p.grey.clear();
    if (in) std::fclose(in);
    if (Pix* pix = pixRead((p.dir + "/bitonal.pbm").c_str())) {
      // Start from all white, padding bits included, so that the loop has just the ink to clear.
      p.bitonal.assign(static_cast<size_t>(kBitStride) * kHeight, 0xFF);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          l_uint32 v = 0;
          pixGetPixel(pix, x, y, &v);
          // Leptonica holds black as 1 and this buffer holds it as 0, so a set pixel clears its
          // bit. Bits run from the high end: x = 10 is in byte 1 with mask 0x80 >> 2 = 0x20, so
          // the byte is ANDed with 0xDF.
          if (v) p.bitonal[static_cast<size_t>(y) * kBitStride + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
        }
      pixDestroy(&pix);
    }
    return p;
  }();
  return pages;
}

// `ours` is the total over all calls while `peer` is seconds for one call. With 0.5 s over 10
// calls and a peer of 0.025 s the ratio is 2. A peer time of 0 leaves the ratio out.
void Report(benchmark::State& state, double ours, long long calls, double peer) {
  state.counters["peer_ms"] = peer * 1e3;
  if (peer > 0 && calls > 0) state.counters["ratio"] = ours / calls / peer;
}

// Best time of cv2.adaptiveThreshold (mean, block 101) on the grey page.
double OpenCvAdaptiveSeconds() {
  const Pages& p = ThePages();
  // The shell receives the script inside single quotes, so its text must not contain one.
  const std::string command =
      "/usr/bin/python3 -c '"
      "import sys, time, numpy as np, cv2\n"
      "cv2.setNumThreads(1)\n"
      "img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(" + std::to_string(kHeight) + ", " +
      std::to_string(kWidth) + ")\n"
      "best = 1e9\n"
      "for _ in range(7):\n"
      "    t = time.perf_counter()\n"
      "    cv2.adaptiveThreshold(img, 255, cv2.ADAPTIVE_THRESH_MEAN_C, cv2.THRESH_BINARY, 101, 10)\n"
      "    best = min(best, time.perf_counter() - t)\n"
      "print(best)\n' " + p.dir + "/grey.raw";
  // Stays 0 if the pipe cannot be opened or nothing is printed, which Report takes as no peer
  // time.
  double result = 0;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[64] = {0};
    if (std::fgets(line, sizeof line, pipe)) result = std::atof(line);
    pclose(pipe);
  }
  return result;
}

void BM_ProcessInvertedText(benchmark::State& state) {
  const Pages& p = ThePages();
  if (p.grey.empty()) {
    state.SkipWithError("no page");
    return;
  }
  std::vector<unsigned char> work(p.grey.size());
  double seconds = 0;
  long long calls = 0;
  bool found = false, rewritten = false;
  for (auto _ : state) {
    state.PauseTiming();
    // The filter works in place, so each iteration needs the original pixels again.
    std::memcpy(work.data(), p.grey.data(), work.size());
    state.ResumeTiming();
    // A separate clock is kept beside the library's timer because Report needs our seconds as a
    // number.
    const auto start = std::chrono::steady_clock::now();
    const int status = TOVANICFILTERS_ProcessInvertedText(work.data(), kWidth, kWidth, kHeight, 0, 0, kWidth,
                                                          kHeight, &found, &rewritten);
    seconds += Seconds(start);
    ++calls;
    benchmark::DoNotOptimize(status);
  }
  // Flag from the last call, shown so that a run that left the page alone can be told from one
  // that did the work.
  state.counters["rewritten"] = rewritten;
  // The peer runs after the loop, so the Python process does not compete with the timed calls.
  Report(state, seconds, calls, OpenCvAdaptiveSeconds());
}
BENCHMARK(BM_ProcessInvertedText)->Unit(benchmark::kMillisecond);

void BM_AutoInvertText(benchmark::State& state) {
  const Pages& p = ThePages();
  if (p.bitonal.empty()) {
    state.SkipWithError("no page");
    return;
  }
  std::vector<unsigned char> work(p.bitonal.size());
  double seconds = 0;
  long long calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), p.bitonal.data(), work.size());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int status = TOVANICFILTERS_AutoInvertText(work.data(), kWidth, kHeight, 1, kBitStride, 300, 300, 400, 80,
                                                     50, 100, 1, 0, nullptr, 0);
    seconds += Seconds(start);
    ++calls;
    benchmark::DoNotOptimize(status);
  }
  // Compares the last output with the input: 1 if at least one byte differs, 0 if the page came
  // back unchanged.
  state.counters["inverted"] = work != p.bitonal;
  Pix* pix = pixRead((p.dir + "/bitonal.pbm").c_str());
  double peer = 1e9;
  // Best of five. The boxes are freed after the clock is read, so freeing them does not count
  // against the peer.
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Boxa* boxa = pixConnComp(pix, nullptr, 4);
    peer = std::min(peer, Seconds(start));
    boxaDestroy(&boxa);
  }
  pixDestroy(&pix);
  Report(state, seconds, calls, peer);
}
BENCHMARK(BM_AutoInvertText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnfilters
// Blur, adaptive threshold and skew on a 300-dpi A4 page (2480 x 3508), each against its
// peer on the same pixels in the same run, single-threaded: Gaussian r = 3 and r = 20 at 24
// bits against cv2.GaussianBlur with the same kernel size (python3-opencv,
// cv2.setNumThreads(1)); ThresholdSauvolaContrastNorm against pixContrastNorm +
// pixSauvolaBinarizeTiled called directly; GetSkewAngle (+-5 degrees, step 0.1) against
// pixFindSkew. The counter `ratio` is our best time / the peer's best time (below 1: faster).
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

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Pages {
  std::string dir;
  std::vector<unsigned char> grey;    // 8-bit, rows of kWidth bytes
  std::vector<unsigned char> colour;  // 24-bit, rows of 3 kWidth bytes
  std::vector<unsigned char> bitonal;  // 1-bit page rotated 2 degrees, rows of kBitStride bytes
};
constexpr int kBitStride = (kWidth + 31) / 32 * 4;

// Text lines (DejaVu Sans drawn by PIL) on paper with a lighting gradient and noise; the
// 1-bit page is the same text rotated by 2 degrees.
const Pages& ThePages() {
  static const Pages pages = [] {
    Pages p;
    char dir[] = "/tmp/tn_background_benchXXXXXX";
    if (!mkdtemp(dir)) return p;
    p.dir = dir;
    const std::string script = p.dir + "/make.py";
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f) return p;
    std::fputs(
        "import sys, numpy as np\n"
        "from PIL import Image, ImageDraw, ImageFont\n"
        "w, h = 2480, 3508\n"
        "img = Image.new('L', (w, h), 255)\n"
        "d = ImageDraw.Draw(img)\n"
        "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 40)\n"
        "for i, y in enumerate(range(250, 3300, 64)):\n"
        "    d.text((200, y), 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do %d' % i, font=f, fill=20)\n"
        "rot = img.rotate(2.0, resample=Image.BILINEAR, fillcolor=255).point(lambda v: 0 if v < 128 else 255).convert('1')\n"
        "a = np.asarray(img, dtype=np.float64)\n"
        "yy, xx = np.mgrid[0:h, 0:w]\n"
        "light = 0.75 + 0.25 * np.cos((xx - w / 2) / w * 2.5) * np.cos((yy - h / 2) / h * 2.5)\n"
        "rng = np.random.RandomState(5)\n"
        "g = np.clip(a * light + rng.normal(0, 6, a.shape), 0, 255).astype(np.uint8)\n"
        "g.tofile(sys.argv[1] + '/grey.raw')\n"
        "np.stack([g, np.clip(g.astype(int) - 12, 0, 255).astype(np.uint8), g], axis=2).tofile(sys.argv[1] + '/colour.raw')\n"
        "rot.save(sys.argv[1] + '/rotated.pbm')\n",
        f);
    std::fclose(f);
    if (std::system(("/usr/bin/python3 " + script + " " + p.dir).c_str()) != 0) return p;
    auto read = [](const std::string& path, size_t size) {
      std::vector<unsigned char> data(size);
      FILE* in = std::fopen(path.c_str(), "rb");
      if (!in || std::fread(data.data(), 1, size, in) != size) data.clear();
      if (in) std::fclose(in);
      return data;
    };
    p.grey = read(p.dir + "/grey.raw", static_cast<size_t>(kWidth) * kHeight);
    p.colour = read(p.dir + "/colour.raw", static_cast<size_t>(kWidth) * kHeight * 3);
    if (Pix* pix = pixRead((p.dir + "/rotated.pbm").c_str())) {
      p.bitonal.assign(static_cast<size_t>(kBitStride) * kHeight, 0xFF);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          l_uint32 v = 0;
          pixGetPixel(pix, x, y, &v);
          if (v) p.bitonal[static_cast<size_t>(y) * kBitStride + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
        }
      pixDestroy(&pix);
    }
    return p;
  }();
  return pages;
}

// Best time of cv2.GaussianBlur with a ksize x ksize kernel on the colour page.
double OpenCvGaussianSeconds(int ksize) {
  const Pages& p = ThePages();
  const std::string command =
      "/usr/bin/python3 -c '"
      "import sys, time, numpy as np, cv2\n"
      "cv2.setNumThreads(1)\n"
      "img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(" + std::to_string(kHeight) + ", " +
      std::to_string(kWidth) + ", 3)\n"
      "best = 1e9\n"
      "for _ in range(7):\n"
      "    t = time.perf_counter()\n"
      "    cv2.GaussianBlur(img, (" + std::to_string(ksize) + ", " + std::to_string(ksize) + "), 0)\n"
      "    best = min(best, time.perf_counter() - t)\n"
      "print(best)\n' " + p.dir + "/colour.raw";
  double result = 0;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[64] = {0};
    if (std::fgets(line, sizeof line, pipe)) result = std::atof(line);
    pclose(pipe);
  }
  return result;
}

// Our calls' times (sum and best) against the peer's best: the ratio compares best with
// best, so that a busy machine does not weigh on one side only.
struct Calls {
  double seconds = 0, best = 1e9;
  long long count = 0;
  void Add(double t) {
    seconds += t;
    best = std::min(best, t);
    ++count;
  }
};

void Report(benchmark::State& state, const Calls& calls, double peer) {
  state.counters["peer_ms"] = peer * 1e3;
  if (calls.count > 0) {
    state.counters["best_ms"] = calls.best * 1e3;
    state.counters["mean_ms"] = calls.seconds / calls.count * 1e3;
  }
  if (peer > 0 && calls.count > 0) state.counters["ratio"] = calls.best / peer;
}

void BM_Gaussian24(benchmark::State& state) {
  const int radius = static_cast<int>(state.range(0));
  const Pages& p = ThePages();
  if (p.colour.empty()) {
    state.SkipWithError("no page");
    return;
  }
  std::vector<unsigned char> work(p.colour.size());
  Calls calls;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), p.colour.data(), work.size());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int status = TOVANICFILTERS_Gaussian(work.data(), radius, kWidth, kHeight, 24, kWidth * 3, 0, 0,
                                               kWidth, kHeight);
    calls.Add(Seconds(start));
    benchmark::DoNotOptimize(status);
  }
  Report(state, calls, OpenCvGaussianSeconds(2 * radius + 1));
}
BENCHMARK(BM_Gaussian24)->Arg(3)->Arg(20)->Unit(benchmark::kMillisecond);

// Best of five runs of a Leptonica job.
template <typename Job>
double BestOfFive(Job job) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    job();
    best = std::min(best, Seconds(start));
  }
  return best;
}

Pix* GreyPix() {
  const Pages& p = ThePages();
  Pix* pix = pixCreate(kWidth, kHeight, 8);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixSetPixel(pix, x, y, p.grey[static_cast<size_t>(y) * kWidth + x]);
  return pix;
}

// Contrast normalisation (tiles width / 25 x height / 30, difference 50, smoothing 2) then
// Sauvola (half-size 8, factor 0.35, 2 x 2 tiles), as the export calls them.
void BM_SauvolaContrastNorm(benchmark::State& state) {
  const Pages& p = ThePages();
  if (p.grey.empty()) {
    state.SkipWithError("no page");
    return;
  }
  const int destinationStride = (kWidth + 31) / 32 * 4;
  std::vector<unsigned char> destination(static_cast<size_t>(destinationStride) * kHeight);
  Calls calls;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = TOVANICFILTERS_ThresholdSauvolaContrastNorm(p.grey.data(), kWidth, destination.data(),
                                                                   destinationStride, kWidth, kHeight, 2, 2, 50, 0.35);
    calls.Add(Seconds(start));
    benchmark::DoNotOptimize(status);
  }
  Pix* pix = GreyPix();
  const double peer = BestOfFive([&] {
    Pix* normalised = pixContrastNorm(nullptr, pix, kWidth / 25, kHeight / 30, 50, 2, 2);
    Pix* result = nullptr;
    pixSauvolaBinarizeTiled(normalised, 8, 0.35f, 2, 2, nullptr, &result);
    pixDestroy(&result);
    pixDestroy(&normalised);
  });
  pixDestroy(&pix);
  Report(state, calls, peer);
}
BENCHMARK(BM_SauvolaContrastNorm)->Unit(benchmark::kMillisecond);

// +-5 degrees in steps of 0.1 on the page turned by 2 degrees, against pixFindSkew.
void BM_GetSkewAngle(benchmark::State& state) {
  const Pages& p = ThePages();
  if (p.bitonal.empty()) {
    state.SkipWithError("no page");
    return;
  }
  double angle = 0;
  Calls calls;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = TOVANICFILTERS_GetSkewAngle(p.bitonal.data(), kWidth, kHeight, kBitStride, &angle, 0, 0.0, 5.0, 0.1);
    calls.Add(Seconds(start));
    benchmark::DoNotOptimize(status);
  }
  Pix* pix = pixRead((p.dir + "/rotated.pbm").c_str());
  float leptonica = 0, confidence = 0;
  const double peer = BestOfFive([&] { pixFindSkew(pix, &leptonica, &confidence); });
  pixDestroy(&pix);
  state.counters["angle"] = angle;
  state.counters["peer_angle"] = leptonica;
  Report(state, calls, peer);
}
BENCHMARK(BM_GetSkewAngle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnfilters
// Page checks on a 300-dpi A4 page (2480 x 3508, 1 bit) with a black border on the left and
// top, two punch holes and a few lines of text (DejaVu Sans drawn by PIL): IsBlank with its
// border, punch-hole and small-mark looks, and BordersDetection, against Leptonica's
// pixFindPageForeground and pixConnComp (8-connected) on the same page in the same run,
// single-threaded. `ratio` = our time / the two Leptonica calls together; the combined
// benchmark is the one the goal (2x) is about.
#include <benchmark/benchmark.h>

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "filters/TovanicFilters.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kStride = (kWidth + 31) / 32 * 4;

struct Page {
  std::vector<unsigned char> bits;  // 0 black
  std::string pbm;
};

const Page& ThePage() {
  static const Page page = [] {
    Page p;
    p.bits.assign(static_cast<size_t>(kStride) * kHeight, 0xFF);
    char dir[] = "/tmp/tn_page_benchXXXXXX";
    if (!mkdtemp(dir)) return p;
    p.pbm = std::string(dir) + "/page.pbm";
    const std::string command =
        "/usr/bin/python3 -c \"\n"
        "from PIL import Image, ImageDraw, ImageFont\n"
        "img = Image.new('1', (2480, 3508), 1)\n"
        "d = ImageDraw.Draw(img)\n"
        "d.rectangle([0, 0, 39, 3507], fill=0)\n"
        "d.rectangle([0, 0, 2479, 24], fill=0)\n"
        "d.ellipse([100, 800, 179, 879], fill=0)\n"
        "d.ellipse([100, 2600, 179, 2679], fill=0)\n"
        "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 38)\n"
        "for i, y in enumerate(range(300, 600, 60)):\n"
        "    d.text((300, y), 'Lorem ipsum dolor sit amet, consectetur adipiscing elit %d.' % i, font=f, fill=0)\n"
        "img.save('" + p.pbm + "')\n\" 2>/dev/null";
    if (std::system(command.c_str()) != 0) return p;
    Pix* pix = pixRead(p.pbm.c_str());
    if (!pix) return p;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        l_uint32 v = 0;
        pixGetPixel(pix, x, y, &v);
        if (v) p.bits[static_cast<size_t>(y) * kStride + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
      }
    pixDestroy(&pix);
    return p;
  }();
  return page;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of five runs of the two Leptonica calls on the same page.
double PeerSeconds() {
  static const double seconds = [] {
    Pix* pix = pixRead(ThePage().pbm.c_str());
    if (!pix) return 0.0;
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      Box* box = pixFindPageForeground(pix, 128, 70, 40, 0, nullptr);
      Boxa* boxa = pixConnComp(pix, nullptr, 8);
      best = std::min(best, Seconds(start));
      boxDestroy(&box);
      boxaDestroy(&boxa);
    }
    pixDestroy(&pix);
    return best;
  }();
  return seconds;
}

int32_t IsBlank(const unsigned char* bits) {
  int32_t blank = 0;
  double score = 99.99;
  TOVANICFILTERS_IsBlank(bits, 1, kWidth, kHeight, kStride, 0, 0, kWidth, kHeight, 0, 1, 1, &blank, &score);
  return static_cast<int32_t>(score * 100);
}

int32_t Borders(const unsigned char* bits) {
  int32_t l = 0, t = 0, r = 0, b = 0;
  TOVANICFILTERS_BordersDetection(bits, kWidth, kHeight, kStride, 1, 0xFF000000u, 0, 0, &l, &t, &r, &b, 75.0f);
  return l + t + r + b;
}

template <typename Run>
void Time(benchmark::State& state, Run run) {
  const std::vector<unsigned char>& bits = ThePage().bits;
  double seconds = 0;
  long long calls = 0;
  int32_t value = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    value = run(bits.data());
    seconds += Seconds(start);
    ++calls;
  }
  state.counters["value"] = value;
  if (PeerSeconds() > 0) state.counters["ratio"] = seconds / calls / PeerSeconds();
  state.counters["peer_ms"] = PeerSeconds() * 1000;
}

void BM_IsBlankAndBorders(benchmark::State& state) {
  Time(state, [](const unsigned char* bits) { return IsBlank(bits) + Borders(bits); });
}
BENCHMARK(BM_IsBlankAndBorders)->Unit(benchmark::kMillisecond);

void BM_IsBlank(benchmark::State& state) { Time(state, IsBlank); }
BENCHMARK(BM_IsBlank)->Unit(benchmark::kMillisecond);

void BM_BordersDetection(benchmark::State& state) { Time(state, Borders); }
BENCHMARK(BM_BordersDetection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

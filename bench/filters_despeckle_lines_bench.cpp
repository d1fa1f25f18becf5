// bench-library: tnfilters
// Size-based despeckle and line removal on 300-dpi A4 pages (2480 x 3508, 1 bit, drawn by
// PIL): BitonalDespeckleAdvanced types 0 and 1 (size 3) on a text page sprinkled with
// specks, against Leptonica doing the type-0 job (pixConnComp, pixSelectBySize for the
// 3 x 3 bound, pixSelectByArea for the pixel count, pixSubtract); LineRemoval (automatic) on
// a ruled form with text, against a Leptonica opening with a 100 x 1 brick (pixOpenBrick).
// Single-threaded, same run. `ratio` = our time / the peer's.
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

// Times two kinds of despeckling and a line removal on two drawn pages, against Leptonica jobs on
// the same pages. Load returns each drawing twice, as packed bits for our filters and as a Pix for
// the peers. Pages and peer times are kept in statics and are ready before the timed loop begins,
// because each benchmark passes them to Time as arguments. Time then divides our mean per call by
// the peer's best.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kStride = (kWidth + 31) / 32 * 4;
constexpr int kSize = 3;

struct Page {
  std::vector<unsigned char> bits;  // 0 black
  Pix* pix = nullptr;               // the same page for the peer
};

// The drawing is Python source placed between a setup (img, d, f, r) and the save line, so it has
// to end with a newline. The shell gets the whole script in double quotes, so it may not contain
// one.
Page Load(const std::string& drawing) {
  Page p;
  p.bits.assign(static_cast<size_t>(kStride) * kHeight, 0xFF);
  char dir[] = "/tmp/tn_despeckle_benchXXXXXX";
  if (!mkdtemp(dir)) return p;
  const std::string path = std::string(dir) + "/page.pbm";
  // The script writes the page size as plain numbers, which must follow kWidth and kHeight. The
  // fixed random seed puts the specks in the same places from run to run.
  const std::string command =
      "/usr/bin/python3 -c \"\n"
      "import random\n"
      "from PIL import Image, ImageDraw, ImageFont\n"
      "img = Image.new('1', (2480, 3508), 1)\n"
      "d = ImageDraw.Draw(img)\n"
      "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 38)\n"
      "r = random.Random(5)\n" +
      drawing + "img.save('" + path + "')\n\" 2>/dev/null";
  if (std::system(command.c_str()) != 0) return p;
  p.pix = pixRead(path.c_str());
  if (!p.pix) return p;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      l_uint32 v = 0;
      pixGetPixel(p.pix, x, y, &v);
      // Black is 1 in the Pix and 0 in our bits, so a set pixel clears its bit: x = 13 clears 0x04
      // in byte 1.
      if (v) p.bits[static_cast<size_t>(y) * kStride + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
    }
  return p;
}

const Page& SpeckledText() {
  // PIL rectangles include both corners, so a speck is 1 to 3 pixels wide and 1 or 2 high. One of
  // 3 x 2 fits the peer's 3 x 3 bound, but its 6 pixels exceed the limit of 3 and it stays.
  static const Page page = Load(
      "for i, y in enumerate(range(150, 3350, 60)):\n"
      "    d.text((150, y), 'Lorem ipsum dolor sit amet, consectetur adipiscing elit %d; sed do.' % i, font=f, fill=0)\n"
      "for _ in range(20000):\n"
      "    x, y = r.randrange(2470), r.randrange(3500)\n"
      "    d.rectangle([x, y, x + r.randrange(3), y + r.randrange(2)], fill=0)\n");
  return page;
}

const Page& RuledForm() {
  static const Page page = Load(
      "for y in range(200, 3400, 120):\n"
      "    d.rectangle([150, y, 2330, y + 2], fill=0)\n"
      "    d.text((170, y - 50), 'Field label and its written value %d' % y, font=f, fill=0)\n"
      "for x in (150, 1200, 2330):\n"
      "    d.rectangle([x, 200, x + 2, 3322], fill=0)\n");
  return page;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Peer>
double BestOf(Peer peer) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    peer();
    best = std::min(best, Seconds(start));
  }
  return best;
}

double DespecklePeer() {
  static const double seconds = BestOf([] {
    Pix* pix = SpeckledText().pix;
    Boxa* boxa = pixConnComp(pix, nullptr, 4);
    Pix* small = pixSelectBySize(pix, kSize, kSize, 4, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr);
    Pix* specks = pixSelectByArea(small, static_cast<float>(kSize), 4, L_SELECT_IF_LTE, nullptr);
    Pix* kept = pixSubtract(nullptr, pix, specks);
    boxaDestroy(&boxa);
    pixDestroy(&small);
    pixDestroy(&specks);
    pixDestroy(&kept);
  });
  return seconds;
}

double LinePeer() {
  static const double seconds = BestOf([] {
    // Opening keeps horizontal black runs of at least 100 pixels: the long rules survive, while
    // the text and the 3-pixel-wide verticals between the rules vanish. The result is the rules
    // alone, not the page without them.
    Pix* opened = pixOpenBrick(nullptr, RuledForm().pix, 100, 1);
    pixDestroy(&opened);
  });
  return seconds;
}

template <typename Run>
void Time(benchmark::State& state, const Page& page, double peer, Run run) {
  std::vector<unsigned char> work;
  double seconds = 0;
  long long calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Bits already despeckled would leave the next iteration nothing to find, so each one starts
    // from the page as drawn.
    work = page.bits;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    run(work.data());
    seconds += Seconds(start);
    ++calls;
  }
  if (peer > 0) state.counters["ratio"] = seconds / calls / peer;
  state.counters["peer_ms"] = peer * 1000;
}

void BM_DespeckleAdvancedType0(benchmark::State& state) {
  Time(state, SpeckledText(), DespecklePeer(), [](unsigned char* bits) {
    TOVANICFILTERS_BitonalDespeckleAdvanced(0, kSize, bits, kWidth, kHeight, kStride, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_DespeckleAdvancedType0)->Unit(benchmark::kMillisecond);

void BM_DespeckleAdvancedType1(benchmark::State& state) {
  // Held against the same type-0 peer figure as the benchmark above, so the two ratios differ by
  // our times alone.
  Time(state, SpeckledText(), DespecklePeer(), [](unsigned char* bits) {
    TOVANICFILTERS_BitonalDespeckleAdvanced(1, kSize, bits, kWidth, kHeight, kStride, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_DespeckleAdvancedType1)->Unit(benchmark::kMillisecond);

void BM_LineRemoval(benchmark::State& state) {
  Time(state, RuledForm(), LinePeer(), [](unsigned char* bits) {
    TOVANICFILTERS_LineRemoval(bits, 1, 0, 0, 0, 0, 0, kWidth, kHeight, 0, kStride, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_LineRemoval)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnbarcode2d
// PDF417 on text pages of 1, 4, 16 and 64 megapixels: lines of DejaVu Serif typeset by
// ImageMagick around one zint PDF417 symbol (2, 4 and 8 pixels per module at 1, 4 and 16 MP;
// the 64 MP page is the 16 MP page at twice the resolution, as ImageMagick's pixel cache
// limits stop it from drawing that size itself). Each iteration scans a fresh copy of the
// page with ScanBar and reads the same page with zxing-cpp's ReadBarcodes (PDF417 only, its
// default try-harder and rotation settings) in-process; both are timed in thread CPU time on
// the calling thread. Counters: "ms" and "zxing_ms" per page, "ratio" = ours / zxing-cpp's,
// "ms_per_mp", and "found" / "zxing_found" (1 when the symbol's text was read). The 64 MP
// benchmark also times the 4 MP page and gives "growth" = time per megapixel at 64 MP over
// that at 4 MP. An A4 page of random speckle (40 % black) and a sheet of 27 Code 128 symbols
// turned by one degree (neither holds a
// PDF417 symbol) give "ms" only: their cost is bounded, not compared.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "barcode/2d/pdf417/TnBarcodePdf417Reader.h"

#ifdef TN_BENCH_HAVE_ZXING
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#endif

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const kWords[] = {"lorem", "ipsum",   "dolor",   "sit",  "amet",    "consectetur", "adipiscing",
                              "elit",  "sed",     "eiusmod", "tempor", "magna", "aliqua",      "veniam",
                              "quis",  "nostrud", "laboris", "nisi", "aliquip", "commodo"};

struct Page {
  int width = 0;
  int height = 0;
  std::string text;             // the symbol's value
  std::vector<uint8_t> dib;     // pristine bottom-up 1-bit DibSource (0 = black)
  std::vector<uint8_t> grey;    // top-down, 0 black, 255 white
};

double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string& Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/tn_pdf417_pages_XXXXXX";
    return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "");
  }();
  return dir;
}

// Top-down bits (1 = black) into the page's DIB and grey picture, each pixel repeated
// `scale` times in both directions.
void Fill(Page& page, int w, int h, const std::vector<uint8_t>& bits, int scale) {
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
  page.width = w * scale;
  page.height = h * scale;
  const size_t stride = ((static_cast<size_t>(page.width) + 31) / 32) * 4;
  page.dib.assign(48 + stride * page.height, 0xFF);
  auto put32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) page.dib[o + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memset(page.dib.data(), 0, 48);
  put32(0, 40);
  put32(4, static_cast<uint32_t>(page.width));
  put32(8, static_cast<uint32_t>(page.height));
  page.dib[12] = 1;
  page.dib[14] = 1;
  put32(20, static_cast<uint32_t>(stride * page.height));
  std::memset(page.dib.data() + 44, 0xFF, 3);
  page.grey.assign(static_cast<size_t>(page.width) * page.height, 255);
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* src = bits.data() + static_cast<size_t>(y / scale) * rowBytes;
    uint8_t* dst = page.dib.data() + 48 + static_cast<size_t>(page.height - 1 - y) * stride;
    uint8_t* grey = page.grey.data() + static_cast<size_t>(y) * page.width;
    for (int x = 0; x < page.width; ++x) {
      const int sx = x / scale;
      if ((src[sx >> 3] >> (7 - (sx & 7))) & 1) {
        dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] & ~(0x80u >> (x & 7)));
        grey[x] = 0;
      }
    }
  }
}

bool ReadPbm(const std::string& path, int& w, int& h, std::vector<uint8_t>& bits) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> w >> h;
  in.get();
  if (!in || magic != "P4" || w <= 0 || h <= 0) return false;
  bits.resize(((static_cast<size_t>(w) + 7) / 8) * h);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bits.data()), static_cast<std::streamsize>(bits.size())));
}

// A text page `width` pixels wide (A4 proportions) around one symbol.
bool MakeTextPage(int width, Page& page) {
  const std::string base = Dir() + "/page" + std::to_string(width);
  const int height = width * 1414 / 1000;
  const int point = width / 70, line = point * 16 / 10, scale = std::max(1, width / 840);
  page.text = "Invoice 4711 of a text page " + std::to_string(width) + " pixels wide, PDF417 speed";
  if (!Run("zint -b 55 --quietzones --cols=6 --secure=4 --scale=" + std::to_string(scale) +
           " --filetype=PNG -o " + Quote(base + "_sym.png") + " -d " + Quote(page.text) + " >/dev/null 2>&1"))
    return false;
  std::string draw;
  uint64_t state = 12345;
  for (int y = height / 12, i = 0; y < height - 2 * line; y += line, ++i) {
    if (y > height / 2 - height / 8 && y < height / 2 + height / 8) continue;  // the symbol's band
    std::string text;
    for (int k = 0; k < 12; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      text += std::string(k ? " " : "") + kWords[(state >> 33) % (sizeof kWords / sizeof kWords[0])];
    }
    draw += " -annotate +" + std::to_string(width / 12) + "+" + std::to_string(y) + " '" + text + "'";
  }
  if (!Run("convert-im6.q16 -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:white -font " +
           kFont + " -pointsize " + std::to_string(point) + " -fill black" + draw + " " + Quote(base + "_sym.png") +
           " -geometry +" + std::to_string(width / 5) + "+" + std::to_string(height / 2 - height / 10) +
           " -composite -threshold 50% " + Quote(base + ".pbm") + " >/dev/null 2>&1"))
    return false;
  int w = 0, h = 0;
  std::vector<uint8_t> bits;
  if (!ReadPbm(base + ".pbm", w, h, bits)) return false;
  Fill(page, w, h, bits, 1);
  return true;
}

// Pages by megapixels: 1, 4, 16 typeset, 64 the 16 MP page at twice the resolution.
const Page& TextPage(int megapixels) {
  static Page pages[4];
  static bool made[4] = {false, false, false, false};
  const int k = megapixels == 1 ? 0 : megapixels == 4 ? 1 : megapixels == 16 ? 2 : 3;
  if (!made[k]) {
    made[k] = true;
    if (!Dir().empty() && access(kFont, R_OK) == 0) {
      if (k < 3) {
        MakeTextPage(k == 0 ? 840 : k == 1 ? 1680 : 3360, pages[k]);
      } else {
        const std::string base = Dir() + "/page3360.pbm";
        if (TextPage(16).dib.empty()) return pages[k];
        int w = 0, h = 0;
        std::vector<uint8_t> bits;
        if (ReadPbm(base, w, h, bits)) {
          Fill(pages[k], w, h, bits, 2);
          pages[k].text = TextPage(16).text;
        }
      }
    }
  }
  return pages[k];
}

// A page without PDF417 symbols: 40 % of its pixels black at random, or 27 Code 128 symbols.
const Page& HostilePage(bool speckle) {
  static Page pages[2];
  static bool made[2] = {false, false};
  Page& page = pages[speckle ? 0 : 1];
  if (made[speckle ? 0 : 1]) return page;
  made[speckle ? 0 : 1] = true;
  if (speckle) {
    const int w = 2480, h = 3508;
    std::vector<uint8_t> bits(((w + 7) / 8) * static_cast<size_t>(h), 0);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (rng() % 100 < 40) bits[static_cast<size_t>(y) * ((w + 7) / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
    Fill(page, w, h, bits, 1);
    return page;
  }
  if (Dir().empty()) return page;
  const std::string sym = Dir() + "/c128.png", sheet = Dir() + "/c128.pbm";
  if (!Run("zint -b 20 --scale=1.5 --filetype=PNG -o " + Quote(sym) + " -d 'GNU barcode 128 sheet' >/dev/null 2>&1"))
    return page;
  std::string layout;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 9; ++c)
      layout += " " + Quote(sym) + " -geometry +" + std::to_string(60 + c * 1000) + "+" + std::to_string(60 + r * 540) +
                " -composite";
  if (!Run("convert-im6.q16 -size 9027x1647 xc:white" + layout + " -background white -rotate 1 -crop 9027x1647+0+0 "
           "+repage -threshold 50% " + Quote(sheet) + " >/dev/null 2>&1"))
    return page;
  int w = 0, h = 0;
  std::vector<uint8_t> bits;
  if (ReadPbm(sheet, w, h, bits)) Fill(page, w, h, bits, 1);
  return page;
}

// Our scan of a fresh copy: thread CPU milliseconds; `found` when the text was read.
double ScanOurs(const Page& page, bool& found) {
  std::vector<uint8_t> copy = page.dib;
  void* scanner = TNBARCODEPDF417READER_NewBarScanner();
  TNBARCODEPDF417READER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  const double start = ThreadMs();
  TNBARCODEPDF417READER_ScanBar(scanner, 0, 1);
  const double ms = ThreadMs() - start;
  found = false;
  for (uint32_t i = 0; i < TNBARCODEPDF417READER_GetBarcodeCount(scanner); ++i) {
    tagSC_PDF417_BARCODE* r = TNBARCODEPDF417READER_GetBarcode(scanner, i);
    const std::string v(reinterpret_cast<const char*>(TNBARCODEPDF417READER_GetBarcodeValue(r)),
                        TNBARCODEPDF417READER_GetBarcodeLen(r));
    found = found || (!page.text.empty() && v == page.text);
  }
  TNBARCODEPDF417READER_FreeBarScanner(scanner);
  return ms;
}

#ifdef TN_BENCH_HAVE_ZXING
double ScanZxing(const Page& page, bool& found) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  const ZXing::ImageView view(page.grey.data(), page.width, page.height, ZXing::ImageFormat::Lum);
  const double start = ThreadMs();
  const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
  const double ms = ThreadMs() - start;
  found = false;
  const std::wstring want(page.text.begin(), page.text.end());  // ASCII
  for (const ZXing::Result& r : results) found = found || r.text() == want;
  return ms;
}
#endif

void BM_TextPage(benchmark::State& state) {
  const int mp = static_cast<int>(state.range(0));
  const Page& page = TextPage(mp);
  if (page.dib.empty()) {
    state.SkipWithError("no page (ImageMagick, zint or the DejaVu font missing)");
    return;
  }
  double ours = 0, peer = 0;
  int n = 0;
  bool found = false, peerFound = false;
  for (auto _ : state) {
    ours += ScanOurs(page, found);
#ifdef TN_BENCH_HAVE_ZXING
    peer += ScanZxing(page, peerFound);
#endif
    ++n;
  }
  const double megapixels = static_cast<double>(page.width) * page.height / 1e6;
  state.counters["ms"] = ours / n;
  state.counters["ms_per_mp"] = ours / n / megapixels;
  state.counters["found"] = found ? 1 : 0;
#ifdef TN_BENCH_HAVE_ZXING
  state.counters["zxing_ms"] = peer / n;
  state.counters["zxing_found"] = peerFound ? 1 : 0;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
#endif
  if (mp == 64) {
    const Page& small = TextPage(4);
    double smallMs = 0;
    for (int i = 0; i < 5; ++i) smallMs += ScanOurs(small, found);
    smallMs /= 5;
    const double smallMp = static_cast<double>(small.width) * small.height / 1e6;
    state.counters["growth"] = (ours / n / megapixels) / (smallMs / smallMp);
  }
}
BENCHMARK(BM_TextPage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_TextPage)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PageWithoutSymbol(benchmark::State& state) {
  const Page& page = HostilePage(state.range(0) == 0);
  if (page.dib.empty()) {
    state.SkipWithError("no page (ImageMagick or zint missing)");
    return;
  }
  double ours = 0;
  int n = 0;
  bool found = false;
  for (auto _ : state) {
    ours += ScanOurs(page, found);
    ++n;
  }
  state.counters["ms"] = ours / n;
}
BENCHMARK(BM_PageWithoutSymbol)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

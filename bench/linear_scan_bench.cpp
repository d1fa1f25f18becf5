// bench-library: tnbarcode1d
// Scanning pages of linear barcodes with ScanBar against zxing-cpp and zbar. The corpus comes
// from tests/barcode/1d/linear_corpus.py ("corpus"): 17 symbologies (15 drawn by zint,
// Inverted 2 of 5 and BCD Matrix from their published patterns) x rotations {0, +-7, 90,
// 180, 270} x 2/3/4 pixels per module x {clean, 1 % salt and pepper, blur + threshold}, one
// symbol per page, and 300-dpi A4 pages of text holding 1 and 10 barcodes. It is generated
// into a temporary folder at start (about two minutes), or read from TN_LINEAR_CORPUS when
// that folder holds a manifest (the folder is then filled on the first run and kept).
//
// Every reader runs single-threaded over the same pixels in the same run (ours from the
// packed 1-bit page, the peers from its grey copy), twice; each page's time is the better
// of the two. A page counts as read when every value of its symbol is among the reader's
// texts (zbar's Codabar without its start and stop characters, zxing-cpp's "EAN-13 add-on"
// split, Code 93 without the two check characters this reader keeps in its value).
// Per symbology (benchmark argument = its index in the corpus table): read rates of ScanBar
// at performance 0 and 1 and of each peer that reads the symbology (a peer's rate counts the
// symbols of the symbologies it reads), milliseconds per page, and "ratio" = our time at
// performance 0 / zxing-cpp's (below 1: faster). The A4 pages give
// the barcodes found and the time per page. Like ScanBar, zxing-cpp looks for every symbol of
// a page (ReadBarcodes). But zxing-cpp 1.4 (Debian) aborts in its result merging (an
// assertion) when it finds several linear results on a page, as on the text of the A4
// pages: it reads the A4 page with one barcode as ReadBarcode does (stopping at its first
// symbol, which only favours it), and the 10-barcode page is compared with zbar only
// ("ratio_zbar").
//
// BM_LinearScanSlowPictures: pictures whose scans once took 50 to 300 times as long as with
// the version before the Interleaved 2 of 5 more-bars test (tests/barcode/1d/scan/misreads/:
// a Code 128 whose thinned stop meets the page's edge, an Interleaved 2 of 5 nine modules
// from a Codabar, an A4 page of ten Interleaved 2 of 5 pairs nine modules apart), every
// symbology on, performance 1, corrupted areas retried; each time is CPU time of the thread,
// the best of ten scans, taken in turns with the reference's. The reference is that earlier version: with TN_LINEAR_REFERENCE_LIB
// naming a libtnbarcode1d.so built from it (commit 6b86b45, the parent of the i105-linear
// merge), it is loaded beside ours and timed on the same pictures in the same run.
// Counters: milliseconds per picture (ours, "ref_" the reference's) and "ratio" = our time /
// the reference's, for each picture and in all.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "barcode/1d/TnBarcode1DReader.h"

// zbar's C++ wrappers first: zxing-cpp's headers define macros named like their classes.
#ifdef TN_BENCH_HAVE_ZBAR
#include <zbar.h>
using namespace zbar;  // the C++ form of the header wraps the C API
#endif
#ifdef TN_BENCH_HAVE_ZXING
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#endif

namespace {

const char* const kNames[] = {"industrial25", "inverted25", "interleaved25", "iata25",
                              "matrix25",     "code39",     "codabar",       "bcdmatrix",
                              "datalogic25",  "code128",    "code93",        "ean13",
                              "upca",         "ean8",       "upce",          "add5",
                              "add2"};
constexpr int kSymbologies = 17;
// Symbologies each peer reads (indexes into kNames).
const std::set<std::string> kPeerSymbologies = {"interleaved25", "code39", "codabar",
                                                "code128",       "code93", "ean13",
                                                "upca",          "ean8",   "upce",
                                                "add5",          "add2"};

struct Symbol {
  std::string name;
  std::vector<std::string> values;
};

struct Page {
  std::string file;
  int width = 0, height = 0;
  std::vector<uint8_t> dib;   // DibSource: header, palette, rows bottom-up
  std::vector<uint8_t> grey;  // top-down, 0 black, 255 white
  std::vector<Symbol> symbols;
};

enum Reader { kOurs0, kOurs1, kZxing, kZbar, kReaders };

struct Outcome {
  double ms[kReaders] = {};
  int found[kReaders] = {};  // symbols of the page read (by a peer: of those it reads)
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, c)) out.push_back(part);
  return out;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

bool LoadPbm(const std::string& path, Page& page) {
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
  const size_t stride = ((static_cast<size_t>(page.width) + 31) / 32) * 4;
  page.dib.assign(48 + stride * page.height, 0xFF);
  std::fill(page.dib.begin(), page.dib.begin() + 48, 0);
  Put32(page.dib, 0, 40);
  Put32(page.dib, 4, static_cast<uint32_t>(page.width));
  Put32(page.dib, 8, static_cast<uint32_t>(page.height));
  page.dib[12] = 1;
  page.dib[14] = 1;
  Put32(page.dib, 20, static_cast<uint32_t>(stride * page.height));
  Put32(page.dib, 24, 11811);  // 300 dpi
  Put32(page.dib, 28, 11811);
  page.dib[44] = page.dib[45] = page.dib[46] = 0xFF;
  page.grey.resize(static_cast<size_t>(page.width) * page.height);
  for (int y = 0; y < page.height; ++y) {
    uint8_t* row = page.dib.data() + 48 + (page.height - 1 - y) * stride;
    for (size_t b = 0; b < rowBytes; ++b) row[b] = static_cast<uint8_t>(~bits[y * rowBytes + b]);
    if (page.width % 8 != 0) row[rowBytes - 1] |= static_cast<uint8_t>(0xFF >> (page.width % 8));
    for (int x = 0; x < page.width; ++x) {
      const bool black = (bits[y * rowBytes + x / 8] & (0x80 >> (x & 7))) != 0;
      page.grey[static_cast<size_t>(y) * page.width + x] = black ? 0 : 255;
    }
  }
  return true;
}

std::vector<Page> LoadCorpus() {
  std::string dir;
  bool temporary = false;
  if (const char* kept = std::getenv("TN_LINEAR_CORPUS")) {
    dir = kept;
    if (!std::ifstream(dir + "/manifest.tsv")) {
      std::system(("mkdir -p " + Quote(dir)).c_str());
    }
  } else {
    char tmpl[] = "/tmp/tn_linear_scan_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return {};
    dir = tmpl;
    temporary = true;
  }
  if (!std::ifstream(dir + "/manifest.tsv")) {
    const std::string script = std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_corpus.py";
    if (std::system(("/usr/bin/python3 " + Quote(script) + " corpus " + Quote(dir)).c_str()) != 0) {
      return {};
    }
  }
  std::vector<Page> pages;
  std::map<std::string, size_t> index;
  std::ifstream manifest(dir + "/manifest.tsv");
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream in(line);
    std::string file, name, values;
    int type = 0;
    if (!(in >> file >> name >> type >> values)) continue;
    auto it = index.find(file);
    if (it == index.end()) {
      Page page;
      page.file = file;
      if (!LoadPbm(dir + "/" + file, page)) continue;
      it = index.emplace(file, pages.size()).first;
      pages.push_back(std::move(page));
    }
    pages[it->second].symbols.push_back({name, Split(values, '|')});
  }
  if (temporary) std::system(("rm -rf " + Quote(dir)).c_str());
  return pages;
}

// Whether `texts` (one reader's, normalized) hold every value of the symbol.
bool Reads(const Symbol& s, const std::set<std::string>& texts) {
  for (const std::string& v : s.values) {
    const bool plain = texts.count(v) != 0;
    const bool withoutCheck = s.name == "code93" && v.size() > 2 && texts.count(v.substr(0, v.size() - 2));
    if (!plain && !withoutCheck) return false;
  }
  return true;
}

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::set<std::string> ScanOurs(void* scanner, Page& page, uint8_t performance, double& ms) {
  TNBARCODE1DREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(page.dib.data()));
  TNBARCODE1DREADER_SetPerformance(scanner, performance);
  const auto start = std::chrono::steady_clock::now();
  TNBARCODE1DREADER_ScanBar(scanner, false, true, 999, 0, 0, 1.0f, 1.0f, 0.0);
  ms = Ms(start);
  std::set<std::string> texts;
  for (int i = 0; i < TNBARCODE1DREADER_GetBarcodeCount(scanner); ++i) {
    texts.insert(TNBARCODE1DREADER_GetBarcode(scanner, i)->value);
  }
  return texts;
}

#ifdef TN_BENCH_HAVE_ZXING
std::set<std::string> ScanZxing(const Page& page, bool firstOnly, double& ms) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::LinearCodes);
  hints.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Read);
  if (firstOnly) hints.setMaxNumberOfSymbols(1);
  const ZXing::ImageView view(page.grey.data(), page.width, page.height, ZXing::ImageFormat::Lum);
  const auto start = std::chrono::steady_clock::now();
  const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
  ms = Ms(start);
  std::set<std::string> texts;
  for (const ZXing::Result& r : results) {
    for (const std::string& t : Split(r.text(), ' ')) texts.insert(t);
  }
  return texts;
}
#endif

#ifdef TN_BENCH_HAVE_ZBAR
std::set<std::string> ScanZbar(zbar_image_scanner_t* scanner, const Page& page, double& ms) {
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, static_cast<unsigned>(page.width), static_cast<unsigned>(page.height));
  zbar_image_set_data(image, page.grey.data(), page.grey.size(), nullptr);
  const auto start = std::chrono::steady_clock::now();
  zbar_scan_image(scanner, image);
  ms = Ms(start);
  std::set<std::string> texts;
  const auto add = [&texts](const zbar_symbol_t* s) {
    std::string t = zbar_symbol_get_data(s);
    if (zbar_symbol_get_type(s) == ZBAR_CODABAR && t.size() >= 2) t = t.substr(1, t.size() - 2);
    texts.insert(t);
  };
  for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s != nullptr;
       s = zbar_symbol_next(s)) {
    if (zbar_symbol_get_type(s) != ZBAR_COMPOSITE) {
      add(s);
      continue;
    }
    // An EAN/UPC with its add-on: the parts.
    for (const zbar_symbol_t* c = zbar_symbol_first_component(s); c != nullptr;
         c = zbar_symbol_next(c)) {
      add(c);
    }
  }
  zbar_image_destroy(image);
  return texts;
}
#endif

struct Run {
  std::vector<Page> pages;
  std::vector<Outcome> outcomes;
  bool zxing = false, zbar = false;
};

int Count(const Page& page, const std::set<std::string>& texts, bool peer = false) {
  int n = 0;
  for (const Symbol& s : page.symbols) {
    if (peer && kPeerSymbologies.count(s.name) == 0) continue;
    n += Reads(s, texts) ? 1 : 0;
  }
  return n;
}

int PeerSymbols(const Page& page) {
  int n = 0;
  for (const Symbol& s : page.symbols) n += kPeerSymbologies.count(s.name) != 0 ? 1 : 0;
  return n;
}

const Run& Results() {
  static Run run = [] {
    Run r;
    r.pages = LoadCorpus();
    r.outcomes.resize(r.pages.size());
    for (Outcome& o : r.outcomes) std::fill(o.ms, o.ms + kReaders, 1e30);
    void* scanner = TNBARCODE1DREADER_NewBarScanner();
#ifdef TN_BENCH_HAVE_ZBAR
    r.zbar = true;
    zbar_image_scanner_t* zbar = zbar_image_scanner_create();
    zbar_image_scanner_set_config(zbar, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    for (zbar_symbol_type_t t : {ZBAR_UPCA, ZBAR_UPCE, ZBAR_EAN2, ZBAR_EAN5}) {
      zbar_image_scanner_set_config(zbar, t, ZBAR_CFG_ENABLE, 1);
    }
#endif
#ifdef TN_BENCH_HAVE_ZXING
    r.zxing = true;
#endif
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < r.pages.size(); ++i) {
        Page& page = r.pages[i];
        Outcome& o = r.outcomes[i];
        double ms = 0;
        for (uint8_t performance : {0, 1}) {
          const std::set<std::string> texts = ScanOurs(scanner, page, performance, ms);
          const Reader reader = performance == 0 ? kOurs0 : kOurs1;
          o.ms[reader] = std::min(o.ms[reader], ms);
          o.found[reader] = Count(page, texts);
        }
#ifdef TN_BENCH_HAVE_ZXING
        if (page.symbols.size() == 1) {
          const bool a4 = page.file.rfind("a4_", 0) == 0;
          const std::set<std::string> texts = ScanZxing(page, a4, ms);
          o.ms[kZxing] = std::min(o.ms[kZxing], ms);
          o.found[kZxing] = Count(page, texts, true);
        }
#endif
#ifdef TN_BENCH_HAVE_ZBAR
        const std::set<std::string> texts = ScanZbar(zbar, page, ms);
        o.ms[kZbar] = std::min(o.ms[kZbar], ms);
        o.found[kZbar] = Count(page, texts, true);
#endif
      }
    }
#ifdef TN_BENCH_HAVE_ZBAR
    zbar_image_scanner_destroy(zbar);
#endif
    TNBARCODE1DREADER_FreeBarScanner(scanner);
    // TN_BENCH_VERBOSE lists the pages a reader missed.
    if (std::getenv("TN_BENCH_VERBOSE") != nullptr) {
      const char* names[kReaders] = {"p0", "p1", "zxing", "zbar"};
      for (size_t i = 0; i < r.pages.size(); ++i) {
        for (int k = 0; k < kReaders; ++k) {
          const int expected = k >= kZxing ? PeerSymbols(r.pages[i])
                                           : static_cast<int>(r.pages[i].symbols.size());
          if (r.outcomes[i].found[k] < expected && r.outcomes[i].ms[k] < 1e29) {
            std::fprintf(stderr, "%s missed %d of %d in %s\n", names[k],
                         expected - r.outcomes[i].found[k], expected, r.pages[i].file.c_str());
          }
        }
      }
    }
    return r;
  }();
  return run;
}

void Report(benchmark::State& state, const Run& run, const std::vector<size_t>& pages) {
  const char* prefix[kReaders] = {"p0_", "p1_", "zxing_", "zbar_"};
  double ms[kReaders] = {};
  int found[kReaders] = {};
  int symbols = 0, peerSymbols = 0;
  for (size_t i : pages) {
    for (int k = 0; k < kReaders; ++k) {
      ms[k] += run.outcomes[i].ms[k];
      found[k] += run.outcomes[i].found[k];
    }
    symbols += static_cast<int>(run.pages[i].symbols.size());
    peerSymbols += PeerSymbols(run.pages[i]);
  }
  const double n = static_cast<double>(pages.size());
  state.counters["pages"] = n;
  for (int k = 0; k < kReaders; ++k) {
    if (k == kZxing && (!run.zxing || run.outcomes[pages[0]].ms[kZxing] > 1e29)) continue;
    if (k == kZbar && !run.zbar) continue;
    // A peer's rate is over the symbols of the symbologies it reads.
    if (k < kZxing || peerSymbols != 0) {
      state.counters[std::string(prefix[k]) + "read"] =
          static_cast<double>(found[k]) / (k >= kZxing ? peerSymbols : symbols);
    }
    state.counters[std::string(prefix[k]) + "ms"] = ms[k] / n;
  }
  if (state.counters.count("zxing_ms")) state.counters["ratio"] = ms[kOurs0] / ms[kZxing];
  if (state.counters.count("zbar_ms")) state.counters["ratio_zbar"] = ms[kOurs0] / ms[kZbar];
}

void BM_LinearScanSymbology(benchmark::State& state) {
  const Run& run = Results();
  const std::string name = kNames[state.range(0)];
  std::vector<size_t> pages;
  for (size_t i = 0; i < run.pages.size(); ++i) {
    if (run.pages[i].symbols.size() == 1 && run.pages[i].file.rfind("a4_", 0) != 0 &&
        run.pages[i].symbols[0].name == name) {
      pages.push_back(i);
    }
  }
  if (pages.empty()) {
    state.SkipWithError("no corpus (zint, ImageMagick, numpy or PIL missing)");
    return;
  }
  for (auto _ : state) {
  }
  state.SetLabel(name);
  Report(state, run, pages);
}
BENCHMARK(BM_LinearScanSymbology)->DenseRange(0, kSymbologies - 1)->Iterations(1);

void BM_LinearScanAllSymbolPages(benchmark::State& state) {
  const Run& run = Results();
  std::vector<size_t> pages;
  for (size_t i = 0; i < run.pages.size(); ++i) {
    if (run.pages[i].file.rfind("a4_", 0) != 0) pages.push_back(i);
  }
  if (pages.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) {
  }
  Report(state, run, pages);
}
BENCHMARK(BM_LinearScanAllSymbolPages)->Iterations(1);

void BM_LinearScanA4(benchmark::State& state) {
  const Run& run = Results();
  const std::string file = "a4_" + std::to_string(state.range(0)) + ".pbm";
  std::vector<size_t> pages;
  for (size_t i = 0; i < run.pages.size(); ++i) {
    if (run.pages[i].file == file) pages.push_back(i);
  }
  if (pages.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) {
  }
  Report(state, run, pages);
}
BENCHMARK(BM_LinearScanA4)->Arg(1)->Arg(10)->Iterations(1);

// The flat exports a scan needs, of our library or of one loaded beside it.
struct ScanApi {
  void* (*New)() = TNBARCODE1DREADER_NewBarScanner;
  int32_t (*Free)(void*) = TNBARCODE1DREADER_FreeBarScanner;
  void (*SetDib)(void*, DibSource*) = TNBARCODE1DREADER_SetDibSource;
  void (*SetTypes)(void*, int32_t) = TNBARCODE1DREADER_SetBarcodeTypes;
  void (*SetPerformance)(void*, uint8_t) = TNBARCODE1DREADER_SetPerformance;
  int32_t (*Scan)(void*, bool, bool, int32_t, int32_t, int32_t, float, float, double) =
      TNBARCODE1DREADER_ScanBar;
};

// The exports of the library named by TN_LINEAR_REFERENCE_LIB, or false.
bool LoadReference(ScanApi& api) {
  const char* path = std::getenv("TN_LINEAR_REFERENCE_LIB");
  if (path == nullptr) return false;
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (lib == nullptr) return false;
  const auto bind = [lib](auto& f, const char* name) {
    f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
    return f != nullptr;
  };
  return bind(api.New, "TNBARCODE1DREADER_NewBarScanner") &&
         bind(api.Free, "TNBARCODE1DREADER_FreeBarScanner") &&
         bind(api.SetDib, "TNBARCODE1DREADER_SetDibSource") &&
         bind(api.SetTypes, "TNBARCODE1DREADER_SetBarcodeTypes") &&
         bind(api.SetPerformance, "TNBARCODE1DREADER_SetPerformance") &&
         bind(api.Scan, "TNBARCODE1DREADER_ScanBar");
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// One scan of the page through `api`, in CPU milliseconds.
double ScanMs(const ScanApi& api, Page& page) {
  void* scanner = api.New();
  api.SetDib(scanner, reinterpret_cast<DibSource*>(page.dib.data()));
  api.SetTypes(scanner, -1);
  api.SetPerformance(scanner, 1);
  const double start = ThreadCpuMs();
  api.Scan(scanner, false, true, 999, 0, 0, 1.0f, 1.0f, 0.0);
  const double ms = ThreadCpuMs() - start;
  api.Free(scanner);
  return ms;
}

void BM_LinearScanSlowPictures(benchmark::State& state) {
  const struct {
    const char* counter;
    const char* file;
  } pictures[] = {{"code128_stop_at_edge", "code128_thin_stop_at_page_edge.png"},
                  {"i2of5_codabar_9X", "i2of5_codabar_gap_9_modules.png"},
                  {"a4_pairs_9X", "a4_i2of5_pairs_gap_9_modules.png"}};
  char dir[] = "/tmp/tn_linear_slow_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::vector<Page> pages;
  for (const auto& p : pictures) {
    const std::string png =
        std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/scan/misreads/" + p.file;
    const std::string pbm = std::string(dir) + "/" + p.counter + ".pbm";
    Page page;
    if (std::system(("convert " + Quote(png) + " " + Quote(pbm)).c_str()) != 0 ||
        !LoadPbm(pbm, page)) {
      std::system(("rm -rf " + Quote(dir)).c_str());
      state.SkipWithError("pictures not found or ImageMagick missing");
      return;
    }
    pages.push_back(std::move(page));
  }
  std::system(("rm -rf " + Quote(dir)).c_str());
  ScanApi ours, reference;
  const bool compared = LoadReference(reference);
  double total = 0.0, totalReference = 0.0;
  for (auto _ : state) {
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string name = pictures[i].counter;
      // The best of ten scans each, ours and the reference's taking turns, each first every
      // other time (a busy spell of the machine then slows both alike).
      double ms = 1e30, referenceMs = 1e30;
      for (int run = 0; run < 10; ++run) {
        const auto reference_ = [&] {
          if (compared) referenceMs = std::min(referenceMs, ScanMs(reference, pages[i]));
        };
        if (run % 2 == 1) reference_();
        ms = std::min(ms, ScanMs(ours, pages[i]));
        if (run % 2 == 0) reference_();
      }
      total += ms;
      state.counters[name + "_ms"] = ms;
      if (!compared) continue;
      totalReference += referenceMs;
      state.counters["ref_" + name + "_ms"] = referenceMs;
      state.counters[name + "_ratio"] = ms / referenceMs;
    }
  }
  if (compared) state.counters["ratio"] = total / totalReference;
  state.SetLabel(compared ? "against TN_LINEAR_REFERENCE_LIB" : "no reference");
}
BENCHMARK(BM_LinearScanSlowPictures)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnbarcode2d
// PDF417 reading on 100 zint symbols (3 to 30 columns, levels 2 to 5, 2 and 3 px per
// module; upright, turned by 90, 180 and 270 degrees, skewed by 5 and 15 degrees, bars
// spread and thinned), generated at start into a temporary folder, and on an A4 page at
// 300 dpi holding two symbols. ScanBar is timed on every image; ZXingReader
// (zxing-cpp-tools) reads the same images as a subprocess in the same run (its time
// includes starting the process). Counters: decode rates, milliseconds per image, and
// "ratio" = our time per image / ZXingReader's (below 1: faster); the same for the page.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "barcode/2d/pdf417/TnBarcodePdf417Reader.h"
#include "bench/barcode_bench_support.h"

namespace {

// Draws its test pictures with command-line tools, then times our scanner and an outside program
// on the same pixels. Samples() and Page() build their pictures on first use and keep them in
// function statics, so the drawing stays outside the timed loops. MakeSymbol writes a PNG for the
// outside reader and a PBM that becomes the DIB for our scan, and a Sample ties both to the
// expected texts. A failed drawing shows up as a missing sample or an empty dib, which the
// benchmarks check before they start. OursDecodes and PeerDecodes count how many expected texts
// came back.
struct Sample {
  std::string png;
  std::vector<std::string> texts;
  std::vector<uint8_t> dib;  // pristine DibSource; every scan works on a copy
};

// Wraps without escaping, so the string must hold no apostrophe; the filler in Text and the paths
// built on Dir() have none.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A tool that is not installed makes the shell exit with 127, so it counts as a failure like a
// tool that reports an error.
bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Reads to end of file before pclose, so no output is cut off. The exit status is dropped: a
// failed command gives whatever it printed, possibly nothing.
std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Binary PBM (P4, 1 = black) into a bottom-up 1-bit DibSource (0 = black).
bool DibFromPbm(const std::string& path, std::vector<uint8_t>& dib) {
  benchsupport::PbmPicture picture;
  if (!benchsupport::LoadPbm(path, picture)) return false;
  dib = std::move(picture.dib);
  return true;
}

// The index comes first, so no two samples expect the same text. At the shortest length used, 24,
// "PDF417 bench 99 " takes 16 characters and the filler gives the other 8.
std::string Text(int index, size_t length) {
  std::string s = "PDF417 bench " + std::to_string(index) + " ";
  const char* filler = "Lorem ipsum 0123456789 DOLOR sit-amet/x:y ";
  for (size_t i = 0; s.size() < length; ++i) s += filler[i % std::strlen(filler)];
  return s.substr(0, length);
}

std::string& Dir() {
  static std::string dir = [] {
    // mkdtemp overwrites the X's in place, so it needs a writable array. On failure the name stays
    // empty, which Samples() and Page() test before drawing.
    char tmpl[] = "/tmp/tn_pdf417_bench_XXXXXX";
    return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "");
  }();
  return dir;
}

// Draws a symbol with zint and passes it through ImageMagick; the page as PNG and PBM.
bool MakeSymbol(const std::string& base, int columns, int level, const char* scale, const std::string& text,
                const std::string& treatment) {
  if (!Run("zint -b 55 --quietzones --cols=" + std::to_string(columns) + " --secure=" + std::to_string(level) +
           " --scale=" + scale + " --filetype=PNG -o " + Quote(base + "_z.png") + " -d " + Quote(text) +
           " >/dev/null 2>&1"))
    return false;
  // The treatment stays unquoted so that the shell splits it into separate options. The threshold
  // comes after it because an oblique turn leaves grey edges, and both files are written from the
  // same black and white result.
  return Run("convert-im6.q16 " + Quote(base + "_z.png") + " " + treatment + " -threshold 50% -write " +
             Quote(base + ".png") + " " + Quote(base + ".pbm") + " >/dev/null 2>&1");
}

const std::vector<Sample>& Samples() {
  static std::vector<Sample> samples = [] {
    std::vector<Sample> out;
    if (Dir().empty()) return out;
    const int columns[] = {3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    // Erode takes the darkest neighbour, so bars grow; Dilate takes the lightest, so they thin.
    // The oblique turns uncover corners, which the white background fills.
    const char* const treatments[] = {
        "",
        "-rotate 90",
        "-rotate 180",
        "-rotate 270",
        "-background white -rotate 5",
        "-background white -rotate 15",
        "-morphology Erode Square:1",
        "-morphology Dilate Square:1",
    };
    // i % 16 fixes column count, treatment and scale together: 3 columns come upright at scale 1,
    // 16 columns upright at 1.5. The level repeats every 12 samples, so after 48 all settings
    // recur with a new text.
    for (int i = 0; i < 100; ++i) {
      const int c = columns[i % 16];
      const int level = 2 + (i / 3) % 4;
      const char* scale = ((i / 8) % 2 == 0) ? "1" : "1.5";  // every treatment at both scales
      // Room in six rows after the 2 << level check codewords, at two characters per codeword,
      // plus 8. For i = 4 (8 columns, level 3) that is 2 * (48 - 16) + 8 = 72. For i = 32 (3
      // columns, level 4) it is -20, so max must act before the cast to an unsigned type.
      const size_t length = static_cast<size_t>(std::max(24, 2 * (6 * c - (2 << level)) + 8));
      const std::string text = Text(i, std::min<size_t>(length, 900));
      const std::string base = Dir() + "/s" + std::to_string(i);
      if (!MakeSymbol(base, c, level, scale, text, treatments[i % 8])) continue;
      Sample s;
      s.png = base + ".png";
      s.texts.push_back(text);
      if (DibFromPbm(base + ".pbm", s.dib)) out.push_back(std::move(s));
    }
    return out;
  }();
  return samples;
}

const Sample& Page() {
  static Sample page = [] {
    Sample s;
    if (Dir().empty()) return s;
    const std::string a = Dir() + "/pa", b = Dir() + "/pb";
    const std::string ta = Text(1000, 240), tb = Text(1001, 500);
    // The early returns leave dib empty, which is how the page benchmark learns that there is no
    // page.
    if (!MakeSymbol(a, 6, 4, "1.5", ta, "") || !MakeSymbol(b, 12, 5, "1.5", tb, "")) return s;
    const std::string page = Dir() + "/page";
    // Each -geometry places the picture named just before it and must precede its -composite. The
    // offsets are in pixels, with the second symbol 1800 rows below the first.
    if (!Run("convert-im6.q16 -size 2480x3508 xc:white " + Quote(a + ".png") + " -geometry +300+500 -composite " +
             Quote(b + ".png") + " -geometry +700+2300 -composite -threshold 50% -write " + Quote(page + ".png") +
             " " + Quote(page + ".pbm") + " >/dev/null 2>&1"))
      return s;
    s.png = page + ".png";
    s.texts = {ta, tb};
    if (!DibFromPbm(page + ".pbm", s.dib)) s.dib.clear();
    return s;
  }();
  return page;
}

// Texts of the sample that our scan found.
int OursDecodes(const Sample& s, void* scanner) {
  // The scanner gets a bare pointer into this copy, so the copy has to live until the results have
  // been read.
  std::vector<uint8_t> copy = s.dib;
  TNBARCODEPDF417READER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (TNBARCODEPDF417READER_ScanBar(scanner, 0, 0) != 0) return 0;
  int found = 0;
  // Each expected text counts at most once, thanks to the break, even if the scan reports it
  // twice. The match is exact, so a partly wrong value adds nothing.
  for (const std::string& text : s.texts) {
    for (uint32_t i = 0; i < TNBARCODEPDF417READER_GetBarcodeCount(scanner); ++i) {
      tagSC_PDF417_BARCODE* r = TNBARCODEPDF417READER_GetBarcode(scanner, i);
      const std::string v(reinterpret_cast<const char*>(TNBARCODEPDF417READER_GetBarcodeValue(r)),
                          TNBARCODEPDF417READER_GetBarcodeLen(r));
      if (v == text) {
        ++found;
        break;
      }
    }
  }
  return found;
}

int PeerDecodes(const Sample& s) {
  const std::string out = Capture("ZXingReader -format PDF417 " + Quote(s.png) + " 2>/dev/null");
  int found = 0;
  // Searches the whole output, as the reader prints other details around the text.
  for (const std::string& text : s.texts) found += out.find(text) != std::string::npos ? 1 : 0;
  return found;
}

bool HaveZXing() { return Run("command -v ZXingReader >/dev/null 2>&1"); }

void BM_ScanBar(benchmark::State& state) {
  const std::vector<Sample>& samples = Samples();
  if (samples.empty()) {
    state.SkipWithError("no images (zint or ImageMagick missing)");
    return;
  }
  void* scanner = TNBARCODEPDF417READER_NewBarScanner();
  int decoded = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Reset per iteration, so the counters describe the last pass and not a sum.
    decoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Sample& s : samples) decoded += OursDecodes(s, scanner);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  TNBARCODEPDF417READER_FreeBarScanner(scanner);
  // Counts the samples that could be drawn, so a failed drawing lowers neither rate.
  const double n = static_cast<double>(samples.size());
  state.counters["images"] = n;
  state.counters["rate"] = decoded / n;
  state.counters["ms_per_image"] = seconds * 1000.0 / n;
  if (!HaveZXing()) return;
  int peerDecoded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Sample& s : samples) peerDecoded += PeerDecodes(s);
  const double peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["zxing_rate"] = peerDecoded / n;
  state.counters["zxing_ms_per_image"] = peer * 1000.0 / n;
  // Both times cover the same images, so the count cancels out: 2 s against 4 s gives 0.5.
  state.counters["ratio"] = peer > 0 ? seconds / peer : 0;
}
BENCHMARK(BM_ScanBar)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScanBarA4Page(benchmark::State& state) {
  const Sample& page = Page();
  if (page.dib.empty()) {
    state.SkipWithError("no page (zint or ImageMagick missing)");
    return;
  }
  void* scanner = TNBARCODEPDF417READER_NewBarScanner();
  int decoded = 0, runs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    decoded = OursDecodes(page, scanner);
    ++runs;
  }
  // The clock spans the whole loop, so the copying of the page in OursDecodes is part of the mean.
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
  TNBARCODEPDF417READER_FreeBarScanner(scanner);
  state.counters["symbols"] = decoded;
  state.counters["ms_per_page"] = ours * 1000.0;
  if (!HaveZXing()) return;
  const auto peerStart = std::chrono::steady_clock::now();
  const int peerDecoded = PeerDecodes(page);
  const double peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - peerStart).count();
  state.counters["zxing_symbols"] = peerDecoded;
  state.counters["zxing_ms_per_page"] = peer * 1000.0;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_ScanBarA4Page)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnbarcode2d
// Micro QR and MaxiCode reading on zint symbols generated at start into a temporary folder.
// Micro QR: 100 images, M1 to M4 at every level each, in the four orientations, 2 to 4
// pixels per module. MaxiCode: 60 upright images, modes 2 to 5, 2 to 4 pixels per module
// (zint's scale 0.2 to 0.4), and the same symbols again at 8 to 10 pixels per module
// (scale 0.8 to 1). Our scans (max results 0) are timed on every image, single-threaded;
// ZXingReader (zxing-cpp-tools, one process for all images of a set) reads the same images
// in the same run when installed. Each reader's time is the best of five runs over the set
// (the machine may be shared). Counters: decode rate and milliseconds per image of each
// reader, and "ratio" = our time / ZXingReader's (below 1: faster). The peer's times include
// starting its process and reading PNG files.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "barcode/2d/maxicode/TnBarcodeMaxicodeReader.h"
#include "barcode/2d/microqr/TnBarcodeMicroQrReader.h"

namespace {

struct Sample {
  std::string png;
  std::string text;          // the value our reader must return
  std::string zxingText;     // the text ZXingReader prints for it
  std::vector<uint8_t> dib;  // pristine DibSource; every scan works on a copy
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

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

bool HaveTool(const char* tool) { return Run(std::string("command -v ") + tool + " >/dev/null 2>&1"); }

// Binary PGM (P5, 8 bits, below 128 black) into a bottom-up 1-bit DibSource (0 = black).
// (ImageMagick writes grey maps far faster than bitmaps.)
bool DibFromPgm(const std::string& path, std::vector<uint8_t>& dib) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  if (!in || magic != "P5" || w <= 0 || h <= 0 || maxval != 255) return false;
  const size_t stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  dib.assign(48 + stride * h, 0xFF);
  auto put32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[o + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memset(dib.data(), 0, 48);
  put32(0, 40);
  put32(4, static_cast<uint32_t>(w));
  put32(8, static_cast<uint32_t>(h));
  dib[12] = 1;
  dib[14] = 1;
  put32(20, static_cast<uint32_t>(stride * h));
  put32(32, 2);
  std::memset(dib.data() + 44, 0xFF, 3);
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(w))) return false;
    uint8_t* dst = dib.data() + 48 + static_cast<size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x)
      if (row[static_cast<size_t>(x)] < 128) dst[x / 8] = static_cast<uint8_t>(dst[x / 8] & ~(0x80 >> (x % 8)));
  }
  return true;
}

// The temporary folder of the samples, removed when the program ends (repetitions of a
// benchmark read its files again).
struct SampleFolderHolder {
  std::string path;
  ~SampleFolderHolder() {
    if (!path.empty()) Run("rm -rf " + Quote(path));
  }
};

std::string& SampleFolder() {
  static SampleFolderHolder folder;
  return folder.path;
}

constexpr int kRuns = 5;

std::string Folder() {
  if (SampleFolder().empty()) {
    char tmpl[] = "/tmp/tn_mq_mc_bench_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) SampleFolder() = tmpl;
  }
  return SampleFolder();
}

// zint writes a BMP; ImageMagick adds a white border and writes the PNG the peer reads and
// the grey map our DibSource is made from.
bool Make(const std::string& zintArgs, const std::string& text, int border, const std::string& base,
          Sample& sample) {
  // zint warns with a non-zero exit status about MaxiCode below its print minimum: the file
  // written is what counts.
  Run("zint " + zintArgs + " --filetype=BMP -o " + Quote(base + ".bmp") + " -d " + Quote(text) + " >/dev/null 2>&1");
  if (!Run("test -s " + Quote(base + ".bmp"))) return false;
  if (!Run("convert-im6.q16 " + Quote(base + ".bmp") + " -bordercolor white -border " + std::to_string(border) +
           " -threshold 50% -write " + Quote(base + ".png") + " -depth 8 " + Quote(base + ".pgm") + " >/dev/null 2>&1"))
    return false;
  sample.png = base + ".png";
  return DibFromPgm(base + ".pgm", sample.dib);
}

std::string Text(unsigned& state, const char* alphabet, size_t length) {
  std::string text;
  const size_t n = std::strlen(alphabet);
  while (text.size() < length) {
    state = state * 1103515245u + 12345u;
    text += alphabet[(state >> 16) % n];
  }
  return text;
}

const std::vector<Sample>& MicroQrSamples() {
  static std::vector<Sample> samples = [] {
    std::vector<Sample> out;
    const std::string dir = Folder();
    if (dir.empty()) return out;
    // Version, zint level (0: M1's error detection only), and a text that fits.
    const struct {
      int version, level;
      const char* alphabet;
      size_t length;
    } kinds[] = {{1, 0, "0123456789", 5},      {2, 1, "0123456789ABCDEF", 6}, {2, 2, "0123456789", 8},
                 {3, 1, "0123456789ABCXYZ", 12}, {3, 2, "abcdefghij", 6},      {4, 1, "Mixed text 123", 14},
                 {4, 2, "0123456789ABCDEF", 16}, {4, 3, "QUARTZ0123", 8}};
    unsigned state = 77;
    for (int i = 0; i < 100; ++i) {
      const auto& k = kinds[i % 8];
      const int rotation = 90 * ((i / 8) % 4);
      const int pixels = 2 + i % 3;
      const std::string text = Text(state, k.alphabet, k.length);
      const std::string args = "-b 97 --vers=" + std::to_string(k.version) +
                               (k.level > 0 ? " --secure=" + std::to_string(k.level) : "") + " --scale=" +
                               std::to_string(pixels / 2.0) + " --rotate=" + std::to_string(rotation);
      Sample s;
      if (!Make(args, text, 8 + i % 9, Folder() + "/mq" + std::to_string(i), s)) continue;
      s.text = s.zxingText = text;
      out.push_back(std::move(s));
    }
    return out;
  }();
  return samples;
}

// MaxiCode: modes 2 and 3 carry a postal code, country and service class (zint's primary
// message), read back by us as postal code, GS, country, GS, class, GS, secondary message.
std::vector<Sample> MaxiCodeSamples(double minScale) {
  std::vector<Sample> out;
  const std::string dir = Folder();
  if (dir.empty()) return out;
  const std::string gs(1, '\x1d');
  unsigned state = 1999;
  for (int i = 0; i < 60; ++i) {
    const int mode = 2 + i % 4;
    const double scale = minScale + 0.1 * (i % 3);
    std::string text = Text(state, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789,.", 20 + i % 40);
    std::string args = "-b 57 --mode=" + std::to_string(mode) + " --scale=" + std::to_string(scale);
    std::string expected = text, zxing = text;
    if (mode == 2 || mode == 3) {
      const std::string postal = mode == 2 ? std::to_string(10000 + 37 * i) : "AB" + std::to_string(1000 + i);
      const std::string country = std::to_string(100 + i), service = std::to_string(200 + i);
      args += " --primary=" + postal + country + service;
      expected = postal + gs + country + gs + service + gs + text;
      zxing.clear();  // ZXingReader's text of a structured message is its own layout
    }
    Sample s;
    if (!Make(args, text, 10, Folder() + "/mc" + std::to_string(static_cast<int>(minScale * 10)) + "_" +
                                  std::to_string(i),
              s))
      continue;
    s.text = expected;
    s.zxingText = zxing;
    out.push_back(std::move(s));
  }
  return out;
}

bool MicroQrDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  TNBARCODEMICROQRREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (TNBARCODEMICROQRREADER_ScanQR(scanner, 0, 1.0f, 1.0f, 0, 0) != 0) return false;
  for (int32_t i = 0; i < TNBARCODEMICROQRREADER_GetBarcodeCount(scanner); ++i) {
    tagSC_MICROQR_BARCODE* r = TNBARCODEMICROQRREADER_GetBarcode(scanner, static_cast<uint32_t>(i));
    if (std::string(reinterpret_cast<const char*>(TNBARCODEMICROQRREADER_GetBarcodeValue(r)), r->length) == s.text)
      return true;
  }
  return false;
}

bool MaxiCodeDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  TNBARCODEMAXICODEREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (TNBARCODEMAXICODEREADER_ScanBar(scanner, 0, 0) != 0) return false;
  for (uint32_t i = 0; i < TNBARCODEMAXICODEREADER_GetBarcodeCount(scanner); ++i) {
    CMaxicodeBarcode* r = TNBARCODEMAXICODEREADER_GetBarcode(scanner, i);
    const std::string v(reinterpret_cast<const char*>(TNBARCODEMAXICODEREADER_GetBarcodeValue(r)),
                        TNBARCODEMAXICODEREADER_GetBarcodeLen(r));
    if (v == s.text) return true;
  }
  return false;
}

// ZXingReader over all images in one process; an image counts when it prints the expected
// text (for structured MaxiCode messages, any text: the peer lays them out its own way).
double ZxingSeconds(const std::vector<Sample>& samples, const char* format, int& decoded) {
  std::string files;
  for (const Sample& s : samples) files += " " + Quote(s.png);
  std::string out;
  double seconds = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    out = Capture(std::string("ZXingReader -format ") + format + files + " 2>/dev/null");
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || t < seconds) seconds = t;
  }
  decoded = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t at = out.find("File:       " + samples[i].png + "\n");
    if (at == std::string::npos) continue;
    const size_t next = out.find("File:", at + 5);
    const std::string block = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const std::string want = samples[i].zxingText.empty() ? "Text:       \"" : "Text:       \"" + samples[i].zxingText + "\"";
    if (block.find(want) != std::string::npos) ++decoded;
  }
  return seconds;
}

template <typename Decodes>
void Report(benchmark::State& state, const std::vector<Sample>& samples, void* scanner, Decodes decodes,
            const char* format) {
  if (samples.empty()) {
    state.SkipWithError("no images (zint or ImageMagick missing)");
    return;
  }
  int decoded = 0;
  double seconds = 0;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      decoded = 0;
      const auto start = std::chrono::steady_clock::now();
      for (const Sample& s : samples) decoded += decodes(s, scanner) ? 1 : 0;
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (run == 0 || t < seconds) seconds = t;
    }
  }
  const double n = static_cast<double>(samples.size());
  state.counters["images"] = n;
  state.counters["rate"] = decoded / n;
  state.counters["ms_per_image"] = seconds * 1000.0 / n;
  if (HaveTool("ZXingReader")) {
    int peerDecoded = 0;
    const double peer = ZxingSeconds(samples, format, peerDecoded);
    state.counters["zxing_rate"] = peerDecoded / n;
    state.counters["zxing_ms_per_image"] = peer * 1000.0 / n;
    state.counters["ratio"] = peer > 0 ? seconds / peer : 0;
  }
}

void BM_MicroQr(benchmark::State& state) {
  void* scanner = TNBARCODEMICROQRREADER_NewBarScanner();
  Report(state, MicroQrSamples(), scanner, MicroQrDecodes, "MicroQRCode");
  TNBARCODEMICROQRREADER_FreeQRScanner(scanner);
}
BENCHMARK(BM_MicroQr)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MaxiCode2To4PixelsPerModule(benchmark::State& state) {
  static const std::vector<Sample> samples = MaxiCodeSamples(0.2);
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  Report(state, samples, scanner, MaxiCodeDecodes, "MaxiCode");
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
}
BENCHMARK(BM_MaxiCode2To4PixelsPerModule)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MaxiCode8To10PixelsPerModule(benchmark::State& state) {
  static const std::vector<Sample> samples = MaxiCodeSamples(0.8);
  void* scanner = TNBARCODEMAXICODEREADER_NewBarScanner();
  Report(state, samples, scanner, MaxiCodeDecodes, "MaxiCode");
  TNBARCODEMAXICODEREADER_FreeBarScanner(scanner);
}
BENCHMARK(BM_MaxiCode8To10PixelsPerModule)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

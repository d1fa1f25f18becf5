// bench-library: tnbarcode2d
// Aztec reading on 150 zint symbols generated at start into a temporary folder: every size
// (compact 1 to 4 layers, full range 1 to 32 layers) in turn, each in one of the four
// orientations, 2 or 3 pixels per module, small pages. ScanBar (max results 0) is timed on
// every image, single-threaded; ZXingReader (zxing-cpp-tools, one process for all images)
// reads the same images in the same run when installed. The four 32-layer symbols (151
// modules a side) are also timed on their own. Counters: decode rate and milliseconds per
// image of each reader, and "ratio" = our time / ZXingReader's (below 1: faster). The
// peer's times include starting its process and reading PNG files.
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

#include "barcode/2d/aztec/TnBarcodeAztecReader.h"

namespace {

struct Sample {
  std::string png;
  std::string text;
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

// Codewords of each zint size (--vers 1-4 compact, 5-36 full range with 1 to 32 layers)
// and their bits.
int Codewords(int zintVersion) {
  const bool compact = zintVersion <= 4;
  const int layers = compact ? zintVersion : zintVersion - 4;
  const int bits = ((compact ? 88 : 112) + 16 * layers) * layers;
  const int size = layers <= 2 ? 6 : layers <= 8 ? 8 : layers <= 22 ? 10 : 12;
  return bits / size;
}

int CodewordBits(int zintVersion) {
  const int layers = zintVersion <= 4 ? zintVersion : zintVersion - 4;
  return layers <= 2 ? 6 : layers <= 8 ? 8 : layers <= 22 ? 10 : 12;
}

// The folder the images are written to (removed once the peer has read them).
std::string& SampleFolder() {
  static std::string folder;
  return folder;
}

struct Samples {
  std::vector<Sample> all;
  std::vector<Sample> largest;  // 32 layers
};

const Samples& GetSamples() {
  static Samples samples = [] {
    Samples out;
    char tmpl[] = "/tmp/tn_az_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    const std::string dir = tmpl;
    SampleFolder() = dir;
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.";
    unsigned state = 4242;
    for (int i = 0; i < 150; ++i) {
      const int v = i % 36 + 1;
      const int rotation = 90 * ((i + i / 36) % 4);
      const int pixels = 2 + (i / 2) % 2;
      // About half the data bits of the symbol as mixed text (about 6 bits a character).
      const int length = std::max(2, Codewords(v) * CodewordBits(v) / 12);
      std::string text = "AZ" + std::to_string(i) + "-";
      while (static_cast<int>(text.size()) < length) {
        state = state * 1103515245u + 12345u;
        text += alphabet[(state >> 16) % 65];
      }
      const std::string base = dir + "/s" + std::to_string(i);
      bool made = false;
      for (int attempt = 0; attempt < 6 && !made; ++attempt) {
        text.resize(std::max<size_t>(2, static_cast<size_t>(length * (10 - attempt) / 10)));
        made = Run("zint -b 92 --vers=" + std::to_string(v) + " --scale=" + std::to_string(pixels / 2.0) +
                   " --rotate=" + std::to_string(rotation) + " --filetype=BMP -o " + Quote(base + ".bmp") + " -d " +
                   Quote(text) + " >/dev/null 2>&1");
      }
      if (!made) continue;
      const int border = 8 + (i * 7) % 13;
      if (!Run("convert-im6.q16 " + Quote(base + ".bmp") + " -bordercolor white -border " + std::to_string(border) +
               " -threshold 50% -write " + Quote(base + ".png") + " -depth 8 " + Quote(base + ".pgm") +
               " >/dev/null 2>&1"))
        continue;
      Sample sample;
      sample.png = base + ".png";
      sample.text = text;
      if (!DibFromPgm(base + ".pgm", sample.dib)) continue;
      if (v == 36) out.largest.push_back(sample);
      out.all.push_back(std::move(sample));
    }
    return out;
  }();
  return samples;
}

bool OursDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  RUVEZERUZARAVUDORIRU_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (RUVEZERUZARAVUDORIRU_ScanBar(scanner, 0, 0) != 0) return false;
  for (uint32_t i = 0; i < RUVEZERUZARAVUDORIRU_GetBarcodeCount(scanner); ++i) {
    CAztecBarcode* r = RUVEZERUZARAVUDORIRU_GetBarcode(scanner, i);
    const std::string v(reinterpret_cast<const char*>(RUVEZERUZARAVUDORIRU_GetBarcodeValue(r)),
                        RUVEZERUZARAVUDORIRU_GetBarcodeLen(r));
    if (v == s.text) return true;
  }
  return false;
}

// ZXingReader over all images in one process; an image counts when its text follows its
// file name in the output.
double ZxingSeconds(const std::vector<Sample>& samples, int& decoded) {
  std::string files;
  for (const Sample& s : samples) files += " " + Quote(s.png);
  const auto start = std::chrono::steady_clock::now();
  const std::string out = Capture("ZXingReader -format Aztec" + files + " 2>/dev/null");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  decoded = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t at = out.find("File:       " + samples[i].png + "\n");
    if (at == std::string::npos) continue;
    const size_t next = out.find("File:", at + 5);
    const std::string block = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (block.find("Text:       \"" + samples[i].text + "\"") != std::string::npos) ++decoded;
  }
  return seconds;
}

void Report(benchmark::State& state, const std::vector<Sample>& samples) {
  void* scanner = RUVEZERUZARAVUDORIRU_NewBarScanner();
  int decoded = 0;
  double seconds = 0;
  for (auto _ : state) {
    decoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Sample& s : samples) decoded += OursDecodes(s, scanner) ? 1 : 0;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  RUVEZERUZARAVUDORIRU_FreeBarScanner(scanner);
  const double n = static_cast<double>(samples.size());
  state.counters["images"] = n;
  state.counters["rate"] = decoded / n;
  state.counters["ms_per_image"] = seconds * 1000.0 / n;
  if (HaveTool("ZXingReader")) {
    int peerDecoded = 0;
    const double peer = ZxingSeconds(samples, peerDecoded);
    state.counters["zxing_rate"] = peerDecoded / n;
    state.counters["zxing_ms_per_image"] = peer * 1000.0 / n;
    state.counters["ratio"] = peer > 0 ? seconds / peer : 0;
  }
}

void BM_ScanBar(benchmark::State& state) {
  const Samples& samples = GetSamples();
  if (samples.all.empty()) {
    state.SkipWithError("no images (zint or ImageMagick missing)");
    return;
  }
  Report(state, samples.all);
}
BENCHMARK(BM_ScanBar)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScanBar32Layers(benchmark::State& state) {
  const Samples& samples = GetSamples();
  if (samples.largest.empty()) {
    state.SkipWithError("no 32-layer images");
    return;
  }
  Report(state, samples.largest);
  if (!SampleFolder().empty()) Run("rm -rf " + Quote(SampleFolder()));
}
BENCHMARK(BM_ScanBar32Layers)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

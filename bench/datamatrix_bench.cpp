// bench-library: tnbarcode2d
// DataMatrix reading on 150 zint symbols generated at start into a temporary folder: every
// ECC 200 size in each of the four orientations, 2 to 4 pixels per module (more where a
// symbol would stay under the 33-pixel blob minimum of the detection: 4 for 10 x 10, 5 for
// the 8-row rectangles), light impulse noise, small pages. ScanBar (max results 0, no
// final pass) is timed on every image, single-threaded; ZXingReader (zxing-cpp-tools, one
// process for all images) and dmtxread (dmtx-utils, one process per image, stopping after
// the first symbol) read the same images in the same run when installed. Counters: decode
// rate and milliseconds per image of each reader, and "ratio" = our time / ZXingReader's
// ("dmtxread_ratio" the same against dmtxread; below 1: faster). The peers' times include
// starting their processes and reading PNG files.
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

#include "barcode/2d/datamatrix/TnBarcodeDataMatrixReader.h"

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

// Binary PBM (P4, 1 = black) into a bottom-up 1-bit DibSource (0 = black).
bool DibFromPbm(const std::string& path, std::vector<uint8_t>& dib) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  in.get();
  if (!in || magic != "P4" || w <= 0 || h <= 0) return false;
  const size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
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
  std::vector<uint8_t> row(rowBytes);
  for (int y = 0; y < h; ++y) {
    if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(rowBytes))) return false;
    uint8_t* dst = dib.data() + 48 + static_cast<size_t>(h - 1 - y) * stride;
    for (size_t b = 0; b < rowBytes; ++b) dst[b] = static_cast<uint8_t>(~row[b]);
  }
  return true;
}

struct Size {
  int rows, columns, dataCodewords;
};

// zint's --vers order: 24 squares, then the six rectangles.
const Size kSizes[30] = {
    {10, 10, 3},   {12, 12, 5},     {14, 14, 8},     {16, 16, 12},     {18, 18, 18},     {20, 20, 22},
    {22, 22, 30},  {24, 24, 36},    {26, 26, 44},    {32, 32, 62},     {36, 36, 86},     {40, 40, 114},
    {44, 44, 144}, {48, 48, 174},   {52, 52, 204},   {64, 64, 280},    {72, 72, 368},    {80, 80, 456},
    {88, 88, 576}, {96, 96, 696},   {104, 104, 816}, {120, 120, 1050}, {132, 132, 1304}, {144, 144, 1558},
    {8, 18, 5},    {8, 32, 10},     {12, 26, 16},    {12, 36, 22},     {16, 36, 32},     {16, 48, 49},
};

// The folder the images are written to (removed once the peers have read them).
std::string& SampleFolder() {
  static std::string folder;
  return folder;
}

const std::vector<Sample>& Samples() {
  static std::vector<Sample> samples = [] {
    std::vector<Sample> out;
    char tmpl[] = "/tmp/tn_dm_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    const std::string dir = tmpl;
    SampleFolder() = dir;
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned state = 12345;
    for (int i = 0; i < 150; ++i) {
      const int v = i % 30 + 1;
      const Size& s = kSizes[v - 1];
      const int group = i / 30;
      const int rotation = 90 * (group % 4);
      int pixels = 2 + (i + group) % 3;
      while (std::min(s.rows, s.columns) * pixels < 33) ++pixels;
      // About two thirds of the capacity, letters and digits (ASCII encodation mostly).
      std::string text = "DM" + std::to_string(i) + "-";
      const int length = std::max(2, s.dataCodewords * 2 / 3);
      while (static_cast<int>(text.size()) < length) {
        state = state * 1103515245u + 12345u;
        text += alphabet[(state >> 16) % 62];
      }
      text.resize(static_cast<size_t>(length));
      const std::string base = dir + "/s" + std::to_string(i);
      if (!Run("zint -b 71 --quietzones --vers=" + std::to_string(v) + " --scale=" + std::to_string(pixels / 2.0) +
               " --rotate=" + std::to_string(rotation) + " --filetype=BMP -o " + Quote(base + ".bmp") + " -d " +
               Quote(text) + " >/dev/null 2>&1"))
        continue;
      const int border = 8 + (i * 7) % 13;
      if (!Run("convert-im6.q16 " + Quote(base + ".bmp") + " -bordercolor white -border " + std::to_string(border) +
               " -seed " + std::to_string(i) + " -attenuate 0.02 +noise Impulse -threshold 50% -write " +
               Quote(base + ".png") + " -monochrome " + Quote(base + ".pbm") + " >/dev/null 2>&1"))
        continue;
      Sample sample;
      sample.png = base + ".png";
      sample.text = text;
      if (DibFromPbm(base + ".pbm", sample.dib)) out.push_back(std::move(sample));
    }
    return out;
  }();
  return samples;
}

bool OursDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  RUZORAVIREDOREVIR_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (RUZORAVIREDOREVIR_ScanBar(scanner, 0, 0) != 0) return false;
  for (int32_t i = 0; i < RUZORAVIREDOREVIR_GetBarcodeCount(scanner); ++i) {
    tagSC_DM_BARCODE* r = RUZORAVIREDOREVIR_GetBarcode(scanner, static_cast<uint32_t>(i));
    const std::string v(reinterpret_cast<const char*>(RUZORAVIREDOREVIR_GetBarcodeValue(r)),
                        RUZORAVIREDOREVIR_GetBarcodeLen(r));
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
  const std::string out = Capture("ZXingReader -format DataMatrix" + files + " 2>/dev/null");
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

double DmtxreadSeconds(const std::vector<Sample>& samples, int& decoded) {
  decoded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Sample& s : samples) {
    const std::string out = Capture("dmtxread -N1 " + Quote(s.png) + " 2>/dev/null");
    if (out == s.text || out == s.text + "\n") ++decoded;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ScanBar(benchmark::State& state) {
  const std::vector<Sample>& samples = Samples();
  if (samples.empty()) {
    state.SkipWithError("no images (zint or ImageMagick missing)");
    return;
  }
  void* scanner = RUZORAVIREDOREVIR_NewBarScanner();
  int decoded = 0;
  double seconds = 0;
  for (auto _ : state) {
    decoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Sample& s : samples) decoded += OursDecodes(s, scanner) ? 1 : 0;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  RUZORAVIREDOREVIR_FreeBarScanner(scanner);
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
  if (HaveTool("dmtxread")) {
    int peerDecoded = 0;
    const double peer = DmtxreadSeconds(samples, peerDecoded);
    state.counters["dmtxread_rate"] = peerDecoded / n;
    state.counters["dmtxread_ms_per_image"] = peer * 1000.0 / n;
    state.counters["dmtxread_ratio"] = peer > 0 ? seconds / peer : 0;
  }
  if (!SampleFolder().empty()) Run("rm -rf " + Quote(SampleFolder()));
}
BENCHMARK(BM_ScanBar)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnbarcode2d
// QR Code reading on a set of zint symbols (clean, rotated by a right angle and by odd
// angles, mirrored, noisy; 2 px per module) generated at start into a temporary folder.
// ScanQR is timed on every image; ZXingReader (zxing-cpp-tools) and zbarimg (zbar-tools)
// read the same images as subprocesses in the same run when installed. Counters: decode
// rate of each reader, and our time per image / the peer's ("zxing_ratio", "zbar_ratio";
// below 1: faster; the peers' times include starting their process).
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

#include "barcode/2d/qr/TnBarcodeQrReader.h"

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

const std::vector<Sample>& Samples() {
  static std::vector<Sample> samples = [] {
    std::vector<Sample> out;
    char tmpl[] = "/tmp/tn_qr_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    const std::string dir = tmpl;
    const char* const treatments[] = {
        "",
        "-rotate 90",
        "-rotate 180",
        "-flop",
        "-background white -rotate 11 -threshold 50%",
        "-background white -rotate 33 -threshold 50%",
        "-seed 3 -attenuate 0.1 +noise Impulse -threshold 50%",
        "-seed 5 -attenuate 0.2 +noise Impulse -threshold 50%",
    };
    const int versions[] = {1, 2, 4, 7, 10, 15, 25, 40};
    int index = 0;
    for (int v : versions) {
      for (const char* t : treatments) {
        const std::string text = "QR bench " + std::to_string(index) + " v" + std::to_string(v);
        const std::string base = dir + "/s" + std::to_string(index++);
        if (!Run("zint -b 58 --quietzones --scale=1 --vers=" + std::to_string(v) + " --filetype=BMP -o " +
                 Quote(base + ".bmp") + " -d " + Quote(text) + " >/dev/null 2>&1"))
          continue;
        if (!Run(std::string("convert-im6.q16 ") + Quote(base + ".bmp") + " " + t + " -monochrome " +
                 Quote(base + ".pbm") + " >/dev/null 2>&1"))
          continue;
        if (!Run("convert-im6.q16 " + Quote(base + ".pbm") + " " + Quote(base + ".png") + " >/dev/null 2>&1"))
          continue;
        Sample s;
        s.png = base + ".png";
        s.text = text;
        if (DibFromPbm(base + ".pbm", s.dib)) out.push_back(std::move(s));
      }
    }
    return out;
  }();
  return samples;
}

bool OursDecodes(const Sample& s, void* scanner) {
  std::vector<uint8_t> copy = s.dib;
  TNBARCODEQRREADER_SetDibSource(scanner, reinterpret_cast<DibSource*>(copy.data()));
  if (TNBARCODEQRREADER_ScanQR(scanner, 0, 0) != 0) return false;
  for (uint32_t i = 0; i < TNBARCODEQRREADER_GetBarcodeCount(scanner); ++i) {
    tagSC_QR_BARCODE* r = TNBARCODEQRREADER_GetBarcode(scanner, i);
    const std::string v(reinterpret_cast<const char*>(TNBARCODEQRREADER_GetBarcodeValue(r)),
                        static_cast<size_t>(TNBARCODEQRREADER_GetBarcodeLen(r)));
    if (v == s.text) return true;
  }
  return false;
}

double PeerSeconds(const std::vector<Sample>& samples, bool zxing, int& decoded) {
  decoded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Sample& s : samples) {
    const std::string out = zxing ? Capture("ZXingReader -format QRCode " + Quote(s.png) + " 2>/dev/null")
                                  : Capture("zbarimg -q --raw " + Quote(s.png) + " 2>/dev/null");
    if (out.find(s.text) != std::string::npos) ++decoded;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ScanQR(benchmark::State& state) {
  const std::vector<Sample>& samples = Samples();
  if (samples.empty()) {
    state.SkipWithError("no images (zint or ImageMagick missing)");
    return;
  }
  void* scanner = TNBARCODEQRREADER_NewBarScanner();
  int decoded = 0;
  double seconds = 0;
  for (auto _ : state) {
    decoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Sample& s : samples) decoded += OursDecodes(s, scanner) ? 1 : 0;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  TNBARCODEQRREADER_FreeQRScanner(scanner);
  const double n = static_cast<double>(samples.size());
  state.counters["images"] = n;
  state.counters["rate"] = decoded / n;
  state.counters["ms_per_image"] = seconds * 1000.0 / n;
  for (bool zxing : {true, false}) {
    if (!HaveTool(zxing ? "ZXingReader" : "zbarimg")) continue;
    int peerDecoded = 0;
    const double peer = PeerSeconds(samples, zxing, peerDecoded);
    const char* name = zxing ? "zxing" : "zbar";
    state.counters[std::string(name) + "_rate"] = peerDecoded / n;
    state.counters[std::string(name) + "_ms_per_image"] = peer * 1000.0 / n;
    state.counters[std::string(name) + "_ratio"] = peer > 0 ? seconds / peer : 0;
  }
}
BENCHMARK(BM_ScanQR)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnbarcode2d
// The PDF417 codeword layer on one large symbol: a 30-column, level-8 (512 check
// codewords) zint symbol of digits close to the 928-codeword limit, at 3 px per module.
// One iteration splits and cluster-decodes the runs of every row, corrects 100 injected
// errors and decodes the numeric compaction. ZXingReader (zxing-cpp-tools) decodes the
// same symbol drawn as a PNG in the same run (its time includes locating the symbol and
// starting its process). Counter "ratio" = our time / ZXingReader's (below 1: faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/2d/pdf417/CPDF417Decoder.h"
#include "barcode/2d/pdf417/CPdf417Row.h"
#include "barcode/common/CGaloisFieldPDF417.h"
#include "barcode/common/CPgzDecoder.h"

namespace {

// Feeds ideal pixel runs of one symbol straight into the codeword classes, so no image search is
// involved on our side. GetFixture draws the symbol once as a PNG for the outside reader and once
// as a hex dump, which it turns into runs per row. DecodeOnce takes these runs through cluster
// decoding, error correction and text decoding, in that order, since each step needs the result of
// the one before. The benchmark compares the final value with the digits that were encoded.
constexpr int kColumns = 30;
constexpr int kScale = 3;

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

struct Fixture {
  std::string digits;
  std::string png;
  std::vector<std::vector<uint16_t>> rows;  // pixel runs of every row
  bool ok = false;
};

const Fixture& GetFixture() {
  static Fixture f = [] {
    Fixture out;
    char tmpl[] = "/tmp/tn_pdf417_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return out;
    const std::string dir = tmpl;
    // The i / 13 term keeps the digits from repeating every ten. 1130 digits are 25 groups of 44
    // at 15 codewords each (375) and 30 digits in 11; with the length codeword, the numeric latch
    // and 512 check codewords that makes 900.
    for (int i = 0; i < 1130; ++i) out.digits += static_cast<char>('0' + (i * 7 + i / 13) % 10);
    const std::string args = "-b 55 --cols=30 --secure=8 -d " + out.digits;
    out.png = dir + "/symbol.png";
    if (std::system(("zint " + args + " --scale=1.5 --filetype=PNG -o " + out.png + " >/dev/null 2>&1").c_str()) != 0)
      return out;
    std::istringstream lines(Capture("zint " + args + " --dump 2>/dev/null"));
    std::string line;
    // Start pattern, two row indicators and the stop pattern are four more 17-module units, and
    // the stop pattern has one extra module: 34 * 17 + 1 = 579.
    const size_t width = (kColumns + 4) * 17 + 1;
    while (std::getline(lines, line)) {
      std::istringstream hex(line);
      std::string bits, byte;
      while (hex >> byte) {
        const unsigned v = static_cast<unsigned>(std::stoul(byte, nullptr, 16));
        // Four bits per hex digit, highest first, so a lone last digit adds 4 bits and not 8.
        // Padding beyond the symbol's width is ignored below.
        for (int b = static_cast<int>(4 * byte.size()) - 1; b >= 0; --b) bits += ((v >> b) & 1u) ? '1' : '0';
      }
      if (bits.size() < width) continue;
      std::vector<uint16_t> runs;
      char current = 0;
      for (size_t i = 0; i < width; ++i) {
        // Neighbouring modules of one colour merge into a run of 3 pixels each, so the 8-module
        // bar that opens the start pattern becomes 24.
        if (runs.empty() || bits[i] != current) {
          runs.push_back(kScale);
          current = bits[i];
        } else {
          runs.back() = static_cast<uint16_t>(runs.back() + kScale);
        }
      }
      out.rows.push_back(runs);
    }
    out.ok = !out.rows.empty();
    return out;
  }();
  return f;
}

// Our codeword layer: rows to codewords, 100 errors corrected, numeric compaction.
bool DecodeOnce(const Fixture& f, std::string& value) {
  std::vector<uint32_t> codewords;
  // PDF417 rows cycle through clusters 0, 3 and 6, so 6 is what would precede the first row. Each
  // row's result is then handed to the next.
  int previous = 6;
  for (const auto& runs : f.rows) {
    tnbc::CPdf417Row line(kColumns, 17 * kScale, false);
    line.SplitTraceIntoCodewords(runs.data(), static_cast<uint32_t>(runs.size()));
    previous = line.DecodeUsingBestCluster(previous);
    for (uint32_t k = 0; k < kColumns; ++k) codewords.push_back(line.GetDataValue(k));
  }
  const uint32_t n = static_cast<uint32_t>(codewords.size());
  // With 900 codewords the step of 37 shares no factor with the count, so the 100 positions
  // differ. Adding 1 to 100 modulo 929 changes each value. k = 97 hits index 0, the length
  // codeword, so that one is usable only after the correction.
  for (uint32_t k = 0; k < 100; ++k) {
    uint32_t& c = codewords[(k * 37u + 11u) % n];
    c = (c + 1 + k) % 929;
  }
  if (tnbc::CPgzDecoder::CorrectErrors(tnbc::CPgzDecoderPDF417::m_objGaloisFieldPDF417, codewords.data(), n, 512,
                                       1, false, false) != 100)
    return false;
  tnbc::CRawBytes bytes(tnbc::CPDF417Decoder::c_uiMaxValueBytes);
  // The length codeword counts itself, hence the minus one: 388 leaves 387 codewords to decode.
  if (tnbc::CPDF417Decoder::DecodeCodewords(codewords.data() + 1, codewords[0] - 1, bytes) != 0) return false;
  value.assign(reinterpret_cast<const char*>(bytes.m_pucData), bytes.m_uiLength);
  return true;
}

void BM_Pdf417CodewordLayer(benchmark::State& state) {
  const Fixture& f = GetFixture();
  if (!f.ok) {
    state.SkipWithError("zint missing");
    return;
  }
  std::string value;
  bool decoded = false;
  int iterations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Errors go into a fresh codeword list on each call, so the iterations all do the same work.
    decoded = DecodeOnce(f, value);
    ++iterations;
  }
  const double ours =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / std::max(iterations, 1);
  state.counters["rows"] = static_cast<double>(f.rows.size());
  state.counters["decoded"] = decoded && value == f.digits ? 1 : 0;
  state.counters["ms"] = ours * 1000.0;
  if (std::system("command -v ZXingReader >/dev/null 2>&1") != 0) return;
  // The outside reader is averaged over its own five runs, so both sides of the ratio are times
  // per decode.
  const int peerRuns = 5;
  bool peerDecoded = false;
  const auto peerStart = std::chrono::steady_clock::now();
  for (int i = 0; i < peerRuns; ++i)
    peerDecoded = Capture("ZXingReader -format PDF417 " + f.png + " 2>/dev/null").find(f.digits) != std::string::npos;
  const double peer =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - peerStart).count() / peerRuns;
  state.counters["zxing_decoded"] = peerDecoded ? 1 : 0;
  state.counters["zxing_ms"] = peer * 1000.0;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_Pdf417CodewordLayer)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();

// bench-library: tnimageplug
// Decode of a 512 x 512 WSQ stream (regression figure; no other WSQ decoder to compare).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "imageplug/codecs/builtin/wsq/WsqDecoder.h"
#include "tests/imageplug/codecs/wsq/wsq_test_stream.h"

namespace {

// Times DecodeWsq on a synthetic 512 x 512 stream. The stream is built once, before the timed
// loop, from header markers, one frame and three data blocks; the loop then decodes the same bytes
// repeatedly and frees each result.
std::vector<uint8_t> MakeStream() {
  using wsqtest::StreamWriter;
  StreamWriter w;
  w.Marker(0xFFA0).Transform().Quantization(2).Huffman({StreamWriter::PlainTable(0)});
  w.Frame(512, 512, 0, 128, 1, 10);
  // The 60 coded subbands of a 512 x 512 frame hold 196608 coefficients.
  std::vector<StreamWriter::Symbol> symbols;
  unsigned seed = 12345;
  long count = 0;
  // A run adds at most 7, so the total ends no higher than 190006 and stays below the frame's
  // capacity.
  while (count < 190000) {
    // The fixed seed and unsigned wraparound give the same symbols in each run, which keeps
    // figures comparable.
    seed = seed * 1103515245u + 12345u;
    const unsigned r = (seed >> 16) & 0x7FFF;
    if (r % 10 < 3) {
      const int run = 1 + static_cast<int>(r % 7);
      symbols.push_back({run});
      count += run;
    } else {
      // The remainder is 0 to 40, so these symbols lie between 160 and 200.
      symbols.push_back({180 + static_cast<int>(r % 41) - 20});
      ++count;
    }
  }
  // Rounds down; the last block takes the one or two symbols left over.
  const size_t third = symbols.size() / 3;
  w.Block(0).Data(std::vector<StreamWriter::Symbol>(symbols.begin(), symbols.begin() + third));
  w.Block(0).Data(
      std::vector<StreamWriter::Symbol>(symbols.begin() + third, symbols.begin() + 2 * third));
  w.Block(0).Data(std::vector<StreamWriter::Symbol>(symbols.begin() + 2 * third, symbols.end()));
  w.Marker(0xFFA1);
  return w.bytes;
}

void BM_WsqDecode512(benchmark::State& state) {
  const std::vector<uint8_t> stream = MakeStream();
  for (auto _ : state) {
    int width = 0, height = 0;
    unsigned char* pixels = nullptr;
    const int code =
        DecodeWsq(width, height, pixels, stream.data(), static_cast<int>(stream.size()));
    if (code != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    // Freed per iteration, or each decode would leak an image; the release counts towards the
    // measured time.
    std::free(pixels);
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_WsqDecode512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

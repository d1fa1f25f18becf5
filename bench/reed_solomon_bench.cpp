// bench-library: tnbarcode1d
// Reed-Solomon decoding of the largest Aztec block: 32 full-range layers, 1664 codewords of
// 12 bits over GF(4096), 386 of them check codewords (23 % + 3), with a number of errors.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "barcode/common/CGaloisFieldAztec.h"
#include "barcode/common/CPgzDecoder.h"
#include "tests/barcode/common/rs_test_encoder.h"

namespace {

// 1664 - 386 = 1278 data words remain. The 386 check words can correct at most 386 / 2 = 193
// errors at unknown places.
constexpr uint32_t kCodewords = 1664;
constexpr uint32_t kCheck = 386;

void BM_Aztec32LayersCorrectErrors(benchmark::State& state) {
  const uint32_t errors = static_cast<uint32_t>(state.range(0));
  const tnbc::CGaloisFieldAztec field(4096, tnbc::CGaloisFieldAztec::c_uiAztec12bitsPrimitive);
  // The reference encoder must use the same field polynomial as the decoder, or its blocks would
  // not be valid code words there.
  const rstest::Arith ref = rstest::Arith::Binary(4096, 4201);

  uint64_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((seed >> 33) % n);
  };
  std::vector<uint32_t> data(kCodewords - kCheck);
  for (uint32_t& w : data) w = next(4096);
  const std::vector<uint32_t> block = ref.Encode(data, kCheck, 1);
  std::vector<uint32_t> bad(block);
  for (uint32_t k = 0; k < errors; ++k) {
    const uint32_t place = (k * 797u + 13u) % kCodewords;  // distinct: 797 is prime to 1664
    // The XOR value lies in 1..4095 and is never zero, so every chosen word really changes and the
    // number of damaged words equals "errors".
    bad[place] ^= 1 + next(4095);
  }

  std::vector<uint32_t> words(kCodewords);
  for (auto _ : state) {
    // The decoder corrects in place, so each pass needs the damaged block again.
    words = bad;
    const int corrected = tnbc::CPgzDecoder::CorrectErrors(field, words.data(), kCodewords, kCheck, 1,
                                                           false, false);
    if (corrected != static_cast<int>(errors)) state.SkipWithError("block not corrected");
    benchmark::DoNotOptimize(words.data());
  }
  state.counters["errors"] = errors;
}

// From an undamaged block up to the correction limit of 193.
BENCHMARK(BM_Aztec32LayersCorrectErrors)->Arg(0)->Arg(20)->Arg(100)->Arg(193)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

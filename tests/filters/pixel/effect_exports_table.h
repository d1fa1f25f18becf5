// Every region effect as one table (the shape of colour_exports_table.h): how to call it on
// a region, which random parameters to give it, whether it keeps alpha, and what it answers
// for 16 bpp. The noise effects run on the stand-in generator below, which the numpy model
// (effects_model.py) repeats.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "colour_exports_table.h"
#include "filters/pixel/RegionEffects.h"

namespace pixel_test {

// The stand-in generator: srand sets the state, rand steps it by the classic linear
// congruence modulo 2^31; the clock reads a value the test sets.
struct StandInRandom {
  // Being static inline, the state is one object shared by every source file that includes this
  // header.
  static inline uint32_t state = 0;
  static inline std::time_t clock = 0;
  static int Rand() {
    // Unsigned overflow wraps modulo 2^32, which leaves the low 31 bits correct, and the mask
    // keeps the result non-negative as an int. From state 0 the first two draws are 12345 and
    // 1406932606.
    state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return static_cast<int>(state);
  }
  static void Srand(unsigned seed) { state = seed; }
  static std::time_t Time(std::time_t* out) {
    // As with std::time, the pointer may be null and the value is returned either way.
    if (out) *out = clock;
    return clock;
  }
  static const tn::filters::pixel::RandomSource* Source() {
    // Static storage keeps the pointer valid after the call returns, for as long as the source is
    // installed.
    static const tn::filters::pixel::RandomSource source = {Rand, Srand, Time};
    return &source;
  }
};

// Runs a noise export with the stand-in generator and the clock at `seconds`.
template <typename Call>
long long WithStandInRandom(long long seconds, Call&& call) {
  // The clock is set before the call so that an export seeding itself from the time gets a known
  // seed. The generator state is not reset here, so repeatable results depend on the export
  // reseeding.
  StandInRandom::clock = static_cast<std::time_t>(seconds);
  tn::filters::pixel::SetRandomSourceForTesting(StandInRandom::Source());
  const long long result = call();
  tn::filters::pixel::SetRandomSourceForTesting(nullptr);
  return result;
}

inline long long SomeColourArgument(tntest::Rng& rng) {
  // Half of the draws pick one of these and half take a random 32-bit value. The last has its top
  // byte set, which shows whether an effect lets that byte influence the colour.
  const long long fixed[] = {0x808080, 0, 0xFFFFFF, 0xFF000080};
  return rng.below(2) ? fixed[rng.below(4)] : static_cast<long long>(rng.next() & 0xFFFFFFFFu);
}

// Expects a Call named c in scope and follows the argument order the exports share. Halo takes no
// image size, so its entry spells the arguments out.
#define TN_REGION c.imageWidth, c.imageHeight, c.bpp, c.stride, c.left, c.top, c.width, c.height
// Variadic because the preprocessor splits arguments at commas inside braces; __VA_ARGS__ joins
// the pieces again. The lambda captures nothing, so all input must come through c.
#define TN_RUN(...) [](const Call& c) -> std::vector<long long> { __VA_ARGS__; }
// The body may read m.width and m.height, as Halo does, so the region has to be chosen before this
// runs. Not every body uses palette, hence the cast to void.
#define TN_PARAMS(...) \
  [](tntest::Rng & rng, const std::vector<uint32_t>& palette, ModelCase& m) { (void)palette; __VA_ARGS__; }

struct EffectEntry {
  ExportEntry entry;
  int status16;  // what the effect answers for 16 bpp (the buffer unchanged either way)
};

// Built once and never changed, so callers may keep pointers to its entries, as the model test
// does. The positions a run lambda reads from ints and doubles must match the order its parameter
// lambda fills them. A null parameter function means the effect takes none. The model test draws
// all cases from one generator, so inserting an entry changes the random cases of those after it.
inline const std::vector<EffectEntry>& EffectTable() {
  static const std::vector<EffectEntry> table = {
      {{"Emboss", TN_RUN(return {TOVANICFILTERS_Emboss(c.bits, static_cast<uint32_t>(c.ints[0]), TN_REGION)}),
        TN_PARAMS(m.ints = {SomeColourArgument(rng)}), true}, 2},
      {{"Engrave", TN_RUN(return {TOVANICFILTERS_Engrave(c.bits, static_cast<uint32_t>(c.ints[0]), TN_REGION)}),
        TN_PARAMS(m.ints = {SomeColourArgument(rng)}), true}, 2},
      {{"EmbossMore",
        TN_RUN(return {TOVANICFILTERS_EmbossMore(c.bits, static_cast<uint32_t>(c.ints[0]), TN_REGION)}),
        TN_PARAMS(m.ints = {SomeColourArgument(rng)}), true}, 2},
      {{"EngraveMore",
        TN_RUN(return {TOVANICFILTERS_EngraveMore(c.bits, static_cast<uint32_t>(c.ints[0]), TN_REGION)}),
        TN_PARAMS(m.ints = {SomeColourArgument(rng)}), true}, 2},
      {{"AddNoise",
        TN_RUN(return {WithStandInRandom(c.ints[1], [&] {
          // ints[1] carries the clock seconds rather than an export argument, so the model
          // receives the same seed. Three amounts in four come from 0 to 60, the rest from the
          // wider range -30 to 300.
          return TOVANICFILTERS_AddNoise(c.bits, static_cast<int32_t>(c.ints[0]), TN_REGION);
        })}),
        TN_PARAMS(m.ints = {rng.below(4) ? Between(rng, 0, 60) : Between(rng, -30, 300),
                            Between(rng, 0, 2000000000)}), true}, 0},
      {{"Diffuse",
        TN_RUN(return {WithStandInRandom(c.ints[1], [&] {
          // The range of distances includes 0 and negative values, which act as 6.
          return TOVANICFILTERS_Diffuse(c.bits, static_cast<int32_t>(c.ints[0]), TN_REGION);
        })}),
        TN_PARAMS(m.ints = {Between(rng, -2, 12), Between(rng, 0, 2000000000)}), false}, 0},
      {{"Aqua", TN_RUN(return {TOVANICFILTERS_Aqua(c.bits, TN_REGION)}), nullptr, true}, 2},
      {{"Fire", TN_RUN(return {TOVANICFILTERS_Fire(c.bits, TN_REGION)}), nullptr, true}, 0},
      {{"Halo",
        TN_RUN(return {TOVANICFILTERS_Halo(c.bits, static_cast<int32_t>(c.ints[0]), static_cast<int32_t>(c.ints[1]),
                                           static_cast<int32_t>(c.ints[2]), c.bpp, c.stride, c.left, c.top,
                                           c.width, c.height)}),
        TN_PARAMS(m.ints = {Between(rng, -5, m.width + 5), Between(rng, -5, m.height + 5), Between(rng, -1, 30)}),
        true}, 0},
      {{"MirrorRounded",
        TN_RUN(return {TOVANICFILTERS_MirrorRounded(c.bits, static_cast<int32_t>(c.ints[0]), TN_REGION)}),
        TN_PARAMS(m.ints = {rng.below(2) ? 0 : Between(rng, -3, 3)}), false}, 2},
      {{"Swirl", TN_RUN(return {TOVANICFILTERS_Swirl(c.bits, TN_REGION, c.doubles[0])}),
        TN_PARAMS(m.doubles = {rng.below(3) ? Uniform(rng, -5, 120) : static_cast<double>(Between(rng, 0, 3))}),
        true}, 2},
      {{"Twirl", TN_RUN(return {TOVANICFILTERS_Twirl(c.bits, static_cast<int32_t>(c.ints[0]), TN_REGION, c.doubles[0])}),
        TN_PARAMS(m.ints = {static_cast<long long>(rng.below(2))};
                  m.doubles = {rng.below(3) ? Uniform(rng, -5, 130) : static_cast<double>(Between(rng, 0, 3))}),
        true}, 2},
      {{"HWaves", TN_RUN(return {TOVANICFILTERS_HWaves(c.bits, TN_REGION, c.doubles[0], c.doubles[1])}),
        TN_PARAMS(m.doubles = {Uniform(rng, 0, 12), Uniform(rng, 0, 8)}), true}, 2},
      {{"VWaves", TN_RUN(return {TOVANICFILTERS_VWaves(c.bits, TN_REGION, c.doubles[0], c.doubles[1])}),
        TN_PARAMS(m.doubles = {Uniform(rng, 0, 12), Uniform(rng, 0, 8)}), true}, 2},
      {{"Relief", TN_RUN(return {TOVANICFILTERS_Relief(c.bits, TN_REGION)}), nullptr, true}, 2},
      {{"Pixelize", TN_RUN(return {TOVANICFILTERS_Pixelize(c.bits, static_cast<int32_t>(c.ints[0]), TN_REGION)}),
        TN_PARAMS(m.ints = {Between(rng, -1, 9)}), true}, 2},
      {{"Scanline", TN_RUN(return {TOVANICFILTERS_Scanline(c.bits, TN_REGION)}), nullptr, true}, 0},
      {{"Contour", TN_RUN(return {TOVANICFILTERS_Contour(c.bits, static_cast<uint32_t>(c.ints[0]), TN_REGION)}),
        TN_PARAMS(m.ints = {SomeColourArgument(rng)}), true}, 2},
      {{"ConnectedContour", TN_RUN(return {TOVANICFILTERS_ConnectedContour(c.bits, TN_REGION)}), nullptr, true}, 0},
  };
  return table;
}

#undef TN_PARAMS
#undef TN_RUN
#undef TN_REGION

inline std::vector<ExportEntry> EffectExports() {
  // Copies the entries without status16, for code that works on plain ExportEntry lists.
  std::vector<ExportEntry> entries;
  for (const EffectEntry& e : EffectTable()) entries.push_back(e.entry);
  return entries;
}

}  // namespace pixel_test

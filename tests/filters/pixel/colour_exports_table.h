// Every export of the tone, channel, statistics, histogram and transparency families as one
// table: how to call it on a region, which random parameters to give it, and whether it
// keeps alpha. The model and guard-byte tests walk this table.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/TovanicFilters.h"
#include "pixel_test_util.h"

namespace pixel_test {

// CallExport fills this struct by position, so the order of the fields must match its initialiser.
struct Call {
  uint8_t* bits;
  int imageWidth, imageHeight, bpp, stride, left, top, width, height;
  // These are references into the ModelCase of the current call, not copies. A Call must not
  // outlive that case.
  const std::vector<long long>& ints;
  const std::vector<double>& doubles;
  // Null for entries whose destination flag is false, so their runners must not use it.
  uint8_t* destination;  // grey conversions: row 0 of the destination (stride ints[0])
};

// Result of an export and its other outputs, as the model writes them.
using Runner = std::vector<long long> (*)(const Call&);
using ParamMaker = void (*)(tntest::Rng&, const std::vector<uint32_t>& palette, ModelCase&);

// The table initialises this struct by position too. An entry that writes a destination has to
// spell out wholeImage first, and entries with a region can leave both trailing flags at false.
// run and params are plain function pointers, so their lambdas cannot capture.
struct ExportEntry {
  const char* name;
  Runner run;
  ParamMaker params;
  // False for members that may rewrite alpha, such as the transparency and colour key exports;
  // true also for those that only read the image.
  bool keepsAlpha;   // alpha samples of 32 and 64 bpp never change
  bool wholeImage = false;   // takes no region: the whole image (the region is not passed)
  bool destination = false;  // writes a separate 8-bit destination
};

// Expands to the argument run that most members share, in their order: image size, depth, stride,
// region. It refers to c, so it can be used only inside TN_RUN.
#define TN_REGION c.imageWidth, c.imageHeight, c.bpp, c.stride, c.left, c.top, c.width, c.height
// The macro is variadic because bodies contain commas outside parentheses, which would otherwise
// split the argument. With the vector as return type, return {0} gives one element of value 0 and
// not an empty vector; the members without a status use this.
#define TN_RUN(...) [](const Call& c) -> std::vector<long long> { __VA_ARGS__; }
// The body sees rng, palette and m and appends to m.ints or m.doubles. TN_PARAMS() leaves the body
// empty, for members that take no parameters beyond the region.
#define TN_PARAMS(...) \
  [](tntest::Rng & rng, const std::vector<uint32_t>& palette, ModelCase& m) { __VA_ARGS__; }

// Draws one of 2^30 evenly spaced values, lo included. For lo 0 and hi 4, a draw of 2^29 gives 2.
inline double Uniform(tntest::Rng& rng, double lo, double hi) {
  return lo + (hi - lo) * (rng.below(1u << 30) / static_cast<double>(1u << 30));
}
// Both ends are included: Between(rng, -3, 5) picks among 5 - (-3) + 1 = 9 values. hi must not lie
// below lo, and the number of values has to fit in 32 bits, because the cast would cut it.
inline long long Between(tntest::Rng& rng, long long lo, long long hi) {
  return lo + static_cast<long long>(rng.below(static_cast<uint32_t>(hi - lo + 1)));
}
// A colour of the image's palette most of the time, so that keys find matches.
inline long long SomeColour(tntest::Rng& rng, const std::vector<uint32_t>& palette) {
  // Three draws out of four take a palette entry. The test for an empty palette comes first, so
  // below is not called with 0 and the division into cases costs no draw.
  if (!palette.empty() && rng.below(4) != 0) return palette[rng.below(static_cast<uint32_t>(palette.size()))];
  // The remaining draws take any 32-bit pattern, which rarely matches a pixel and so covers the
  // path without hits.
  return static_cast<uint32_t>(rng.next());
}
inline long long SomeSimilarity(tntest::Rng& rng) {
  // Half the draws come from this list, which holds 0 and 100, their near neighbours 101, 99 and
  // -5, and two values between. The index below is drawn from 7, so it must follow the length of
  // the list.
  const long long fixed[] = {100, 0, 101, 99, 90, -5, 50};
  // The other half spreads over -20..120, reaching beyond 0..100 on both sides.
  return rng.below(2) ? fixed[rng.below(7)] : Between(rng, -20, 120);
}

// Grey conversions: a destination stride of the image width plus a little padding, either
// row order.
inline void DestinationStride(tntest::Rng& rng, const std::vector<uint32_t>&, ModelCase& m) {
  // The stride is the only parameter, stored as ints[0]. An image of width 100 gets 100 to 103
  // bytes per row, and a negative sign means bottom-up rows.
  m.ints = {(m.image.width + Between(rng, 0, 3)) * (rng.below(2) ? 1 : -1)};
}

// Each entry joins a name, a runner, a parameter maker and the flags. The maker fills a ModelCase
// first; the runner then reads the same ints and doubles by index, so the two lambdas of an entry
// must agree on count and order. A runner returns the status first and further outputs after it,
// which makes 257 values for the histogram exports.
inline const std::vector<ExportEntry>& ColourExports() {
  // AdjustCurveHDR builds its 65536 entries from two numbers, (i * a + b) & 0xFFFF: with a = 3 and
  // b = 5, entry 2 is 11. The factor is odd, so no output value occurs twice. Histogram buffers
  // start at 7, so a bin the export does not write is visible in the result. Values in braces are
  // drawn from left to right, which keeps a seeded run repeatable.
  static const std::vector<ExportEntry> table = {
      {"AdjustCurve",
       TN_RUN(std::vector<uint8_t> t(256);
              for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(c.ints[i]);
              TOVANICFILTERS_AdjustCurve(c.bits, TN_REGION, t.data()); return {0}),
       TN_PARAMS(for (int i = 0; i < 256; ++i) m.ints.push_back(rng.below(256))), true},
      {"AdjustCurveHDR",
       TN_RUN(std::vector<uint16_t> t(65536);
              for (long long i = 0; i < 65536; ++i)
                  t[i] = static_cast<uint16_t>((i * c.ints[0] + c.ints[1]) & 0xFFFF);
              TOVANICFILTERS_AdjustCurveHDR(c.bits, TN_REGION, t.data()); return {0}),
       TN_PARAMS(m.ints = {2 * Between(rng, 0, 30000) + 1, Between(rng, 0, 65535)}), true},
      {"Brightness", TN_RUN(return {TOVANICFILTERS_Brightness(c.bits, TN_REGION, c.doubles[0])}),
       TN_PARAMS(m.doubles = {rng.below(3) ? Uniform(rng, -120, 120) : Between(rng, -110, 110)}),
       true},
      {"Contrast", TN_RUN(return {TOVANICFILTERS_Contrast(c.bits, TN_REGION, c.doubles[0])}),
       TN_PARAMS(m.doubles = {rng.below(3) ? Uniform(rng, -130, 200) : Between(rng, -100, 100)}),
       true},
      {"Gamma", TN_RUN(return {TOVANICFILTERS_Gamma(c.bits, TN_REGION, c.doubles[0])}),
       TN_PARAMS(m.doubles = {rng.below(4) ? Uniform(rng, 10, 400) : Between(rng, -50, 300)}),
       true},
      {"RedComponentScale",
       TN_RUN(return {TOVANICFILTERS_RedComponentScale(c.bits, static_cast<int32_t>(c.ints[0]),
                                                       c.imageWidth, c.imageHeight, c.bpp,
                                                       c.stride, c.left, c.top, c.width,
                                                       c.height)}),
       TN_PARAMS(m.ints = {Between(rng, -3, 5)}), true},
      {"GreenComponentScale",
       TN_RUN(return {TOVANICFILTERS_GreenComponentScale(
                  c.bits, static_cast<int32_t>(c.ints[0]), c.imageWidth, c.imageHeight, c.bpp,
                  c.stride, c.left, c.top, c.width, c.height)}),
       TN_PARAMS(m.ints = {Between(rng, -3, 5)}), true},
      {"BlueComponentScale",
       TN_RUN(return {TOVANICFILTERS_BlueComponentScale(
                  c.bits, static_cast<int32_t>(c.ints[0]), c.imageWidth, c.imageHeight, c.bpp,
                  c.stride, c.left, c.top, c.width, c.height)}),
       TN_PARAMS(m.ints = {Between(rng, -3, 5)}), true},
      {"RedComponentRemove", TN_RUN(return {TOVANICFILTERS_RedComponentRemove(c.bits, TN_REGION)}),
       TN_PARAMS(), true},
      {"GreenComponentRemove", TN_RUN(return {TOVANICFILTERS_GreenComponentRemove(c.bits, TN_REGION)}),
       TN_PARAMS(), true},
      {"BlueComponentRemove", TN_RUN(return {TOVANICFILTERS_BlueComponentRemove(c.bits, TN_REGION)}),
       TN_PARAMS(), true},
      {"RedComponent", TN_RUN(return {TOVANICFILTERS_RedComponent(c.bits, TN_REGION)}), TN_PARAMS(), true},
      {"GreenComponent", TN_RUN(return {TOVANICFILTERS_GreenComponent(c.bits, TN_REGION)}), TN_PARAMS(),
       true},
      {"BlueComponent", TN_RUN(return {TOVANICFILTERS_BlueComponent(c.bits, TN_REGION)}), TN_PARAMS(),
       true},
      {"AdjustRGB",
       TN_RUN(return {TOVANICFILTERS_AdjustRGB(c.bits, static_cast<int32_t>(c.ints[0]),
                                               static_cast<int32_t>(c.ints[1]),
                                               static_cast<int32_t>(c.ints[2]), TN_REGION)}),
       TN_PARAMS(m.ints = {Between(rng, -300, 300), Between(rng, -300, 300), Between(rng, -300, 300)}),
       true},
      {"SwapBank",
       TN_RUN(return {TOVANICFILTERS_SwapBank(c.bits, static_cast<int32_t>(c.ints[0]), c.imageWidth,
                                              c.imageHeight, c.bpp, c.stride, c.left, c.top,
                                              c.width, c.height)}),
       TN_PARAMS(m.ints = {Between(rng, 0, 6)}), true},
      {"Saturate",
       TN_RUN(return {TOVANICFILTERS_Saturate(c.bits, static_cast<int32_t>(c.ints[0]), c.imageWidth,
                                              c.imageHeight, c.bpp, c.stride, c.left, c.top,
                                              c.width, c.height)}),
       TN_PARAMS(m.ints = {Between(rng, -150, 250)}), true},
      {"Colorize",
       TN_RUN(return {TOVANICFILTERS_Colorize(c.bits, TN_REGION, c.doubles[0], c.doubles[1], c.doubles[2])}),
       TN_PARAMS(m.doubles = {Uniform(rng, -1, 5), rng.below(5) ? Uniform(rng, 0, 1) : 0.0,
                              rng.below(3) ? Uniform(rng, 0, 1) : Uniform(rng, 0, 3)}),
       true},
      {"RedEyesCorrection", TN_RUN(return {TOVANICFILTERS_RedEyesCorrection(c.bits, TN_REGION)}),
       TN_PARAMS(), true},
      {"CountColor",
       TN_RUN(return {static_cast<long long>(TOVANICFILTERS_CountColor(
                  c.bits, static_cast<uint32_t>(c.ints[0]), TN_REGION))}),
       TN_PARAMS(m.ints = {SomeColour(rng, palette)}), true},
      {"CountUniqueColors",
       TN_RUN(int32_t n = -1; const int32_t s = TOVANICFILTERS_CountUniqueColors(c.bits, &n, TN_REGION);
              return {s, n}),
       TN_PARAMS(), true},
      {"AverageColor", TN_RUN(return {TOVANICFILTERS_AverageColor(c.bits, TN_REGION)}), TN_PARAMS(), true},
      {"GrayScale", TN_RUN(return {TOVANICFILTERS_GrayScale(c.bits, TN_REGION)}), TN_PARAMS(), true},
      {"GetHistogram8",
       TN_RUN(std::vector<uint32_t> h(256, 7);
              std::vector<long long> out{TOVANICFILTERS_GetHistogram8(
                  c.bits, c.imageWidth, c.imageHeight, c.stride, c.left, c.top, c.width,
                  c.height, h.data())};
              out.insert(out.end(), h.begin(), h.end()); return out),
       TN_PARAMS(), true},
      {"IsGrayScale",
       TN_RUN(return {TOVANICFILTERS_IsGrayScale(c.bits, c.imageWidth, c.imageHeight, c.bpp, c.stride)}),
       TN_PARAMS(), true, true},
      {"GetHistogram",
       TN_RUN(std::vector<uint32_t> h(256, 7);
              std::vector<long long> out{
                  TOVANICFILTERS_GetHistogram(c.bits, c.imageHeight, c.stride, h.data())};
              out.insert(out.end(), h.begin(), h.end()); return out),
       TN_PARAMS(), true, true},
      {"GrayScaleImg",
       TN_RUN(return {TOVANICFILTERS_GrayScaleImg(c.bits, c.bpp, c.stride, c.destination,
                                                  static_cast<int32_t>(c.ints[0]), c.imageWidth,
                                                  c.imageHeight)}),
       DestinationStride, true, true, true},
      {"GrayScaleImgLum",
       TN_RUN(return {TOVANICFILTERS_GrayScaleImgLum(c.bits, c.bpp, c.stride, c.destination,
                                                     static_cast<int32_t>(c.ints[0]),
                                                     c.imageWidth, c.imageHeight)}),
       DestinationStride, true, true, true},
      {"GrayScaleImgLum2",
       TN_RUN(return {TOVANICFILTERS_GrayScaleImgLum2(c.bits, c.bpp, c.stride, c.destination,
                                                      static_cast<int32_t>(c.ints[0]),
                                                      c.imageWidth, c.imageHeight)}),
       DestinationStride, true, true, true},
      {"GrayScaleImgFast",
       TN_RUN(return {TOVANICFILTERS_GrayScaleImgFast(c.bits, c.bpp, c.stride, c.destination,
                                                      static_cast<int32_t>(c.ints[0]),
                                                      c.imageWidth, c.imageHeight)}),
       DestinationStride, true, true, true},
      {"HistogramEqualize", TN_RUN(return {TOVANICFILTERS_HistogramEqualize(c.bits, TN_REGION)}),
       TN_PARAMS(), true},
      {"StretchHistogram", TN_RUN(return {TOVANICFILTERS_StretchHistogram(c.bits, TN_REGION)}), TN_PARAMS(),
       true},
      {"Transparency",
       TN_RUN(return {TOVANICFILTERS_Transparency(c.bits, static_cast<int32_t>(c.ints[0]),
                                                  c.imageWidth, c.imageHeight, c.bpp, c.stride,
                                                  c.left, c.top, c.width, c.height)}),
       TN_PARAMS(m.ints = {Between(rng, -300, 300)}), false},
      {"TransparencyScale",
       TN_RUN(return {TOVANICFILTERS_TransparencyScale(c.bits, TN_REGION, c.doubles[0])}),
       TN_PARAMS(m.doubles = {rng.below(4) ? Uniform(rng, -0.5, 3) : Between(rng, 0, 3)}), false},
      {"HasTransparency", TN_RUN(return {TOVANICFILTERS_HasTransparency(c.bits, TN_REGION)}), TN_PARAMS(),
       true},
      {"TransparencyToBlue", TN_RUN(return {TOVANICFILTERS_TransparencyToBlue(c.bits, TN_REGION)}),
       TN_PARAMS(), true},
      {"TransparencyColor",
       TN_RUN(return {TOVANICFILTERS_TransparencyColor(c.bits, static_cast<uint32_t>(c.ints[0]),
                                                       static_cast<int32_t>(c.ints[1]), TN_REGION)}),
       TN_PARAMS(m.ints = {SomeColour(rng, palette), SomeSimilarity(rng)}), false},
      {"TransparencyChromaKey",
       TN_RUN(return {TOVANICFILTERS_TransparencyChromaKey(
                  c.bits, static_cast<int32_t>(c.ints[0]), static_cast<int32_t>(c.ints[1]),
                  static_cast<int32_t>(c.ints[2]), TN_REGION)}),
       TN_PARAMS(m.ints = {Between(rng, 0, 3), Between(rng, 0, 255),
                           rng.below(3) ? Between(rng, 0, 600) : 0}),
       false},
      {"SwapColor",
       TN_RUN(return {TOVANICFILTERS_SwapColor(c.bits, static_cast<uint32_t>(c.ints[0]),
                                               static_cast<uint32_t>(c.ints[1]),
                                               static_cast<int32_t>(c.ints[2]), TN_REGION)}),
       TN_PARAMS(m.ints = {SomeColour(rng, palette), static_cast<uint32_t>(rng.next()),
                           SomeSimilarity(rng)}),
       false},
      {"BlendWhiteBackground32",
       TN_RUN(return {TOVANICFILTERS_BlendWhiteBackground32(c.bits, c.imageWidth, c.imageHeight,
                                                            c.stride, static_cast<int32_t>(c.ints[0]))}),
       TN_PARAMS(m.ints = {rng.below(2)}), false, true},
  };
  // The table is built on the first call and lives until the program ends, so callers may hold
  // references to its entries.
  return table;
}

#undef TN_PARAMS
#undef TN_RUN
#undef TN_REGION

// Calls the export on `image` with the case's region and parameters; a grey conversion
// writes `destination` (resized to its rows and filled with 0xA5 first).
inline std::vector<long long> CallExport(const ExportEntry& e, Raw& image, const ModelCase& m,
                                         std::vector<uint8_t>* destination) {
  // Stays null for entries without a destination, and the destination argument is then not
  // touched.
  uint8_t* destinationRow0 = nullptr;
  if (e.destination) {
    // This is the same ints[0] that the runner passes on as stride, so the buffer and the call
    // agree on the row size.
    const long long stride = m.ints[0];
    const size_t rowBytes = static_cast<size_t>(stride < 0 ? -stride : stride);
    // The fill is renewed on every call, so bytes the export leaves alone, such as row padding,
    // read 0xA5 and not the output of an earlier call.
    destination->assign(rowBytes * image.height, 0xA5);
    // With a negative stride, row 0 is the last row in memory: for stride -12 and 4 rows the
    // buffer has 48 bytes and row 0 starts at offset 36.
    destinationRow0 = stride >= 0 ? destination->data()
                                  : destination->data() + rowBytes * (image.height - 1);
  }
  // The image is passed by its own pointer, so exports that work in place change the caller's
  // image; a caller that needs the original has to copy it first.
  const Call call{image.bits(), image.width, image.height, image.bpp, image.stride,
                  m.left,       m.top,       m.width,      m.height,  m.ints,
                  m.doubles,    destinationRow0};
  return e.run(call);
}

}  // namespace pixel_test

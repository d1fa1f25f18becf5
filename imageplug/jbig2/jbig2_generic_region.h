// Generic region decoding of arithmetic-coded data: templates 0 to 3, typical
// prediction and adaptive template pixels.
#pragma once

#include <cstdint>

#include "imageplug/jbig2/jbig2_arithmetic.h"
#include "imageplug/jbig2/jbig2_bitmap.h"

namespace tn::jbig2 {

// Offsets of up to twelve adaptive template pixels relative to the pixel being decoded.
struct ATPixels {
  int8_t x[12];
  int8_t y[12];
};

// The nominal adaptive pixels of a generic template.
ATPixels NominalGenericAT(int32_t templateNumber);

// Decoder status: the data ran out long before the region did.
inline constexpr int32_t kStatusDataExhausted = 1;

class JBIG2GenericRegion {
 public:
  JBIG2GenericRegion(ArithmeticDecoderStats* stats, const JBIG2Bitmap* sizeBitmap, JBIG2Arithmetic* decoder,
                     ATPixels atPixels, int32_t tpgdon, int32_t templateNumber);

  // A new bitmap owned by the caller (released with Dispose), or null with status 2 (a
  // side above the limit), 3 (no storage) or 1 (the context table is missing, or the data
  // ran out JBIG2Arithmetic::kOverrunMargin bytes before the region ended). Status 0 on
  // success.
  JBIG2Bitmap* DecodeRegion(int32_t* status);

  // Context table size of a template.
  static int32_t ContextSize(int32_t templateNumber);

  // T.88 USESKIP: pixels set in skip (a bitmap of the region's size, not owned) are not
  // decoded and stay 0. Null (the default) decodes every pixel.
  void SetSkip(const JBIG2Bitmap* skip) { skip_ = skip; }

 private:
  ArithmeticDecoderStats* stats_;
  JBIG2Arithmetic* decoder_;
  const JBIG2Bitmap* sizeBitmap_;
  ATPixels atPixels_;
  int32_t tpgdon_;
  int32_t templateNumber_;
  const JBIG2Bitmap* skip_ = nullptr;
};

}  // namespace tn::jbig2

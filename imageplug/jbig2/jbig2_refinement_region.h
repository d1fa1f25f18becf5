// Generic refinement region decoding: a bitmap decoded as a refinement of a reference
// bitmap, templates 0 and 1, with optional typical prediction.
#pragma once

#include <cstdint>

#include "imageplug/jbig2/jbig2_arithmetic.h"
#include "imageplug/jbig2/jbig2_bitmap.h"
#include "imageplug/jbig2/jbig2_generic_region.h"

namespace tn::jbig2 {

// The nominal adaptive pixels of refinement template 0: (-1, -1) on the new bitmap and
// (-1, -1) on the reference.
ATPixels NominalRefinementAT();

class JBIG2GenericRefinementRegion {
 public:
  JBIG2GenericRefinementRegion(ATPixels atPixels, ArithmeticDecoderStats* stats, JBIG2Bitmap* output,
                               const JBIG2Bitmap* reference, JBIG2Arithmetic* decoder, int32_t tpgron,
                               int32_t templateNumber, int32_t referenceDx, int32_t referenceDy);

  // Decodes every pixel of output (whose background colour becomes 0xFF). Returns 0, or 1
  // when the context table is too small or the data ran out kOverrunMargin bytes before the
  // region ended (output then holds the rows decoded so far, the rest black).
  int32_t DecodeRegion();

  static int32_t ContextSize(int32_t templateNumber) { return templateNumber == 0 ? 1 << 13 : 1 << 10; }

 private:
  int32_t templateNumber_;
  int32_t tpgron_;
  int32_t referenceDx_;
  int32_t referenceDy_;
  ATPixels atPixels_;
  ArithmeticDecoderStats* stats_;
  JBIG2Bitmap* output_;
  const JBIG2Bitmap* reference_;
  JBIG2Arithmetic* decoder_;
};

}  // namespace tn::jbig2

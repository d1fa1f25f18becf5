// The standard-depth conversions that the high-depth, CMYK and ICC code brings its inputs
// through. They live with the other standard conversions; the references are weak so that
// this code links (and answers null where it needs them) in a library built without them.
#pragma once

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertTo24Bits(TovanicBitmap* bitmap)
    __attribute__((weak));
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertTo32Bits(TovanicBitmap* bitmap, int alphaType)
    __attribute__((weak));
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ConvertToGreyscale(TovanicBitmap* bitmap)
    __attribute__((weak));

namespace tovanic {
inline TovanicBitmap* CallConvertTo24Bits(TovanicBitmap* b) {
  return TOVANIC_ConvertTo24Bits != nullptr ? TOVANIC_ConvertTo24Bits(b) : nullptr;
}
inline TovanicBitmap* CallConvertTo32Bits(TovanicBitmap* b, int alphaType) {
  return TOVANIC_ConvertTo32Bits != nullptr ? TOVANIC_ConvertTo32Bits(b, alphaType) : nullptr;
}
inline TovanicBitmap* CallConvertToGreyscale(TovanicBitmap* b) {
  return TOVANIC_ConvertToGreyscale != nullptr ? TOVANIC_ConvertToGreyscale(b) : nullptr;
}
}  // namespace tovanic

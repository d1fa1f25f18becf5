/*
 * Exposes the fax decoder as a C entry point that forwards its arguments in the same order.
 */
#include "imageplug/codecs/builtin/fax/fax_exports.h"

#include "imageplug/codecs/builtin/fax/LoadFax.h"

TN_EXTERN_C TN_EXPORT int TOVANIC_LoadFAX(const uint8_t* source, int32_t width, int32_t height,
                                          uint8_t* destination, uint32_t destinationPitch,
                                          int32_t k, int32_t columns, int32_t reserved,
                                          uint32_t sourceSize, int32_t endOfLine,
                                          int32_t byteAlign) {
  // No C++ exception may cross the C boundary, so it ends here and the caller still gets 0.
  try {
    tovanic::LoadFax(source, width, height, destination, destinationPitch, k, columns, reserved,
                     sourceSize, endOfLine, byteAlign);
  } catch (...) {
  }
  return 0;
}

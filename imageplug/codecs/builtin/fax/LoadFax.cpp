/*
 * Checks the arguments, then pulls rows one at a time from a CCodec_FaxDecoder and copies them
 * into the caller's buffer. Decoding stops at the first row the decoder does not give, and the
 * result is 0 whether or not rows were written.
 */
#include "imageplug/codecs/builtin/fax/LoadFax.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "imageplug/codecs/builtin/fax/CCodec_FaxDecoder.h"

namespace tovanic {

int LoadFax(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
            uint32_t destinationPitch, int32_t k, int32_t columns, int32_t /*reserved*/,
            uint32_t sourceSize, int32_t endOfLine, int32_t byteAlign) {
  const int32_t cols = columns != 0 ? columns : width;
  // A row padded to 32 bits must have a length.
  if (cols <= 0 || cols > std::numeric_limits<int32_t>::max() - 31) return 0;
  if (height <= 0 || destination == nullptr) return 0;
  if (source == nullptr && sourceSize != 0) return 0;

  // Rounds the row up to a multiple of 4 bytes: 1728 columns give 1759 / 8 = 219, masked down to
  // 216.
  const uint32_t pitch = static_cast<uint32_t>((cols + 31) / 8) & ~3u;
  CCodec_FaxDecoder decoder(source, sourceSize, cols, height, pitch, k, endOfLine != 0,
                            byteAlign != 0);
  if (!decoder.IsValid()) return 0;
  const size_t copy = destinationPitch < pitch ? destinationPitch : pitch;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* line = decoder.GetNextLine();
    if (line == nullptr) break;
    std::memcpy(destination + static_cast<size_t>(row) * destinationPitch, line, copy);
  }
  return 0;
}

}  // namespace tovanic

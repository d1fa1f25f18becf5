// Decoding of a JPEG stream held in memory (such as a PDF DCTDecode stream) straight into a
// pixel buffer the caller owns, with PDF-style colour transform rules.
#pragma once

#include <cstdint>

#include "common/tn_export.h"

// Results of TOVANIC_DCTDecode.
enum TovanicDctResult : int {
  TOVANIC_DCT_OK = 0,           // decoded (also when a library error stopped it early)
  TOVANIC_DCT_NO_DATA = 1,      // null pointer, size 0 or below, no memory for the stream
  TOVANIC_DCT_BAD_DEPTH = 2,    // the stream cannot give the depth or CMYK mode asked for
  TOVANIC_DCT_BAD_HEADER = 13,  // the frame header cannot be read, even after the repair
};

// Decodes min(image height, height) rows of min(image width, width) pixels; row y goes to
// output + y * stride (first row = top of the image). bitsPerPixel 8, 24 or 32; cmykMode 0,
// 1 or 2; fastDct selects the fast integer DCT; keepRgbOrder writes three-component samples
// R, G, B (else B, G, R); colourTransform 0 none, 1 transformed, -1 by the component count
// (an Adobe marker in the stream decides instead).
// The repair of a frame header whose line count is 0 or larger than height rewrites those two
// bytes in data: the caller's buffer must be writable.
TN_EXTERN_C TN_EXPORT int TOVANIC_DCTDecode(uint8_t* data, int size, uint8_t* output, int width,
                                            int height, int bitsPerPixel, int stride,
                                            int cmykMode, int fastDct, int keepRgbOrder,
                                            int colourTransform);

namespace tovanic::jpeg {

// Finds what keeps a stream from being read: bytes in front of FF D8 (offset = where the
// stream starts, nothing rewritten), or a frame header whose line count is 0 or larger than
// height (the count becomes height, in data). True when the caller should try again.
bool dct_fix_frame_header(uint8_t* data, int size, int height, int* offset);

}  // namespace tovanic::jpeg

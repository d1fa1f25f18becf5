// A check of a DICOM file before the decoder sees it: every element, item and fragment must
// lie inside its container and the file, every VR must be a known one and, for the elements the
// decoder's dictionary knows, the dictionary's one. The decoder then only sees the pixel
// descriptions the plug-in presents, with pixel data that holds the frames they describe and
// embedded streams and palette tables that agree with them. A few shapes the decoder mishandles
// are rewritten into equivalent ones it reads, and it does not see the top-level sequences
// (icons, functional groups), which the plug-in neither shows nor keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovanic::dicomcodec {

enum class Verdict {
  kDecodable,    // the decoder may read the (possibly rewritten) bytes
  kUnsupported,  // a pixel description the plug-in does not present
  kShortData,    // uncompressed pixel data shorter than the description needs, or compressed
                 // frames larger than the file could hold
  kUndecodable,  // embedded streams, palette tables or other image elements that do not agree
                 // with the pixel description
  kWideColour,   // 16-bit colour, which decodes but has no display form
  kMalformed,    // damaged
};

struct Prepared {
  // The bytes to hand to the decoder; empty when they are the input unchanged.
  std::string bytes;
  // Non-zero when 8-bit samples hold fewer bits than allocated: the decoder is told they fill
  // the byte, and the plug-in keeps bits lowBit .. lowBit + bitsStored - 1 itself.
  int bitsStored = 0;
  int lowBit = 0;
  bool isSigned = false;
  // The (first) JPEG 2000 frame applies a multiple-component transform: the decoder undoes it
  // and hands over RGB, whatever the photometric interpretation says.
  bool componentTransform = false;
};

// Walks an optional preamble, an optional file meta group and the data set (implicit or
// explicit VR, little or big endian, deflated, encapsulated pixel data) that must end exactly
// at the end of the bytes.
Verdict PrepareForDecoder(const uint8_t* data, size_t size, Prepared* out);

}  // namespace tovanic::dicomcodec

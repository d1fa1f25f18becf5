// A check of a DICOM file before the decoder sees it: every element, item and fragment must
// lie inside its container and the file, every VR must be a known one and, for the elements the
// decoder's dictionary knows, the dictionary's one. The decoder then only sees the pixel
// descriptions the plug-in presents, with pixel data that holds the frames they describe and
// embedded streams and palette tables that agree with them. A few shapes the decoder mishandles
// are rewritten into equivalent ones it reads, and it does not see the top-level sequences
// (icons, functional groups), which the plug-in neither shows nor keeps, nor the overlay and
// curve groups (50xx, 60xx and the private groups between them), whose readers stop the process
// on many legal values; the plug-in does not show overlays or curves.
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
  // Non-zero when the samples hold fewer bits than allocated: after decoding, the plug-in keeps
  // bits lowBit .. lowBit + bitsStored - 1 of each sample (sign-extended when signed), whatever
  // the decoder left in the others (an embedded overlay, a codestream's own precision or sign).
  int bitsStored = 0;
  int lowBit = 0;
  bool isSigned = false;
  // 8-bit samples of fewer bits stored: the decoder is told they fill the byte.
  bool widened = false;
  // The High Bit the decoder is to use when the file gives none (-1: the file gives one).
  int highBit = -1;
  // The (first) JPEG 2000 frame applies a multiple-component transform: the decoder undoes it
  // and hands over RGB, whatever the photometric interpretation says.
  bool componentTransform = false;
  // The elements of the overlay and curve groups the decoder is not shown, as a file of their
  // own for a plain data set reader (their text is kept); empty when there are none.
  std::string groupsAside;
};

// Walks an optional preamble, an optional file meta group and the data set (implicit or
// explicit VR, little or big endian, deflated, encapsulated pixel data) that must end exactly
// at the end of the bytes.
Verdict PrepareForDecoder(const uint8_t* data, size_t size, Prepared* out);

}  // namespace tovanic::dicomcodec

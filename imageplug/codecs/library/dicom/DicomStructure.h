// A structural check of a DICOM file before the decoder sees it: every element, item and
// fragment must lie inside its container and the file, every VR must be a known one, and the
// image description and the headers of embedded streams must be shapes the decoder handles.
// A few shapes the decoder mishandles are rewritten into equivalent ones it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovanic::dicomcodec {

enum class Verdict {
  kDecodable,    // the decoder may read the (possibly rewritten) bytes
  kUnsupported,  // well formed, but a pixel description the plug-in does not present
  kMalformed,    // damaged or a shape the decoder would stop the process on
};

struct Prepared {
  // The bytes to hand to the decoder; empty when they are the input unchanged.
  std::string bytes;
  // Non-zero when 8-bit samples hold fewer bits than allocated: the decoder is told they fill
  // the byte, and the plug-in keeps bits lowBit .. lowBit + bitsStored - 1 itself.
  int bitsStored = 0;
  int lowBit = 0;
  bool isSigned = false;
};

// Walks an optional preamble, an optional file meta group and the data set (implicit or
// explicit VR, little or big endian, deflated, encapsulated pixel data) that must end exactly
// at the end of the bytes.
Verdict PrepareForDecoder(const uint8_t* data, size_t size, Prepared* out);

}  // namespace tovanic::dicomcodec

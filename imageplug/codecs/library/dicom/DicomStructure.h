// A structural check of a DICOM file before the decoder sees it: every element, item and
// fragment must lie inside its container and the file, and every VR must be a known one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovanic::dicomcodec {

// True when the bytes hold an optional preamble, an optional file meta group and a data set
// in an uncompressed-header transfer syntax (implicit or explicit VR, little or big endian;
// encapsulated pixel data allowed) that ends exactly at the end of the bytes.
bool IsWellFormed(const uint8_t* data, size_t size);

}  // namespace tovanic::dicomcodec

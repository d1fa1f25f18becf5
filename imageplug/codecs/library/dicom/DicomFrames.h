// Compressed frames decoded one at a time, each by GDCM's codec of its transfer syntax (JPEG,
// JPEG-LS, JPEG 2000). GDCM's own whole-image decoding tries one codec after another and, when
// its JPEG codec fails on a frame, hands the frame to an external program through temporary
// files; it also decodes frames of several fragments, and JPEG-LS frames of separate colour
// scans, wrongly in multi-frame files. Here a failing frame fails the image.
#pragma once

#include <cstddef>

namespace gdcm {
class Image;
}

namespace tovanic::dicomcodec {

// Decodes all frames of the image into out (`length` bytes, the frames one after the other, as
// GDCM's image decoding lays them out): compressed frames one by one, each from fragment k of
// the pixel data by the codec of its transfer syntax, other pixel data by the image. False
// when a frame is missing, fails to decode or decodes to another size.
bool DecodeImage(const gdcm::Image& image, int frames, char* out, size_t length);

// The number of frames and images handed to the decoder so far, in this process.
size_t DecoderCalls();

}  // namespace tovanic::dicomcodec

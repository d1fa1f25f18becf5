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

// True when the image's frames are decoded here rather than by the image's own decoding.
bool DecodesFrames(const gdcm::Image& image);

// Decodes frames 0 .. frames - 1, frame k from fragment k of the image's pixel data, into out:
// `length` bytes, the frames one after the other, each as GDCM's image decoding would lay it
// out. False when a frame is missing, fails to decode or decodes to another size.
bool DecodeFrames(const gdcm::Image& image, int frames, char* out, size_t length);

}  // namespace tovanic::dicomcodec

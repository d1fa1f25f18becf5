/*
 * Decodes an image's pixel data into the caller's buffer. When one of three codecs accepts the
 * transfer syntax, each frame is wrapped as a one-fragment sequence, decoded by a fresh codec and
 * copied to its slot; other pixel data goes through the image's own GetBuffer in one call. Both
 * paths raise a shared atomic counter before decoding, so failed attempts count too.
 */
#include "imageplug/codecs/library/dicom/DicomFrames.h"

#include <gdcmDataElement.h>
#include <gdcmImage.h>
#include <gdcmJPEG2000Codec.h>
#include <gdcmJPEGCodec.h>
#include <gdcmJPEGLSCodec.h>
#include <gdcmSequenceOfFragments.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace tovanic::dicomcodec {
namespace {

// The codec of the image's transfer syntax, or null for one whose frames are not decoded here.
std::unique_ptr<gdcm::ImageCodec> FrameCodec(const gdcm::Image& image) {
  const gdcm::TransferSyntax& syntax = image.GetTransferSyntax();
  // The temporary only answers whether the syntax fits; the codec returned is new and must be
  // given the image's description before it decodes.
  if (gdcm::JPEGCodec().CanDecode(syntax)) return std::make_unique<gdcm::JPEGCodec>();
  if (gdcm::JPEGLSCodec().CanDecode(syntax)) return std::make_unique<gdcm::JPEGLSCodec>();
  if (gdcm::JPEG2000Codec().CanDecode(syntax)) return std::make_unique<gdcm::JPEG2000Codec>();
  return nullptr;
}

std::atomic<size_t> s_decoderCalls{0};

bool DecodeFrames(const gdcm::Image& image, int frames, char* out, size_t length) {
  const gdcm::SequenceOfFragments* fragments = image.GetDataElement().GetSequenceOfFragments();
  // Surplus fragments are ignored, too few fail. Testing frames < 1 first keeps zero out of the
  // modulo and the division below.
  if (fragments == nullptr || frames < 1 || fragments->GetNumberOfFragments() < static_cast<size_t>(frames) ||
      length % static_cast<size_t>(frames) != 0)
    return false;
  const size_t frameBytes = length / static_cast<size_t>(frames);
  // Each frame as a picture of its own, described as the image is.
  const unsigned int size[3] = {image.GetDimension(0), image.GetDimension(1), 1};
  const bool cleanup = image.AreOverlaysInPixelData() || image.UnusedBitsPresentInPixelData();
  for (int k = 0; k < frames; ++k) {
    std::unique_ptr<gdcm::ImageCodec> codec = FrameCodec(image);
    if (codec == nullptr) return false;
    codec->SetNumberOfDimensions(2);
    codec->SetDimensions(size);
    codec->SetPlanarConfiguration(image.GetPlanarConfiguration());
    codec->SetPhotometricInterpretation(image.GetPhotometricInterpretation());
    codec->SetPixelFormat(image.GetPixelFormat());
    codec->SetNeedOverlayCleanup(cleanup);
    gdcm::SmartPointer<gdcm::SequenceOfFragments> one = new gdcm::SequenceOfFragments;
    one->AddFragment(fragments->GetFragment(static_cast<size_t>(k)));
    gdcm::DataElement in(gdcm::Tag(0x7FE0, 0x0010));
    in.SetVR(gdcm::VR::OB);
    in.SetValue(*one);
    gdcm::DataElement decoded;
    ++s_decoderCalls;
    // A failure at frame k leaves frames 0 to k - 1 already written in out.
    if (!codec->Decode(in, decoded)) return false;
    // The frame's bytes, padded to an even length as every DICOM value is (GDCM's JPEG 2000
    // codec pads an odd-sized frame).
    const gdcm::ByteValue* pixels = decoded.GetByteValue();
    if (pixels == nullptr || pixels->GetPointer() == nullptr ||
        (pixels->GetLength() != frameBytes && pixels->GetLength() != frameBytes + frameBytes % 2))
      return false;
    // Copying frameBytes drops any pad byte: with 15-byte frames a 16-byte result passes, and
    // frame 1 still starts at offset 15.
    memcpy(out + frameBytes * static_cast<size_t>(k), pixels->GetPointer(), frameBytes);
  }
  return true;
}

}  // namespace

bool DecodeImage(const gdcm::Image& image, int frames, char* out, size_t length) {
  // This codec serves only as a test; DecodeFrames builds its own for each frame.
  if (FrameCodec(image) != nullptr) return DecodeFrames(image, frames, out, length);
  ++s_decoderCalls;
  return image.GetBuffer(out);
}

size_t DecoderCalls() { return s_decoderCalls; }

}  // namespace tovanic::dicomcodec

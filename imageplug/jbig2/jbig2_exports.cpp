/*
 * Flat C calls around a JBIG2Decoder, which keeps the stream, page and status between calls. The
 * calls that create, fill or run a decoder catch C++ exceptions and answer with null or a status,
 * so that none of these unwinds into a C caller. Reading the page goes through the decoder's
 * current bitmap, and a null decoder gives null, 0 or the invalid status.
 */
#include "imageplug/jbig2/jbig2_exports.h"

#include <new>

using tn::jbig2::JBIG2Bitmap;
using tn::jbig2::JBIG2Decoder;

namespace {

// Status of an error that escaped the decoder: 3 for a failed allocation, else 1. The
// decoder keeps it so that later calls see it too.
int Escaped(JBIG2Decoder* decoder) {
  int status = tn::jbig2::kStatusInvalid;
  try {
    // Throws the exception being handled once more to sort it by type. This works only inside a
    // catch block: with no exception in flight, throw ends the program.
    throw;
  } catch (const std::bad_alloc&) {
    status = tn::jbig2::kStatusNoMemory;
  } catch (...) {
  }
  if (decoder != nullptr) {
    decoder->SetError(status);
    // Read back from the decoder, so that the answer agrees with JBIG2DEC_GetLastStatus.
    return decoder->GetStat();
  }
  return status;
}

}  // namespace

TN_EXTERN_C TN_EXPORT JBIG2Decoder* JBIG2DEC_PDFNewImage() {
  try {
    return new JBIG2Decoder(tn::jbig2::kEmbeddedMode);
  } catch (...) {
    return nullptr;
  }
}

TN_EXTERN_C TN_EXPORT int JBIG2DEC_ReadBuffer(JBIG2Decoder* decoder, const void* bytes, uint32_t size) {
  if (decoder == nullptr) return tn::jbig2::kStatusInvalid;
  try {
    decoder->SetData(static_cast<const uint8_t*>(bytes), size);
    return decoder->GetStat();
  } catch (...) {
    return Escaped(decoder);
  }
}

TN_EXTERN_C TN_EXPORT void JBIG2DEC_SetGlobal(JBIG2Decoder* decoder, JBIG2Decoder* global) {
  if (decoder != nullptr) decoder->SetGlobal(global);
}

TN_EXTERN_C TN_EXPORT int JBIG2DEC_DecodeImage(JBIG2Decoder* decoder, int invert) {
  if (decoder == nullptr) return tn::jbig2::kStatusInvalid;
  try {
    decoder->DecodeImage();
    JBIG2Bitmap* page = decoder->GetCurrentBitmap();
    if (invert && page != nullptr && page->HasStorage()) {
      uint8_t* bits = page->GetScan0();
      // The product is taken in size_t because stride times height may not fit an int. Whole bytes
      // are flipped, unused bits included: at width 10 the stride is 2 and the last 6 bits of each
      // row flip too.
      const size_t count = static_cast<size_t>(page->GetStride()) * static_cast<size_t>(page->GetHeight());
      for (size_t i = 0; i < count; ++i) bits[i] = static_cast<uint8_t>(~bits[i]);
    }
    return decoder->GetStat();
  } catch (...) {
    return Escaped(decoder);
  }
}

TN_EXTERN_C TN_EXPORT const void* JBIG2DEC_GetImageData(JBIG2Decoder* decoder) {
  const JBIG2Bitmap* page = decoder != nullptr ? decoder->GetCurrentBitmap() : nullptr;
  return page != nullptr ? page->GetScan0() : nullptr;
}

TN_EXTERN_C TN_EXPORT int JBIG2DEC_GetImageStride(JBIG2Decoder* decoder) {
  const JBIG2Bitmap* page = decoder != nullptr ? decoder->GetCurrentBitmap() : nullptr;
  return page != nullptr && page->HasStorage() ? page->GetStride() : 0;
}

TN_EXTERN_C TN_EXPORT int JBIG2DEC_GetImageWidth(JBIG2Decoder* decoder) {
  const JBIG2Bitmap* page = decoder != nullptr ? decoder->GetCurrentBitmap() : nullptr;
  return page != nullptr && page->HasStorage() ? page->GetWidth() : 0;
}

TN_EXTERN_C TN_EXPORT int JBIG2DEC_GetImageHeight(JBIG2Decoder* decoder) {
  const JBIG2Bitmap* page = decoder != nullptr ? decoder->GetCurrentBitmap() : nullptr;
  return page != nullptr && page->HasStorage() ? page->GetHeight() : 0;
}

TN_EXTERN_C TN_EXPORT int JBIG2DEC_GetLastStatus(JBIG2Decoder* decoder) {
  return decoder != nullptr ? decoder->GetStat() : tn::jbig2::kStatusInvalid;
}

// Deletion goes through the base type, so both kinds of decoder depend on its destructor being
// virtual.
TN_EXTERN_C TN_EXPORT void JBIG2DEC_ReleaseImage(tn::jbig2::JBIG2DecoderBase* decoder) { delete decoder; }

#include "imageplug/jbig2/jbig2_pdf_decoder.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imageplug/jbig2/jbig2_exports.h"

namespace tn::jbig2 {

namespace {

// Output buffers beyond this are taken as impossible sizes.
constexpr uint64_t kMaxOutputBytes = uint64_t{1} << 40;

}  // namespace

JBIG2PDFDecoder::~JBIG2PDFDecoder() {
  std::free(input_);
  std::free(output_);
  delete globalContext_;
  delete stream_;
}

int32_t JBIG2PDFDecoder::ReadBuffer(const void* bytes, uint32_t size) {
  // A new stream: the page and status of the last one go, and so does the context made
  // of it as global segments, so that the pages decoded next see the new ones.
  {
    const std::lock_guard<std::mutex> lock(globalLock_);
    delete globalContext_;
    globalContext_ = nullptr;
  }
  std::free(output_);
  output_ = nullptr;
  width_ = height_ = 0;
  stride_ = 0;
  status_ = 0;
  std::free(input_);
  input_ = nullptr;
  inputSize_ = 0;
  delete stream_;
  stream_ = nullptr;
  if (bytes == nullptr) size = 0;
  // Streams of 2 GiB and more are beyond what the decoders handle, as for the engine's
  // own decoder: they count as allocation failures.
  if (size <= static_cast<uint32_t>(INT32_MAX)) input_ = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (input_ == nullptr) {
    status_ = kStatusNoMemory;
    return status_;
  }
  if (size > 0) std::memcpy(input_, bytes, size);
  inputSize_ = size;
  stream_ = new pdfium::CPDF_Stream(input_, inputSize_);
  return status_;
}

int32_t JBIG2PDFDecoder::DecodeImage(uint32_t width, uint32_t height) {
  // A stream that failed answers so again and keeps what the failed decode left (no
  // buffer that nothing has written is handed out).
  if (status_ != 0) return status_;
  width_ = width;
  height_ = height;
  const uint64_t stride = ((static_cast<uint64_t>(width) + 31) >> 3) & ~uint64_t{3};
  const uint64_t bytes = stride * height;
  std::free(output_);
  output_ = nullptr;
  stride_ = 0;
  if (bytes <= kMaxOutputBytes) output_ = static_cast<uint8_t*>(std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1));
  if (output_ == nullptr) {
    if (status_ == 0) status_ = kStatusNoMemory;
    return status_;
  }
  stride_ = static_cast<int32_t>(stride);
  Decode();
  return status_;
}

void JBIG2PDFDecoder::Decode() {
  std::unique_lock<std::mutex> turn;
  if (global_ != nullptr && global_ != this) {
    turn = std::unique_lock<std::mutex>(global_->globalLock_);
    if (global_->globalContext_ == nullptr && global_->stream_ != nullptr)
      global_->globalContext_ = new pdfium::CJBig2_Context(nullptr, global_->stream_, true);
  }
  pdfium::CJBig2_Context* globalContext = global_ != nullptr ? global_->globalContext_ : nullptr;
  // Made after the turn is taken, so released before it is given up.
  auto module = std::make_unique<pdfium::CCodec_Jbig2Module>();
  auto context = std::make_unique<pdfium::CCodec_Jbig2Context>();
  int result = module->StartDecode(context.get(), globalContext, width_, height_, stream_, output_,
                                   static_cast<uint32_t>(stride_));
  while (result == pdfium::kDecodeToBeContinued) result = module->ContinueDecode(context.get());
  if (result != pdfium::kDecodeFinished && status_ == 0) status_ = result;
}

}  // namespace tn::jbig2

using tn::jbig2::JBIG2PDFDecoder;

namespace {

// Status of an error that escaped: 3 for a failed allocation, else 1.
int Escaped() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return tn::jbig2::kStatusNoMemory;
  } catch (...) {
    return tn::jbig2::kStatusInvalid;
  }
}

}  // namespace

TN_EXTERN_C TN_EXPORT JBIG2PDFDecoder* JBIG2PDFDEC_PDFNewImage() { return new (std::nothrow) JBIG2PDFDecoder(); }

TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_ReadBuffer(JBIG2PDFDecoder* decoder, const void* bytes, uint32_t size) {
  if (decoder == nullptr) return tn::jbig2::kStatusInvalid;
  try {
    return decoder->ReadBuffer(bytes, size);
  } catch (...) {
    return Escaped();
  }
}

TN_EXTERN_C TN_EXPORT void JBIG2PDFDEC_SetGlobal(JBIG2PDFDecoder* decoder, JBIG2PDFDecoder* global) {
  if (decoder != nullptr) decoder->SetGlobal(global);
}

TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_DecodeImage(JBIG2PDFDecoder* decoder, uint32_t width, uint32_t height) {
  if (decoder == nullptr) return tn::jbig2::kStatusInvalid;
  try {
    return decoder->DecodeImage(width, height);
  } catch (...) {
    return Escaped();
  }
}

TN_EXTERN_C TN_EXPORT const void* JBIG2PDFDEC_GetImageData(JBIG2PDFDecoder* decoder) {
  return decoder != nullptr ? decoder->GetImageData() : nullptr;
}

TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_GetImageStride(JBIG2PDFDecoder* decoder) {
  return decoder != nullptr ? decoder->GetImageStride() : 0;
}

TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_GetImageWidth(JBIG2PDFDecoder* decoder) {
  return decoder != nullptr ? decoder->GetImageWidth() : 0;
}

TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_GetImageHeight(JBIG2PDFDecoder* decoder) {
  return decoder != nullptr ? decoder->GetImageHeight() : 0;
}

TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_GetLastStatus(JBIG2PDFDecoder* decoder) {
  return decoder != nullptr ? decoder->GetLastStatus() : tn::jbig2::kStatusInvalid;
}

TN_EXTERN_C TN_EXPORT void JBIG2PDFDEC_ReleaseImage(JBIG2PDFDecoder* decoder) { delete decoder; }

TN_EXTERN_C TN_EXPORT JBIG2PDFDecoder* TOVANIC_JB2PDF_NewImage() { return JBIG2PDFDEC_PDFNewImage(); }

TN_EXTERN_C TN_EXPORT int TOVANIC_JB2PDF_ReadBuffer(JBIG2PDFDecoder* decoder, const void* bytes, int32_t size) {
  if (size < 0) return tn::jbig2::kStatusInvalid;
  return JBIG2PDFDEC_ReadBuffer(decoder, bytes, static_cast<uint32_t>(size));
}

TN_EXTERN_C TN_EXPORT void TOVANIC_JB2PDF_SetGlobal(JBIG2PDFDecoder* decoder, JBIG2PDFDecoder* global) {
  JBIG2PDFDEC_SetGlobal(decoder, global);
}

TN_EXTERN_C TN_EXPORT int TOVANIC_JB2PDF_DecodeImage(JBIG2PDFDecoder* decoder, uint32_t width, uint32_t height) {
  return JBIG2PDFDEC_DecodeImage(decoder, width, height);
}

TN_EXTERN_C TN_EXPORT const void* TOVANIC_JB2PDF_GetImageData(JBIG2PDFDecoder* decoder) {
  return JBIG2PDFDEC_GetImageData(decoder);
}

TN_EXTERN_C TN_EXPORT int TOVANIC_JB2PDF_GetImageStride(JBIG2PDFDecoder* decoder) {
  return JBIG2PDFDEC_GetImageStride(decoder);
}

TN_EXTERN_C TN_EXPORT int TOVANIC_JB2PDF_ReleaseImage(JBIG2PDFDecoder* decoder) {
  JBIG2DEC_ReleaseImage(decoder);
  return 0;
}

// The second decoder of JBIG2 streams embedded in PDF files: the stream bytes go to
// PDFium's JBIG2 module, which writes the first page into a buffer of 32-bit-aligned rows
// with 1 = white. Reached through the JBIG2PDFDEC_ exports and their TOVANIC_JB2PDF_
// forwarders; released like the engine's own decoder.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/tn_export.h"
#include "imageplug/jbig2/jbig2_decoder.h"
#include "imageplug/jbig2/pdfium_jbig2_module.h"

namespace tn::jbig2 {

class JBIG2PDFDecoder : public JBIG2DecoderBase {
 public:
  JBIG2PDFDecoder() = default;
  ~JBIG2PDFDecoder() override;
  JBIG2PDFDecoder(const JBIG2PDFDecoder&) = delete;
  JBIG2PDFDecoder& operator=(const JBIG2PDFDecoder&) = delete;

  // Copies the stream, a new one: the last stream's page, status and global context go;
  // status 3 when the copy cannot be made.
  int32_t ReadBuffer(const void* bytes, uint32_t size);
  void SetGlobal(JBIG2PDFDecoder* global) { global_ = global; }
  // Sizes the output for width x height and decodes into it; after a failure it answers
  // the same status and leaves the output as that decode left it.
  int32_t DecodeImage(uint32_t width, uint32_t height);

  const uint8_t* GetImageData() const { return output_; }
  int32_t GetImageStride() const { return stride_; }
  int32_t GetImageWidth() const { return static_cast<int32_t>(width_); }
  int32_t GetImageHeight() const { return static_cast<int32_t>(height_); }
  int32_t GetLastStatus() const { return status_; }
  // The module context of this object's stream as global segments (made on first use).
  const pdfium::CJBig2_Context* GetGlobalContext() const { return globalContext_; }

 private:
  // Runs the module over the stream into the output.
  void Decode();

  // Held by the decodes of the objects linked to this one as their global object: the
  // library's page contexts change the global context they share (the holder counts of
  // its symbols), so those decodes take turns, and the first of them makes the context.
  std::mutex globalLock_;
  pdfium::CJBig2_Context* globalContext_ = nullptr;
  pdfium::CPDF_Stream* stream_ = nullptr;
  uint8_t* input_ = nullptr;
  uint32_t inputSize_ = 0;
  int32_t status_ = 0;
  JBIG2PDFDecoder* global_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int32_t stride_ = 0;
  uint8_t* output_ = nullptr;
};

}  // namespace tn::jbig2

TN_EXTERN_C TN_EXPORT tn::jbig2::JBIG2PDFDecoder* JBIG2PDFDEC_PDFNewImage();
TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_ReadBuffer(tn::jbig2::JBIG2PDFDecoder* decoder, const void* bytes,
                                                 uint32_t size);
TN_EXTERN_C TN_EXPORT void JBIG2PDFDEC_SetGlobal(tn::jbig2::JBIG2PDFDecoder* decoder,
                                                 tn::jbig2::JBIG2PDFDecoder* global);
// Output of ceil(width / 32) x 4 bytes per row and height rows; returns the status (0, 3
// when the buffer cannot be had, otherwise the module's failure status).
TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_DecodeImage(tn::jbig2::JBIG2PDFDecoder* decoder, uint32_t width,
                                                  uint32_t height);
TN_EXTERN_C TN_EXPORT const void* JBIG2PDFDEC_GetImageData(tn::jbig2::JBIG2PDFDecoder* decoder);
TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_GetImageStride(tn::jbig2::JBIG2PDFDecoder* decoder);
TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_GetImageWidth(tn::jbig2::JBIG2PDFDecoder* decoder);
TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_GetImageHeight(tn::jbig2::JBIG2PDFDecoder* decoder);
TN_EXTERN_C TN_EXPORT int JBIG2PDFDEC_GetLastStatus(tn::jbig2::JBIG2PDFDecoder* decoder);
TN_EXTERN_C TN_EXPORT void JBIG2PDFDEC_ReleaseImage(tn::jbig2::JBIG2PDFDecoder* decoder);

TN_EXTERN_C TN_EXPORT tn::jbig2::JBIG2PDFDecoder* TOVANIC_JB2PDF_NewImage();
// A negative size is refused (status 1) and nothing is read.
TN_EXTERN_C TN_EXPORT int TOVANIC_JB2PDF_ReadBuffer(tn::jbig2::JBIG2PDFDecoder* decoder, const void* bytes,
                                                    int32_t size);
TN_EXTERN_C TN_EXPORT void TOVANIC_JB2PDF_SetGlobal(tn::jbig2::JBIG2PDFDecoder* decoder,
                                                    tn::jbig2::JBIG2PDFDecoder* global);
TN_EXTERN_C TN_EXPORT int TOVANIC_JB2PDF_DecodeImage(tn::jbig2::JBIG2PDFDecoder* decoder, uint32_t width,
                                                     uint32_t height);
TN_EXTERN_C TN_EXPORT const void* TOVANIC_JB2PDF_GetImageData(tn::jbig2::JBIG2PDFDecoder* decoder);
TN_EXTERN_C TN_EXPORT int TOVANIC_JB2PDF_GetImageStride(tn::jbig2::JBIG2PDFDecoder* decoder);
// Releases through JBIG2DEC_ReleaseImage; returns 0.
TN_EXTERN_C TN_EXPORT int TOVANIC_JB2PDF_ReleaseImage(tn::jbig2::JBIG2PDFDecoder* decoder);

// JBIG2DEC_ exports: the engine's own decoder for JBIG2 streams embedded in PDF files.
// One decoder is made for the JBIG2Globals stream (when the image has one) and one for
// the image stream; the image decoder is linked to the global one, decoded, and its page
// bits read (rows top to bottom, most significant bit first, 1 = black unless inverted).
// The global decoder must outlive every decoder linked to it.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/jbig2/jbig2_decoder.h"

// A new decoder in embedded mode (null when out of memory).
TN_EXTERN_C TN_EXPORT tn::jbig2::JBIG2Decoder* JBIG2DEC_PDFNewImage();
// Copies the stream, a new one: the page, segments and status of the last stream go (a
// global decoder then serves the new segments). Returns the decoder's status (3 when the
// copy cannot be made).
TN_EXTERN_C TN_EXPORT int JBIG2DEC_ReadBuffer(tn::jbig2::JBIG2Decoder* decoder, const void* bytes, uint32_t size);
TN_EXTERN_C TN_EXPORT void JBIG2DEC_SetGlobal(tn::jbig2::JBIG2Decoder* decoder, tn::jbig2::JBIG2Decoder* global);
// Decodes the global decoder, then page 1, once per stream: a repeated call answers as the
// first did. A nonzero invert flips every byte of the page (so each call with invert set
// flips the page again). Returns the status: 9 when the stream gave page 1 no page bitmap
// with pixels; after any failure there are no page bits to read.
TN_EXTERN_C TN_EXPORT int JBIG2DEC_DecodeImage(tn::jbig2::JBIG2Decoder* decoder, int invert);
// Page bits, or null when no page was decoded.
TN_EXTERN_C TN_EXPORT const void* JBIG2DEC_GetImageData(tn::jbig2::JBIG2Decoder* decoder);
// Bytes per row (ceil(width / 8), no padding); 0 when no page was decoded.
TN_EXTERN_C TN_EXPORT int JBIG2DEC_GetImageStride(tn::jbig2::JBIG2Decoder* decoder);
// Width and height of the decoded page (0 when none): the rows the page bits hold, which
// may be fewer than the PDF image dictionary says. The host reads no further.
TN_EXTERN_C TN_EXPORT int JBIG2DEC_GetImageWidth(tn::jbig2::JBIG2Decoder* decoder);
TN_EXTERN_C TN_EXPORT int JBIG2DEC_GetImageHeight(tn::jbig2::JBIG2Decoder* decoder);
TN_EXTERN_C TN_EXPORT int JBIG2DEC_GetLastStatus(tn::jbig2::JBIG2Decoder* decoder);
// Deletes a decoder of either kind (this one or a JBIG2PDFDEC_ one); null is accepted.
TN_EXTERN_C TN_EXPORT void JBIG2DEC_ReleaseImage(tn::jbig2::JBIG2DecoderBase* decoder);

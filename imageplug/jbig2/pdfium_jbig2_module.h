// The part of PDFium's JBIG2 module that the PDF JBIG2 decoder calls: a stream view, a
// decoding context of the global segments, and the module that decodes the first page of
// an embedded stream into a caller's buffer (cleared first; rows top to bottom, most
// significant bit first, 1 = white). Built over libjbig2dec, whose messages are dropped.
#pragma once

#include <cstdint>

namespace tn::jbig2::pdfium {

// Module statuses.
enum : int { kDecodeFailed = -1, kDecodeToBeContinued = 3, kDecodeFinished = 4 };

// A non-owning view of a byte buffer.
class CPDF_Stream {
 public:
  CPDF_Stream(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  const uint8_t* GetData() const { return data_; }
  uint32_t GetSize() const { return size_; }

 private:
  const uint8_t* data_;
  uint32_t size_;
};

struct LimitedAllocator;

// Decoding context over a stream of global segments, shared by the pages that use them.
class CJBig2_Context {
 public:
  // module: unused (null); isGlobal: the stream holds global segments.
  CJBig2_Context(void* module, const CPDF_Stream* globalStream, bool isGlobal);
  ~CJBig2_Context();
  CJBig2_Context(const CJBig2_Context&) = delete;
  CJBig2_Context& operator=(const CJBig2_Context&) = delete;
  // The library's global context; null when the stream could not be read at all.
  void* GetGlobal() const { return global_; }

 private:
  LimitedAllocator* allocator_ = nullptr;
  void* global_ = nullptr;
};

// State of one page decode.
class CCodec_Jbig2Context {
 public:
  CCodec_Jbig2Context() = default;
  ~CCodec_Jbig2Context();
  CCodec_Jbig2Context(const CCodec_Jbig2Context&) = delete;
  CCodec_Jbig2Context& operator=(const CCodec_Jbig2Context&) = delete;

 private:
  friend class CCodec_Jbig2Module;
  LimitedAllocator* allocator_ = nullptr;
  void* page_ = nullptr;
};

class CCodec_Jbig2Module {
 public:
  // Clears stride x height bytes of output and decodes the first page of stream into it:
  // kDecodeFinished, or kDecodeFailed when no page came out. Rows and bytes beyond the
  // decoded page stay clear; a larger page is clipped to the buffer.
  int StartDecode(CCodec_Jbig2Context* context, CJBig2_Context* globalContext, uint32_t width, uint32_t height,
                  const CPDF_Stream* stream, uint8_t* output, uint32_t stride);
  // Always finished: StartDecode decodes the whole page.
  int ContinueDecode(CCodec_Jbig2Context* context);
};

}  // namespace tn::jbig2::pdfium

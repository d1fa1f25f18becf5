// The part of PDFium's JBIG2 module that the PDF JBIG2 decoder calls: a stream view, a
// decoding context of the global segments, and the module that decodes the first page of
// an embedded stream into a caller's buffer (set to white first; rows top to bottom, most
// significant bit first, 1 = white). Built over libjbig2dec, whose messages are dropped.
//
// The library keeps decoding where damaged data gives it huge sizes or counts, so its work
// is bounded before and while it runs: the segment headers are read first, and a stream is
// refused when a page or region is wider or higher than 32768 pixels, a pattern
// dictionary's patterns side by side are, a halftone grid's drawing would cost more than
// 64 passes over its region; its arithmetic-coded symbol dictionaries are decoded by the
// engine's own decoder first (the library's loop over height classes has no bound of its
// own on damaged data), and so are arithmetic-coded text regions that claim more symbol
// instances than 256 a byte of their data (the library's instance loop runs on past the
// data for as many as they claim), and the stream is refused when that fails or when such
// a region is Huffman-coded or refers to an unchecked dictionary. A generic region with the extended template
// (which the library reads as template 0) or a symbol dictionary that starts from contexts
// an earlier one retained (which it skips, leaving the page without its symbols) is
// refused as not decoded rather than decoded wrong. So are the shapes the library decodes
// to another page than T.88 gives: a halftone region whose default pixel is 1 (the library
// starts it with one pixel in eight set), Huffman-coded text regions with refinement and
// Huffman-coded symbol dictionaries with refinement or aggregation (the library starts the
// refinements' arithmetic decoder at the wrong place in the data and skips a text region's
// refinement AT pixels), a refinement region with template 1 and typical prediction (the
// library decodes the prediction bit in another context), and a refinement region of the
// page itself (no referred segment) where the library's reference differs from T.88's in a
// pixel the template reads: T.88 refines the page area under the region, with nothing
// around it, while the library reads the page from its top-left corner, pixels beyond the
// region's size included. Those are compared on the page the library has made up to the
// region (a decode of the stream up to there, at most 8 of them per stream; a stream with
// more such regions is refused). On a striped page of unknown height the library takes each
// stripe to start on the end row of the last one, not below it, and drops an immediate
// generic region that starts past such a stripe (on the last row of a full stripe, say): a
// stream with one is refused. Regions of unknown data length reach the library with the
// length (and the row count as height, where smaller) that the header scan found: the
// library looks for their end only in type 38. While the library runs, the bytes it may take in all (not
// only at once) are bounded by the stream's size and the page asked for; past that every
// allocation fails and the decode ends as failed. A decode in which the library failed on
// the data or reported a fatal error is failed too, with whatever page it made in the
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace tn::jbig2 {
class JBIG2Decoder;
}

namespace tn::jbig2::pdfium {

// Module statuses: failed (also damaged symbol dictionaries), a declared size above 32768
// pixels, to be continued, finished, a feature that is not decoded (the extended generic
// template, reused coding contexts, the shapes the library decodes to another page than
// T.88 gives).
enum : int {
  kDecodeFailed = -1,
  kDecodeTooLarge = 2,
  kDecodeToBeContinued = 3,
  kDecodeFinished = 4,
  kDecodeUnsupported = 6
};

// What the header scan of a stream gives: a status (kDecodeFinished when the stream may be
// decoded), the pattern sizes of its pattern dictionaries, which the halftone regions of a
// later stream may use, and its refinements of the page, whose references are compared
// before the page is decoded.
struct StreamScan {
  struct Patterns {
    uint32_t segment;
    uint32_t width, height;
  };
  int status = kDecodeFinished;
  std::vector<Patterns> patterns;
  // A refinement region with no referred segment, whose reference is the page as it
  // stands when the region comes.
  struct PageRefinement {
    size_t start;  // offset of its segment header
    int64_t x, y;  // region location
    uint32_t width, height;
    int grTemplate;
    bool tpgron;
    int atX, atY;  // the reference's adaptive pixel (template 0)
    bool wholePage;  // covers the whole page from its corner: both references agree
  };
  std::vector<PageRefinement> pageRefinements;
  // Segments that the engine's own decoder decodes before the library does, each referring
  // only to checked dictionaries, here or in the global stream: arithmetic-coded symbol
  // dictionaries (the library's loops over height classes and export runs have no bound of
  // their own on damaged data), and arithmetic-coded text regions claiming very many
  // instances (its instance loop runs on past their data). Offsets of each one's segment
  // header and of the end of its data; the segment numbers of the dictionaries.
  struct Checked {
    size_t start, end;
  };
  std::vector<Checked> checked;
  std::unordered_set<uint32_t> dictionaryNumbers;
  // Page information segments so far, and the last one's page size and striping.
  int pageCount = 0;
  uint32_t pageWidth = 0, pageHeight = 0;
  bool pageStriped = false;
  // Bytes up to the end of the first end-of-page or end-of-file segment (all of them when
  // there is none): what follows is not the page's.
  size_t end = 0;
  // 4-byte header fields the library is given other values for than the stream holds
  // (offset in the stream, value): the data length of each region of unknown length, and
  // the height of such a region whose row count is smaller.
  struct Patch {
    size_t at;
    uint32_t value;
  };
  std::vector<Patch> patches;
};
// Reads the segment headers of an embedded stream (and the fixed fields of the segments
// that size things or that the library decodes wrongly) against the limits above; known
// holds the pattern sizes of the global stream, or null.
StreamScan ScanStream(const uint8_t* data, size_t size, const StreamScan* known);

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
  // kDecodeFinished when the global segments decoded; otherwise the failure status that
  // every page using them gets.
  int GetStatus() const { return status_; }
  const StreamScan& GetScan() const { return scan_; }
  // The engine's decoder of the stream's checked symbol dictionaries (null when none), to
  // which those of the pages are linked.
  JBIG2Decoder* GetCheckedDictionaries() const { return checked_.get(); }

 private:
  LimitedAllocator* allocator_ = nullptr;
  void* global_ = nullptr;
  int status_ = kDecodeFinished;
  StreamScan scan_;
  std::unique_ptr<JBIG2Decoder> checked_;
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
  // Sets stride x height bytes of output to white and decodes the first page of stream
  // into it: kDecodeFinished, kDecodeFailed when no page came out, the library failed or
  // the decode went past its bound, or the scan's refusal (kDecodeTooLarge,
  // kDecodeUnsupported, kDecodeFailed) or that of a page refinement's reference
  // (kDecodeUnsupported). Rows and columns beyond the decoded page stay
  // white; a larger page is clipped to the buffer. The global context's failure is the
  // decode's, and the stream is then not decoded.
  int StartDecode(CCodec_Jbig2Context* context, CJBig2_Context* globalContext, uint32_t width, uint32_t height,
                  const CPDF_Stream* stream, uint8_t* output, uint32_t stride);
  // Always finished: StartDecode decodes the whole page.
  int ContinueDecode(CCodec_Jbig2Context* context);
};

}  // namespace tn::jbig2::pdfium

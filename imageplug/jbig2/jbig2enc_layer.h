// The encoding layer under the JBIG2ENCODER_ exports: the calls the front makes of a
// jbig2enc-style library, written here over our own MQ arithmetic encoder, generic-region
// encoder and segment writer (no jbig2enc is linked). Bitmaps are Leptonica 1-bit images
// with ink as 1, which is JBIG2's black. Every returned buffer comes from malloc.
#pragma once

#include <cstdint>
#include <vector>

#include <leptonica/allheaders.h>

#include "imageplug/jbig2/jbig2_arithmetic.h"

namespace tn::jbig2::enc {

// MQ arithmetic encoder (T.88 Annex E) over adaptive contexts kept as the decoder keeps
// them: state index in bits 0-6, MPS in bit 7.
class MQEncoder {
 public:
  MQEncoder() { Reset(); }
  // INITENC: registers and output cleared (the contexts are the caller's).
  void Reset();
  // ENCODE of decision d in the context entry.
  inline void Encode(uint8_t& context, int d);
  // FLUSH, then the 0xFF 0xAC marker that ends arithmetic-coded data; the coded bytes.
  const std::vector<uint8_t>& Finish();
  const std::vector<uint8_t>& Bytes() const { return out_; }

 private:
  void RenormE();
  void ByteOut();

  uint32_t A_ = 0x8000;
  uint32_t C_ = 0;
  int CT_ = 12;
  // out_ holds the bytes written so far; B is its last byte, or the byte before the
  // stream while there is none (hasB_ false).
  std::vector<uint8_t> out_;
  uint8_t before_ = 0;
  bool hasB_ = false;
};

// Segment writer: headers with short referred-to lists.
class SegmentWriter {
 public:
  // File header of the sequential organisation with a known page count.
  void FileHeader(uint32_t pages);
  // A segment header; the page association takes 4 bytes when above 255.
  void Header(uint32_t number, int type, uint32_t page, uint32_t dataLength, const std::vector<uint32_t>& referred = {});
  void U8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v);
  void U32(uint32_t v);
  void Bytes(const std::vector<uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  // Page information segment data (19 bytes): default pixel 0, not striped.
  static std::vector<uint8_t> PageInformation(uint32_t width, uint32_t height, uint32_t xResolution,
                                              uint32_t yResolution);
  std::vector<uint8_t>& Out() { return out_; }
  // A malloc'd copy of the bytes and their count; null when there are none or no memory.
  uint8_t* Release(int* length) const;

 private:
  std::vector<uint8_t> out_;
};

// Integer encoding procedure (T.88 A.2) in one table of 512 contexts; OOB when oob.
void EncodeInteger(MQEncoder& mq, uint8_t* contexts, int32_t value, bool oob = false);
// Symbol-ID encoding procedure (T.88 A.3): codeLength bits in a table of 2^(codeLength+1).
void EncodeSymbolId(MQEncoder& mq, uint8_t* contexts, int codeLength, uint32_t id);

// Generic region coding into a running MQ stream and template-0 context table (symbols of a
// dictionary share both).
void EncodeGenericInto(MQEncoder& mq, uint8_t* contexts, const uint32_t* data, int wordsPerLine, int width,
                       int height, bool duplicateLineRemoval);

// Generic refinement region coding (T.88 6.3) with template 0, AT pixels (-1, -1) on both
// bitmaps and no typical prediction, into a running MQ stream and a table of 2^13
// contexts: `target` (w x h) against `reference` (rw x rh) whose pixel (x - dx, y - dy)
// stands under target pixel (x, y). Pixels past the widths are never read.
void EncodeRefinementInto(MQEncoder& mq, uint8_t* contexts, const uint32_t* target, int targetWpl, int w, int h,
                          const uint32_t* reference, int referenceWpl, int rw, int rh, int dx, int dy);

// Generic region coding of a whole 1-bit image with template 0 and the nominal AT pixels
// (3, -1), (-3, -1), (2, -2), (-2, -2), rows that repeat the one above skipped when
// duplicate-line removal (TPGDON) is on. Pixels past the width are never read.
std::vector<uint8_t> EncodeGenericRegion(const uint32_t* data, int wordsPerLine, int width, int height,
                                         bool duplicateLineRemoval);

// One component drawn refined: the page's pixels under its box, and the box's corner.
struct RefinedComponent {
  Pix* bitmap = nullptr;
  int x = 0;
  int y = 0;
};

// The encoder context (jbig2enc's `jbig2ctx`): plain fields the front sets, the classifier,
// and what the pages gave it. All symbols are global: one dictionary of every class
// template, exported in full; each page is one text region placing the templates at the
// upper-left corners the classifier found (reference corner TOPLEFT, one strip).
//
// With refinement on, a component whose template, where it is placed, differs from the
// page under the component's box in more than refine_level pixels is drawn refined: the
// text region (then with refinement, template 0) codes the page's pixels under the box as
// a refinement of the template, so that it comes out exact.
struct jbig2ctx {
  JBCLASSER* classer = nullptr;
  int xres = 0;
  int yres = 0;
  bool full_headers = false;
  bool pdf_page_numbering = true;
  bool refinement = false;
  int refine_level = -1;
  Pixa* avg_templates = nullptr;
  // Per component, in the classifier's order (refinement on only): its refined form, or
  // none (null bitmap).
  std::vector<RefinedComponent> refined;
  // The class templates without the classifier's border (made by jbig2_pages_complete).
  std::vector<Pix*> templates;
  // Per page: size and resolution of the page image.
  std::vector<int> page_width, page_height, page_xres, page_yres;
  // Set by jbig2_pages_complete: the dictionary's symbol number of each class.
  bool completed = false;
  std::vector<uint32_t> symbol_of_class;
  int symbol_code_length = 0;
};

// A context with the classifier (characters, the maximum component size, threshold and
// weight given); null when the classifier cannot be made.
jbig2ctx* jbig2_init(float thresh, float weight, int xmax, int ymax, bool full_headers, int refine_level);
// Releases the average templates, the classifier and the context; null accepted.
void jbig2_destroy(jbig2ctx* ctx);
// Classifies the components of a page; false when the classifier fails.
bool jbig2_add_page(jbig2ctx* ctx, Pix* bw);
// The symbol dictionary segment (with the file header in full-header mode); null when
// no page was added or the templates are not as expected.
uint8_t* jbig2_pages_complete(jbig2ctx* ctx, int* length);
// The segments of page `page` (from 0): page information (xres and yres, -1 for the page
// image's own), the text region and, in full-header mode, end of page (and end of file
// after the last page). Null when the page does not exist or the dictionary was not made.
uint8_t* jbig2_produce_page(jbig2ctx* ctx, int page, int xres, int yres, int* length);

// jbig2enc's generic encode: page information, an immediate generic region of the whole
// image and, with full headers, the file header, end of page and end of file. A
// resolution of 0 takes the image's own. Clears the image's pad bits. Null when the image
// is missing or empty.
uint8_t* jbig2_encode_generic(Pix* bw, bool full_headers, int xres, int yres, bool duplicate_line_removal,
                              int* length);

// The decoder's probability table serves both directions: an entry moves to its next
// state by XOR with the row's MPS or LPS mask (the LPS mask also flips the MPS bit when
// the state switches).
inline void MQEncoder::Encode(uint8_t& context, int d) {
  const QeRow& row = kQeTable[context & 0x7F];
  const uint32_t qe = row.qe;
  A_ -= qe;
  if (d == (context >> 7)) {
    if ((A_ & 0x8000) == 0) {
      if (A_ < qe)
        A_ = qe;
      else
        C_ += qe;
      context = static_cast<uint8_t>(context ^ row.mpsMask);
      RenormE();
    } else {
      C_ += qe;
    }
  } else {
    if (A_ < qe)
      C_ += qe;
    else
      A_ = qe;
    context = static_cast<uint8_t>(context ^ row.lpsMask);
    RenormE();
  }
}

}  // namespace tn::jbig2::enc

/*
 * Codes one-bit images with the MQ arithmetic coder and wraps the results in JBIG2 segments,
 * either as one generic region or as a symbol dictionary with a text region for each page. In
 * symbol mode the context collects state in a fixed order: pages are added and classified,
 * jbig2_pages_complete writes the dictionary once and fixes the symbol numbering, and only then
 * can jbig2_produce_page code a page against it. The order of coded values, the context numbering
 * and the starting state must match the decoder's exactly, because an arithmetic-coded stream has
 * no point at which to recover.
 */
#include "imageplug/jbig2/jbig2enc_layer.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

namespace tn::jbig2::enc {

// ---- MQ encoder ----

void MQEncoder::Reset() {
  A_ = 0x8000;
  C_ = 0;
  // Twelve shifts pass before the first byte goes out; after that ByteOut sets the count for each
  // next byte, 8 normally and 7 after 0xFF.
  CT_ = 12;
  out_.clear();
  // out_[0] stands for the byte before the stream (BPST - 1); it is never output.
  out_.push_back(0);
}

// Doubles the interval until bit 15 of A_ is set again, shifting at least once. C_ moves in step,
// and a byte leaves whenever CT_ runs down; ByteOut sets CT_ anew, so the loop can go on across
// byte boundaries.
void MQEncoder::RenormE() {
  do {
    A_ <<= 1;
    C_ <<= 1;
    if (--CT_ == 0) ByteOut();
  } while ((A_ & 0x8000) == 0);
}

void MQEncoder::ByteOut() {
  // The reference points into out_, so it must not be used after a push_back, which may move the
  // buffer. Each branch below finishes with b before it appends.
  uint8_t& b = out_.back();
  if (b == 0xFF) {
    // Bit stuffing: after 0xFF only 7 bits go into the next byte.
    out_.push_back(static_cast<uint8_t>(C_ >> 20));
    C_ &= 0xFFFFF;
    CT_ = 7;
  } else if (C_ < 0x8000000) {
    // No carry is waiting in bit 27, so bits 19 to 26 form the next byte and the lower 19 bits
    // stay in the register.
    out_.push_back(static_cast<uint8_t>(C_ >> 19));
    C_ &= 0x7FFFF;
    CT_ = 8;
  } else {
    // The carry goes into the byte already written.
    ++b;
    // The carry has just turned the last byte into 0xFF, so the stuffing rule now applies to the
    // next one. Bit 27 is cleared first, since the carry is already spent and would otherwise show
    // up again as the top bit of the new byte.
    if (b == 0xFF) {
      C_ &= 0x7FFFFFF;
      out_.push_back(static_cast<uint8_t>(C_ >> 20));
      C_ &= 0xFFFFF;
      CT_ = 7;
    } else {
      // The shift leaves nine bits here, the top one being the carry already added to b; the cast
      // to a byte drops it.
      out_.push_back(static_cast<uint8_t>(C_ >> 19));
      C_ &= 0x7FFFF;
      CT_ = 8;
    }
  }
}

// Ends the stream and returns a reference to the encoder's own buffer, so the encoder must outlive
// its use. Call it once per Reset: it removes the placeholder byte and appends the end marker,
// which a second call would do again on finished data.
const std::vector<uint8_t>& MQEncoder::Finish() {
  // SETBITS: as many 1 bits as the interval allows, then two bytes out.
  const uint32_t tempC = C_ + A_;
  C_ |= 0xFFFF;
  if (C_ >= tempC) C_ -= 0x8000;
  C_ <<= CT_;
  ByteOut();
  C_ <<= CT_;
  ByteOut();
  out_.erase(out_.begin());
  // The stream ends with the marker 0xFF 0xAC. If the last coded byte is already 0xFF it serves as
  // the first half of the marker and is not written twice.
  if (out_.empty() || out_.back() != 0xFF) out_.push_back(0xFF);
  out_.push_back(0xAC);
  return out_;
}

// ---- Segment writer ----

void SegmentWriter::U16(uint32_t v) {
  out_.push_back(static_cast<uint8_t>(v >> 8));
  out_.push_back(static_cast<uint8_t>(v));
}

void SegmentWriter::U32(uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(v >> shift));
}

void SegmentWriter::FileHeader(uint32_t pages) {
  static const uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  out_.insert(out_.end(), kId, kId + 8);
  U8(0x01);  // sequential organisation, page count known
  U32(pages);
}

// Writes a segment header; dataLength must be the exact number of bytes the caller appends next,
// since a reader finds the following segment by it.
void SegmentWriter::Header(uint32_t number, int type, uint32_t page, uint32_t dataLength,
                           const std::vector<uint32_t>& referred) {
  U32(number);
  const bool widePage = page > 0xFF;
  // Bit 6 announces a page number of four bytes instead of one. It has to agree with the width
  // written near the end of the header, so both use widePage.
  U8(static_cast<uint32_t>(type & 0x3F) | (widePage ? 0x40u : 0u));
  U8(static_cast<uint32_t>(referred.size()) << 5);  // at most 4 with the short form
  for (uint32_t r : referred) {
    // The width of the referred numbers follows from this segment's own number, not from theirs:
    // segment 256 still writes one byte for each, segment 257 writes two.
    if (number <= 256)
      U8(r);
    else if (number <= 65536)
      U16(r);
    else
      U32(r);
  }
  if (widePage)
    U32(page);
  else
    U8(page);
  U32(dataLength);
}

// Builds only the data part, 19 bytes (four 32-bit fields, one flag byte, two bytes for striping).
// The caller puts a header with that length in front.
std::vector<uint8_t> SegmentWriter::PageInformation(uint32_t width, uint32_t height, uint32_t xResolution,
                                                    uint32_t yResolution) {
  SegmentWriter w;
  w.U32(width);
  w.U32(height);
  w.U32(xResolution);
  w.U32(yResolution);
  w.U8(0);   // flags: default pixel 0, OR
  w.U16(0);  // not striped
  return w.out_;
}

// Hands out a malloc'd copy that the caller must release with free. An empty buffer, one longer
// than an int can count, or a failed allocation gives null, with the length left at 0.
uint8_t* SegmentWriter::Release(int* length) const {
  if (length != nullptr) *length = 0;
  if (out_.empty() || out_.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(out_.size()));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, out_.data(), out_.size());
  if (length != nullptr) *length = static_cast<int>(out_.size());
  return copy;
}

// ---- Generic region encoder ----

namespace {

// T.88 context 0x9B25 of template 0 (the typical-prediction bit) in the numbering below,
// which is the decoder's: row y-2 pixels x-1..x+1 in bits 15-13, row y-1 x-2..x+2 in
// bits 12-8, the current row x-4..x-1 in bits 7-4, then the AT pixels (3, -1), (-3, -1),
// (2, -2), (-2, -2) in bits 3-0.
constexpr uint32_t kSltp0 = 0x3953;

// Reads one pixel, the leftmost being the top bit of its word: x = 33 is bit 30 of word 1. A null
// row and columns outside the width count as white, which lets the context code run over the edges
// without checks of its own.
inline uint32_t PixelAt(const uint32_t* row, int x, int width) {
  if (row == nullptr || x < 0 || x >= width) return 0;
  return (row[x >> 5] >> (31 - (x & 31))) & 1u;
}

}  // namespace

// Codes one bitmap with template 0, taking each pixel's context from pixels already coded. The
// caller owns the 65536 context bytes and may pass them on from bitmap to bitmap, as the
// dictionary does to let its symbols share what has been learnt.
void EncodeGenericInto(MQEncoder& mq, uint8_t* contexts, const uint32_t* data, int wordsPerLine, int width,
                       int height, bool duplicateLineRemoval) {
  // The row comparison covers whole words, pad bits included, so a stray bit past the width would
  // make two equal rows look different.
  const size_t rowBytes = sizeof(uint32_t) * static_cast<size_t>(wordsPerLine);
  int ltp = 0;
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = data + static_cast<size_t>(y) * wordsPerLine;
    const uint32_t* up1 = y >= 1 ? row - wordsPerLine : nullptr;
    const uint32_t* up2 = y >= 2 ? row - 2 * static_cast<size_t>(wordsPerLine) : nullptr;
    if (duplicateLineRemoval) {
      // A row equal to the one above (row 0: equal to white) is typical.
      bool typical;
      if (up1 != nullptr) {
        typical = std::memcmp(row, up1, rowBytes) == 0;
      } else {
        typical = true;
        for (int i = 0; i < wordsPerLine && typical; ++i) typical = row[i] == 0;
      }
      // What is coded is whether the typical state changes, not the state itself. Rows that are
      // untypical, typical, typical, untypical give the bits 0, 1, 0, 1. A typical row then codes
      // no pixels at all.
      mq.Encode(contexts[kSltp0], (typical ? 1 : 0) ^ ltp);
      ltp = typical ? 1 : 0;
      if (ltp) continue;
    }
    // Sliding registers: r1 holds row y-1 pixels x+3 (bit 0) .. x-3 (bit 6), r2 row y-2
    // pixels x+2 (bit 0) .. x-2 (bit 4), cur the current row x-1 (bit 0) .. x-4 (bit 3).
    uint32_t r1 = (PixelAt(up1, 0, width) << 2) | (PixelAt(up1, 1, width) << 1) | PixelAt(up1, 2, width);
    // Both registers start one step behind: the shift at the top of the loop brings in the pixel
    // furthest to the right, so at x = 0 pixel 0 of the row above lands in bit 3 of r1.
    uint32_t r2 = (PixelAt(up2, 0, width) << 1) | PixelAt(up2, 1, width);
    uint32_t cur = 0;
    for (int x = 0; x < width; ++x) {
      r1 = ((r1 << 1) | PixelAt(up1, x + 3, width)) & 0x7F;
      r2 = ((r2 << 1) | PixelAt(up2, x + 2, width)) & 0x1F;
      const uint32_t cx = (((r2 >> 1) & 7u) << 13) | (((r1 >> 1) & 0x1Fu) << 8) | ((cur & 15u) << 4) |
                          ((r1 & 1u) << 3) | (((r1 >> 6) & 1u) << 2) | ((r2 & 1u) << 1) | ((r2 >> 4) & 1u);
      const uint32_t bit = PixelAt(row, x, width);
      mq.Encode(contexts[cx], static_cast<int>(bit));
      // Older bits pile up above bit 3 and are masked off where the context is built.
      cur = (cur << 1) | bit;
    }
  }
}

std::vector<uint8_t> EncodeGenericRegion(const uint32_t* data, int wordsPerLine, int width, int height,
                                         bool duplicateLineRemoval) {
  // A context number has 16 bits, hence 65536 entries, all starting from state zero as the
  // decoder's do.
  std::vector<uint8_t> contexts(1u << 16, 0);
  MQEncoder mq;
  EncodeGenericInto(mq, contexts.data(), data, wordsPerLine, width, height, duplicateLineRemoval);
  return mq.Finish();
}

// Codes the target bitmap pixel by pixel with the reference as a guide. Pixel (x, y) of the target
// is matched with (x - dx, y - dy) of the reference, so with dx = 2 target column 5 looks at
// reference column 3. Contexts have 13 bits and need 8192 entries.
void EncodeRefinementInto(MQEncoder& mq, uint8_t* contexts, const uint32_t* target, int targetWpl, int w, int h,
                          const uint32_t* reference, int referenceWpl, int rw, int rh, int dx, int dy) {
  // The row is checked before its address is formed, as PixelAt only guards the columns. Of the
  // target, a context takes only pixels above or to the left of the current one, or above and to
  // its right, which the decoder already has.
  auto t = [&](int x, int y) -> uint32_t {
    return y < 0 || y >= h ? 0 : PixelAt(target + static_cast<size_t>(y) * targetWpl, x, w);
  };
  auto r = [&](int x, int y) -> uint32_t {
    return y < 0 || y >= rh ? 0 : PixelAt(reference + static_cast<size_t>(y) * referenceWpl, x, rw);
  };
  // The decoder's layout: new row y-1 x, x+1 (bits 12-11), new (x-1, y) (bit 10), the
  // reference's rows around (x - dx, y - dy) (bits 9-2), AT1 on the new bitmap (bit 1)
  // and AT2 on the reference (bit 0), both at (-1, -1).
  for (int y = 0; y < h; ++y) {
    const int ry = y - dy;
    for (int x = 0; x < w; ++x) {
      const int rx = x - dx;
      const uint32_t cx = (t(x, y - 1) << 12) | (t(x + 1, y - 1) << 11) | (t(x - 1, y) << 10) |
                          (r(rx, ry - 1) << 9) | (r(rx + 1, ry - 1) << 8) | (r(rx - 1, ry) << 7) | (r(rx, ry) << 6) |
                          (r(rx + 1, ry) << 5) | (r(rx - 1, ry + 1) << 4) | (r(rx, ry + 1) << 3) |
                          (r(rx + 1, ry + 1) << 2) | (t(x - 1, y - 1) << 1) | r(rx - 1, ry - 1);
      mq.Encode(contexts[cx], static_cast<int>(t(x, y)));
    }
  }
}

// Codes a sign, a prefix naming the range, and the offset within it. For -25 these are 1, then 110
// for the range starting at 20, then 5 in six bits, 000101. Each kind of integer needs its own
// array of 512 contexts.
void EncodeInteger(MQEncoder& mq, uint8_t* contexts, int32_t value, bool oob) {
  uint32_t prev = 1;
  auto bit = [&](uint32_t d) {
    mq.Encode(contexts[prev], static_cast<int>(d));
    // prev is the context: a leading 1 followed by the bits coded so far. From 256 on it keeps the
    // last eight bits and stays between 256 and 511, inside the array.
    prev = prev < 256 ? (prev << 1) | d : (((prev << 1) | d) & 0xFF) | 256;
  };
  // A negative zero cannot come from a real value, as the sign is 1 only for magnitudes of at
  // least 1, so this pattern is free to mean out of band.
  if (oob) {
    // Sign 1 with value 0.
    for (uint32_t d : {1u, 0u, 0u, 0u}) bit(d);
    return;
  }
  struct Range {
    uint64_t low;
    int prefixBits;
    uint32_t prefix;
    int bits;
  };
  static const Range kRanges[6] = {{0, 1, 0, 2},    {4, 2, 2, 4},      {20, 3, 6, 6},
                                   {84, 4, 14, 8}, {340, 5, 30, 12}, {4436, 5, 31, 32}};
  // Negated in 64 bits, because the magnitude of the smallest int32_t does not fit in 32 signed
  // bits.
  const uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  int k = 0;
  while (k < 5 && magnitude >= kRanges[k + 1].low) ++k;
  bit(value < 0 ? 1u : 0u);
  for (int i = kRanges[k].prefixBits - 1; i >= 0; --i) bit((kRanges[k].prefix >> i) & 1u);
  const uint64_t rest = magnitude - kRanges[k].low;
  for (int i = kRanges[k].bits - 1; i >= 0; --i) bit(static_cast<uint32_t>((rest >> i) & 1u));
}

// Codes exactly codeLength bits, highest first, with the bits so far after a leading 1 as context.
// Id 5 in three bits uses contexts 1, 3 and 6. A length of 0 codes nothing, which is right when
// there is just one symbol to choose.
void EncodeSymbolId(MQEncoder& mq, uint8_t* contexts, int codeLength, uint32_t id) {
  uint32_t prev = 1;
  for (int i = codeLength - 1; i >= 0; --i) {
    const uint32_t d = (id >> i) & 1u;
    mq.Encode(contexts[prev], static_cast<int>(d));
    prev = (prev << 1) | d;
  }
}

// Codes a whole image as a single generic region and returns a buffer to be released with free, or
// null for anything but a non-empty one-bit image. The pad bits of the caller's image are cleared
// in place. A resolution of 0 is taken from the image and a negative one is written as 0.
uint8_t* jbig2_encode_generic(Pix* bw, bool full_headers, int xres, int yres, bool duplicate_line_removal,
                              int* length) {
  if (length != nullptr) *length = 0;
  if (bw == nullptr || pixGetDepth(bw) != 1) return nullptr;
  const int width = pixGetWidth(bw);
  const int height = pixGetHeight(bw);
  if (width <= 0 || height <= 0) return nullptr;
  // Bits past the width would otherwise enter the contexts at the right edge.
  pixSetPadBits(bw, 0);
  if (xres == 0) xres = pixGetXRes(bw);
  if (yres == 0) yres = pixGetYRes(bw);

  const std::vector<uint8_t> coded =
      EncodeGenericRegion(pixGetData(bw), pixGetWpl(bw), width, height, duplicate_line_removal);
  SegmentWriter out;
  if (full_headers) out.FileHeader(1);
  const std::vector<uint8_t> page = SegmentWriter::PageInformation(
      static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(xres < 0 ? 0 : xres),
      static_cast<uint32_t>(yres < 0 ? 0 : yres));
  out.Header(0, 48, 1, static_cast<uint32_t>(page.size()));
  out.Bytes(page);
  // Immediate generic region: region information, template 0 with typical prediction
  // when duplicate lines are removed, the nominal AT pixels, the coded data.
  const size_t regionLength = 17 + 1 + 8 + coded.size();
  out.Header(1, 38, 1, static_cast<uint32_t>(regionLength));
  out.U32(static_cast<uint32_t>(width));
  out.U32(static_cast<uint32_t>(height));
  out.U32(0);
  out.U32(0);
  out.U8(0);  // external combination operator OR
  // Bit 3 switches typical prediction on. It must agree with the flag given to the encoder, as
  // otherwise the decoder would read a row flag as a pixel or the reverse.
  out.U8(duplicate_line_removal ? 0x08 : 0x00);
  for (int v : {3, -1, -3, -1, 2, -2, -2, -2}) out.U8(static_cast<uint8_t>(static_cast<int8_t>(v)));
  out.Bytes(coded);
  if (full_headers) {
    out.Header(2, 49, 1, 0);
    // The end of the file belongs to no page, hence association 0.
    out.Header(3, 51, 0, 0);
  }
  return out.Release(length);
}

// ---- Symbol mode ----

namespace {

// Border Leptonica's classifier adds on each side of its templates.
constexpr int kTemplateBorder = 6;

// The page segments refer to the dictionary by this number; their own numbers start at 1.
constexpr uint32_t kDictionarySegment = 0;

// Owns one reference to a Pix and gives it up on every way out. A copy would release the same
// reference twice, so holders stay where they are made.
struct PixHold {
  Pix* pix = nullptr;
  ~PixHold() {
    if (pix != nullptr) pixDestroy(&pix);
  }
};

struct BoxaHold {
  Boxa* boxa = nullptr;
  ~BoxaHold() {
    if (boxa != nullptr) boxaDestroy(&boxa);
  }
};

// The smallest n with 2^n >= count, so 5 symbols need 3 bits and 0 or 1 need none. The decoder
// derives the length from the symbol count in the same way, as it is not stored in the stream.
int CodeLength(size_t count) {
  int n = 0;
  while ((size_t{1} << n) < count) ++n;
  return n;
}

}  // namespace

// A refine_level of 0 or more turns refinement on and is the number of differing pixels a
// component may have before it is refined. The context must be given back through jbig2_destroy.
jbig2ctx* jbig2_init(float thresh, float weight, int xmax, int ymax, bool full_headers, int refine_level) {
  auto ctx = std::make_unique<jbig2ctx>();
  ctx->classer = jbCorrelationInitWithoutComponents(JB_CHARACTERS, xmax, ymax, thresh, weight);
  if (ctx->classer == nullptr) return nullptr;
  ctx->full_headers = full_headers;
  ctx->pdf_page_numbering = !full_headers;
  ctx->refine_level = refine_level;
  ctx->refinement = refine_level >= 0;
  return ctx.release();
}

void jbig2_destroy(jbig2ctx* ctx) {
  if (ctx == nullptr) return;
  for (RefinedComponent& r : ctx->refined)
    if (r.bitmap != nullptr) pixDestroy(&r.bitmap);
  for (Pix*& t : ctx->templates)
    if (t != nullptr) pixDestroy(&t);
  if (ctx->avg_templates != nullptr) pixaDestroy(&ctx->avg_templates);
  if (ctx->classer != nullptr) jbClasserDestroy(&ctx->classer);
  delete ctx;
}

// Classifies the components of one page and corrects their positions. Pages are numbered by the
// order in which they succeed here, and none can be added once the dictionary has been written.
bool jbig2_add_page(jbig2ctx* ctx, Pix* bw) {
  if (ctx == nullptr || ctx->classer == nullptr || bw == nullptr || pixGetDepth(bw) != 1 || ctx->completed)
    return false;
  pixSetPadBits(bw, 0);
  JBCLASSER* classer = ctx->classer;
  const int before = classer->naclass != nullptr ? numaGetCount(classer->naclass) : 0;
  // With refinement the components' boxes are kept: the page is split into components
  // and classified in two steps (what jbAddPage does in one).
  BoxaHold boxes;
  if (ctx->refinement) {
    // refined holds one entry for each classified component, in the same order. If a page failed
    // half way the counts no longer agree, and further pages are refused because later entries
    // would belong to the wrong components.
    if (static_cast<int>(ctx->refined.size()) != before) return false;
    Pixa* components = nullptr;
    if (jbGetComponents(bw, classer->components, classer->maxwidth, classer->maxheight, &boxes.boxa, &components) != 0)
      return false;
    const l_ok added = jbAddPageComponents(classer, bw, boxes.boxa, components);
    pixaDestroy(&components);
    if (added != 0) return false;
  } else if (jbAddPage(classer, bw) != 0) {
    return false;
  }
  // The classifier places a template by the centroids, which can land a pixel off where
  // the template matches the component best: look around its corner for that place.
  const int after = classer->naclass != nullptr ? numaGetCount(classer->naclass) : 0;
  const l_uint32* page = pixGetData(bw);
  const int pageWpl = pixGetWpl(bw), pageW = pixGetWidth(bw), pageH = pixGetHeight(bw);
  for (int i = before; i < after; ++i) {
    l_int32 cls = -1, x = 0, y = 0;
    if (numaGetIValue(classer->naclass, i, &cls) != 0 || ptaGetIPt(classer->ptaul, i, &x, &y) != 0) return false;
    PixHold bordered;
    bordered.pix = pixaGetPix(classer->pixat, cls, L_CLONE);
    if (bordered.pix == nullptr) return false;
    const int tw = pixGetWidth(bordered.pix) - 2 * kTemplateBorder, th = pixGetHeight(bordered.pix) - 2 * kTemplateBorder;
    const l_uint32* tdata = pixGetData(bordered.pix);
    const int twpl = pixGetWpl(bordered.pix);
    // Counts the pixels that differ between the template without its border and the page, with the
    // template's corner at (px, py). Parts that hang over the page edge are compared with white.
    auto differing = [&](int px, int py) {
      int count = 0;
      for (int ty = 0; ty < th; ++ty) {
        const l_uint32* tline = tdata + static_cast<size_t>(ty + kTemplateBorder) * twpl;
        const int gy = py + ty;
        const l_uint32* pline = gy >= 0 && gy < pageH ? page + static_cast<size_t>(gy) * pageWpl : nullptr;
        for (int tx = 0; tx < tw; ++tx) {
          const int gx = px + tx;
          const int a = GET_DATA_BIT(tline, tx + kTemplateBorder);
          const int b = pline != nullptr && gx >= 0 && gx < pageW ? GET_DATA_BIT(pline, gx) : 0;
          count += a != b;
        }
      }
      return count;
    };
    int bestX = x, bestY = y, best = differing(x, y);
    // Tries the eight neighbours of the classifier's corner and stops at a perfect match. Only a
    // strictly smaller count wins, so on a tie the earlier place stays: with 7 at the corner and 3
    // at two neighbours, the first of the two is taken.
    for (int dy = -1; dy <= 1 && best > 0; ++dy)
      for (int dx = -1; dx <= 1 && best > 0; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const int d = differing(x + dx, y + dy);
        if (d < best) best = d, bestX = x + dx, bestY = y + dy;
      }
    // The corrected corner goes back into the classifier's list, where jbig2_produce_page reads
    // it.
    if (bestX != x || bestY != y) ptaSetPt(classer->ptaul, i, static_cast<l_float32>(bestX), static_cast<l_float32>(bestY));
    if (!ctx->refinement) continue;
    // Pixels where the template, placed, and the page under the component's box (white
    // outside it) differ; above the level the component is drawn refined.
    l_int32 bx = 0, by = 0, bwidth = 0, bheight = 0;
    if (boxaGetBoxGeometry(boxes.boxa, i - before, &bx, &by, &bwidth, &bheight) != 0) return false;
    // The comparison spans both rectangles, so pixels that only one of them covers count too. A
    // template over columns 10 to 29 and a box over 12 to 33 are compared over 10 to 33.
    const int x0 = std::min(bestX, bx), y0 = std::min(bestY, by);
    const int x1 = std::max(bestX + tw, bx + bwidth), y1 = std::max(bestY + th, by + bheight);
    int64_t off = 0;
    for (int gy = y0; gy < y1; ++gy) {
      const bool inTemplateRow = gy >= bestY && gy < bestY + th;
      const l_uint32* tline = inTemplateRow ? tdata + static_cast<size_t>(gy - bestY + kTemplateBorder) * twpl : nullptr;
      const bool inBoxRow = gy >= by && gy < by + bheight && gy >= 0 && gy < pageH;
      const l_uint32* pline = inBoxRow ? page + static_cast<size_t>(gy) * pageWpl : nullptr;
      for (int gx = x0; gx < x1; ++gx) {
        const int a = tline != nullptr && gx >= bestX && gx < bestX + tw ? GET_DATA_BIT(tline, gx - bestX + kTemplateBorder) : 0;
        const int b = pline != nullptr && gx >= bx && gx < bx + bwidth && gx >= 0 && gx < pageW ? GET_DATA_BIT(pline, gx) : 0;
        off += a != b;
      }
    }
    RefinedComponent refined;
    // At exactly the level the plain template is still used; with level 0 a single differing pixel
    // calls for refinement.
    if (off > ctx->refine_level) {
      Box* box = boxCreate(bx, by, bwidth, bheight);
      refined.bitmap = box != nullptr ? pixClipRectangle(bw, box, nullptr) : nullptr;
      boxDestroy(&box);
      if (refined.bitmap == nullptr) return false;
      pixSetPadBits(refined.bitmap, 0);
      refined.x = bx;
      refined.y = by;
    }
    // An entry is added for unrefined components as well, to keep the indexes in step with the
    // classifier's.
    ctx->refined.push_back(refined);
  }
  ctx->page_width.push_back(pixGetWidth(bw));
  ctx->page_height.push_back(pixGetHeight(bw));
  ctx->page_xres.push_back(pixGetXRes(bw));
  ctx->page_yres.push_back(pixGetYRes(bw));
  return true;
}

// Writes the symbol dictionary from the classes of all pages added. On success it closes the
// context to new pages and to a second call. Blank pages alone give no classes, and an empty
// dictionary is written.
uint8_t* jbig2_pages_complete(jbig2ctx* ctx, int* length) {
  if (length != nullptr) *length = 0;
  if (ctx == nullptr || ctx->classer == nullptr || ctx->page_width.empty() || ctx->completed) return nullptr;
  JBCLASSER* classer = ctx->classer;
  const int classes = classer->pixat != nullptr ? pixaGetCount(classer->pixat) : 0;

  // The templates without the classifier's border; their size must be the area it
  // recorded, or the border is not what this layer takes it to be.
  std::vector<PixHold> symbols(static_cast<size_t>(classes));
  for (int i = 0; i < classes; ++i) {
    PixHold bordered;
    bordered.pix = pixaGetPix(classer->pixat, i, L_CLONE);
    if (bordered.pix == nullptr) return nullptr;
    const int w = pixGetWidth(bordered.pix) - 2 * kTemplateBorder;
    const int h = pixGetHeight(bordered.pix) - 2 * kTemplateBorder;
    l_int32 area = -1;
    if (w <= 0 || h <= 0 || classer->naarea == nullptr || numaGetIValue(classer->naarea, i, &area) != 0 ||
        area != w * h)
      return nullptr;
    Box* box = boxCreate(kTemplateBorder, kTemplateBorder, w, h);
    symbols[static_cast<size_t>(i)].pix = pixClipRectangle(bordered.pix, box, nullptr);
    boxDestroy(&box);
    if (symbols[static_cast<size_t>(i)].pix == nullptr) return nullptr;
    pixSetPadBits(symbols[static_cast<size_t>(i)].pix, 0);
  }

  // Height classes: symbols ordered by height, then width.
  std::vector<int> order(static_cast<size_t>(classes));
  for (int i = 0; i < classes; ++i) order[static_cast<size_t>(i)] = i;
  auto heightOf = [&](int i) { return pixGetHeight(symbols[static_cast<size_t>(i)].pix); };
  auto widthOf = [&](int i) { return pixGetWidth(symbols[static_cast<size_t>(i)].pix); };
  // Symbols of one height must follow one another, since they share a height class, and sorting by
  // width keeps the coded width differences from being negative.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return heightOf(a) != heightOf(b) ? heightOf(a) < heightOf(b) : widthOf(a) < widthOf(b);
  });
  ctx->symbol_of_class.assign(static_cast<size_t>(classes), 0);
  // Turns the order around, from position to class into class to symbol ID: an order of 2, 0, 1
  // gives class 2 ID 0, class 0 ID 1 and class 1 ID 2.
  for (int k = 0; k < classes; ++k) ctx->symbol_of_class[static_cast<size_t>(order[static_cast<size_t>(k)])] = static_cast<uint32_t>(k);
  ctx->symbol_code_length = CodeLength(static_cast<size_t>(classes));

  std::vector<uint8_t> generic(1u << 16, 0), iadh(512, 0), iadw(512, 0), iaex(512, 0);
  MQEncoder mq;
  size_t k = 0;
  int classHeight = 0;
  while (k < order.size()) {
    const int h = heightOf(order[k]);
    // Heights are coded as differences between classes, and widths as differences within one,
    // starting again from 0. Symbols of 6x10, 9x10 and 5x14 give height 10, widths 6 and 3, out of
    // band, then height 4, width 5, out of band.
    EncodeInteger(mq, iadh.data(), h - classHeight);
    classHeight = h;
    int symbolWidth = 0;
    for (; k < order.size() && heightOf(order[k]) == h; ++k) {
      Pix* symbol = symbols[static_cast<size_t>(order[k])].pix;
      EncodeInteger(mq, iadw.data(), pixGetWidth(symbol) - symbolWidth);
      symbolWidth = pixGetWidth(symbol);
      // Typical prediction stays off, as the decoder uses none for dictionary symbols.
      EncodeGenericInto(mq, generic.data(), pixGetData(symbol), pixGetWpl(symbol), pixGetWidth(symbol), h, false);
    }
    EncodeInteger(mq, iadw.data(), 0, true);
  }
  // Every symbol exported: a run of none left out, then one of all.
  EncodeInteger(mq, iaex.data(), 0);
  // The decoder alternates between skipping and exporting, beginning with a skip, so the empty run
  // has to come first.
  EncodeInteger(mq, iaex.data(), classes);
  const std::vector<uint8_t>& coded = mq.Finish();

  SegmentWriter out;
  if (ctx->full_headers) out.FileHeader(static_cast<uint32_t>(ctx->page_width.size()));
  // Page association 0 makes the dictionary available to every page. The fixed part is 2 bytes of
  // flags, 8 of AT pixels and 8 for the two counts.
  out.Header(kDictionarySegment, 0, 0, static_cast<uint32_t>(2 + 8 + 8 + coded.size()));
  out.U16(0);  // arithmetic, no refinement or aggregation, template 0
  for (int v : {3, -1, -3, -1, 2, -2, -2, -2}) out.U8(static_cast<uint8_t>(static_cast<int8_t>(v)));
  out.U32(static_cast<uint32_t>(classes));  // exported
  out.U32(static_cast<uint32_t>(classes));  // new
  out.Bytes(coded);
  uint8_t* result = out.Release(length);
  if (result != nullptr) {
    // Set only once the output exists, so a failed call leaves the context open.
    ctx->completed = true;
    // The templates stay for the pages' refinements.
    for (PixHold& symbol : symbols) {
      // Ownership moves to the context, and the holder is emptied so that it does not destroy the
      // bitmap. templates is indexed by class, not by symbol ID.
      ctx->templates.push_back(symbol.pix);
      symbol.pix = nullptr;
    }
  }
  return result;
}

// Codes one page as a text region that refers to the dictionary, so jbig2_pages_complete must have
// succeeded first. The caller releases the result with free.
uint8_t* jbig2_produce_page(jbig2ctx* ctx, int page, int xres, int yres, int* length) {
  if (length != nullptr) *length = 0;
  if (ctx == nullptr || !ctx->completed || page < 0 || static_cast<size_t>(page) >= ctx->page_width.size())
    return nullptr;
  JBCLASSER* classer = ctx->classer;
  // An instance draws its class template at the corner the classifier found, or, refined,
  // the page's pixels under the component's box coded against that template.
  struct Instance {
    int x, y;
    uint32_t symbol;
    int width;
    // Points into the context's list, which does not change during this call; null means the plain
    // template is drawn.
    const RefinedComponent* refined;
    int templateX, templateY;
    Pix* reference;
  };
  std::vector<Instance> instances;
  bool anyRefined = false;
  const int components = classer->naclass != nullptr ? numaGetCount(classer->naclass) : 0;
  for (int i = 0; i < components; ++i) {
    l_int32 onPage = -1, cls = -1, x = 0, y = 0;
    numaGetIValue(classer->napage, i, &onPage);
    if (onPage != page) continue;
    numaGetIValue(classer->naclass, i, &cls);
    if (cls < 0 || static_cast<size_t>(cls) >= ctx->symbol_of_class.size() ||
        static_cast<size_t>(cls) >= ctx->templates.size() || ptaGetIPt(classer->ptaul, i, &x, &y) != 0)
      return nullptr;
    Pix* reference = ctx->templates[static_cast<size_t>(cls)];
    const RefinedComponent* refined =
        static_cast<size_t>(i) < ctx->refined.size() && ctx->refined[static_cast<size_t>(i)].bitmap != nullptr
            ? &ctx->refined[static_cast<size_t>(i)]
            : nullptr;
    if (refined != nullptr) {
      anyRefined = true;
      instances.push_back({refined->x, refined->y, ctx->symbol_of_class[static_cast<size_t>(cls)],
                           pixGetWidth(refined->bitmap), refined, x, y, reference});
    } else {
      instances.push_back(
          {x, y, ctx->symbol_of_class[static_cast<size_t>(cls)], pixGetWidth(reference), nullptr, x, y, reference});
    }
  }
  // One strip per row of upper-left corners, instances along it from the left.
  std::stable_sort(instances.begin(), instances.end(),
                   [](const Instance& a, const Instance& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });

  std::vector<uint8_t> iadt(512, 0), iafs(512, 0), iads(512, 0), iari(512, 0), iardw(512, 0), iardh(512, 0),
      iardx(512, 0), iardy(512, 0);
  // Ids of n bits use contexts 1 to 2^n - 1, so this size covers them and is never empty even for
  // n = 0.
  std::vector<uint8_t> iaid(size_t{2} << ctx->symbol_code_length, 0);
  std::vector<uint8_t> refinement(anyRefined ? size_t{1} << 13 : 0, 0);
  MQEncoder mq;
  // The decoder starts from the negative of this value, so 0 puts the first strip's difference
  // relative to row 0.
  EncodeInteger(mq, iadt.data(), 0);
  int64_t stripT = 0, firstS = 0, curS = 0;
  for (size_t i = 0; i < instances.size(); ++i) {
    const Instance& in = instances[i];
    if (i == 0 || in.y != instances[i - 1].y) {
      if (i > 0) EncodeInteger(mq, iads.data(), 0, true);
      EncodeInteger(mq, iadt.data(), static_cast<int32_t>(in.y - stripT));
      stripT = in.y;
      // The first instance of a strip is placed relative to the first one of the strip before, not
      // to the last instance drawn.
      EncodeInteger(mq, iafs.data(), static_cast<int32_t>(in.x - firstS));
      firstS = in.x;
    } else {
      // The distance runs from the last column of the previous instance. One at x = 10 with width
      // 8 ends at 17, so a neighbour at x = 20 is coded as 3; overlapping instances give a
      // negative value.
      EncodeInteger(mq, iads.data(), static_cast<int32_t>(in.x - curS));
    }
    EncodeSymbolId(mq, iaid.data(), ctx->symbol_code_length, in.symbol);
    if (anyRefined) {
      // The decoder reads this choice for each instance as soon as the region's refinement flag is
      // set, so unrefined instances must code a 0 here too.
      EncodeInteger(mq, iari.data(), in.refined != nullptr ? 1 : 0);
      if (in.refined != nullptr) {
        // The refined bitmap is the box; the template stands at (dx, dy) in it, which the
        // decoder gets back as (RDW >> 1) + RDX and (RDH >> 1) + RDY.
        Pix* target = in.refined->bitmap;
        const int rdw = pixGetWidth(target) - pixGetWidth(in.reference);
        const int rdh = pixGetHeight(target) - pixGetHeight(in.reference);
        const int dx = in.templateX - in.x, dy = in.templateY - in.y;
        EncodeInteger(mq, iardw.data(), rdw);
        EncodeInteger(mq, iardh.data(), rdh);
        // The shift rounds down, as the decoder's does. With rdw = -3 the half is -2, so dx = 1 is
        // coded as 3 and comes back as -2 + 3 = 1.
        EncodeInteger(mq, iardx.data(), dx - (rdw >> 1));
        EncodeInteger(mq, iardy.data(), dy - (rdh >> 1));
        EncodeRefinementInto(mq, refinement.data(), pixGetData(target), pixGetWpl(target), pixGetWidth(target),
                             pixGetHeight(target), pixGetData(in.reference), pixGetWpl(in.reference),
                             pixGetWidth(in.reference), pixGetHeight(in.reference), dx, dy);
      }
    }
    // The width is that of the bitmap drawn, the refined one where there is one, because the
    // decoder advances by it.
    curS = static_cast<int64_t>(in.x) + in.width - 1;
  }
  // Closes the last strip. A page without instances has none to close, and the decoder stops after
  // the first strip value.
  if (!instances.empty()) EncodeInteger(mq, iads.data(), 0, true);
  const std::vector<uint8_t>& coded = mq.Finish();

  const size_t p = static_cast<size_t>(page);
  const uint32_t association = ctx->pdf_page_numbering ? 1u : static_cast<uint32_t>(page) + 1;
  // Without full headers each page stands alone and reuses numbers 1 and 2. With them a page takes
  // three numbers, so the page with index 2 has segments 7, 8 and 9 and association 3.
  const uint32_t first = ctx->pdf_page_numbering ? 1u : 1u + 3u * static_cast<uint32_t>(page);
  SegmentWriter out;
  // Here -1 asks for the resolution recorded with the page, while 0 is written as it is.
  const std::vector<uint8_t> info = SegmentWriter::PageInformation(
      static_cast<uint32_t>(ctx->page_width[p]), static_cast<uint32_t>(ctx->page_height[p]),
      static_cast<uint32_t>(xres == -1 ? ctx->page_xres[p] : xres), static_cast<uint32_t>(yres == -1 ? ctx->page_yres[p] : yres));
  out.Header(first, 48, association, static_cast<uint32_t>(info.size()));
  out.Bytes(info);
  // Immediate text region over the whole page: reference corner TOPLEFT, one strip, OR;
  // with refined instances, refinement template 0 and its AT pixels (-1, -1), (-1, -1).
  const size_t atBytes = anyRefined ? 4 : 0;
  out.Header(first + 1, 6, association, static_cast<uint32_t>(17 + 2 + atBytes + 4 + coded.size()),
             {kDictionarySegment});
  out.U32(static_cast<uint32_t>(ctx->page_width[p]));
  out.U32(static_cast<uint32_t>(ctx->page_height[p]));
  out.U32(0);
  out.U32(0);
  out.U8(0);
  // Bit 4 selects the upper-left reference corner and bit 1 refinement. The zero strip bits mean
  // strips one row high, which is why no row offset is coded within a strip.
  out.U16(1u << 4 | (anyRefined ? 2u : 0u));
  if (anyRefined)
    for (int v : {-1, -1, -1, -1}) out.U8(static_cast<uint8_t>(static_cast<int8_t>(v)));
  out.U32(static_cast<uint32_t>(instances.size()));
  out.Bytes(coded);
  if (ctx->full_headers) {
    out.Header(first + 2, 49, association, 0);
    // Only the last page carries the end of file, so with full headers the outputs belong together
    // as dictionary first, then the pages in order.
    if (p + 1 == ctx->page_width.size()) out.Header(first + 3, 51, 0, 0);
  }
  return out.Release(length);
}

}  // namespace tn::jbig2::enc

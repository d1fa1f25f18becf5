/*
 * Decodes an arithmetic-coded bitmap row by row, top to bottom. For each pixel, neighbours already
 * decoded form a context number, which picks the adaptive entry used to decode the next bit.
 * DecodeRegion makes the bitmap, picks one DecodeRow variant for the whole region and runs it on
 * the rows that are not copies of the row above. The context entries and the arithmetic decoder
 * belong to the caller and keep their state after a region, so successive regions, such as the bit
 * planes of a halftone, can continue from one another.
 */
#include "imageplug/jbig2/jbig2_generic_region.h"

#include <cstring>

namespace tn::jbig2 {

namespace {

// Typical-prediction contexts of the four templates.
constexpr int32_t kSltpContext[4] = {0x3953, 0x079A, 0x00E3, 0x018B};

// Source of one adaptive pixel while a row is decoded: its row is fixed for the whole row, and
// only the column moves with x.
struct AtReader {
  const uint8_t* row;  // null when the AT row lies outside the bitmap
  int32_t dx;
};

inline uint32_t AtPixel(const AtReader& r, int32_t x, int32_t width) {
  if (r.row == nullptr) return 0;
  const int32_t c = x + r.dx;
  // One unsigned compare covers both sides: column -1 becomes 4294967295 and fails like a column
  // at or beyond the width.
  if (static_cast<uint32_t>(c) >= static_cast<uint32_t>(width)) return 0;
  return (r.row[c >> 3] >> (7 - (c & 7))) & 1u;
}

// A row above the bitmap and a byte past the row's end read as 0, which lets DecodeRow load one
// byte ahead without a test of its own.
inline uint32_t RowByte(const uint8_t* row, int32_t index, int32_t stride) {
  return row != nullptr && index < stride ? row[index] : 0u;
}

// Bit of a row register for column x + t, and a group of count columns from x + left,
// the leftmost in the highest bit (see DecodeRow).
#define TN_REG(reg, t) (((reg) >> (16 - (t))) & 1u)
// With left -2 and count 5 the shift is 14 and the mask 31: bits 18 to 14, columns x - 2 to x + 2.
#define TN_REG_GROUP(reg, left, count) (((reg) >> (16 - ((left) + (count)-1))) & ((1u << (count)) - 1u))

// Decodes row y pixel by pixel. Row registers shift left by one per pixel and hold
// column x + t at bit 16 - t; at x = 8k byte k + 1 of the row enters at bits 8 .. 1.
// Pixels right of the width read 0: this procedure never sets them. With Skip, a pixel
// whose bit is set in skipRow is 0 and takes no decision.
template <int T, bool Nominal, bool Skip>
void DecodeRow(JBIG2Arithmetic* decoder, ContextEntry* entries, uint8_t* const* rows, int32_t y, int32_t width,
               int32_t height, int32_t stride, const ATPixels& at, const uint8_t* skipRow) {
  uint8_t* line = rows[y];
  const uint8_t* row1 = y >= 1 ? rows[y - 1] : nullptr;
  const uint8_t* row2 = y >= 2 ? rows[y - 2] : nullptr;
  constexpr int kAtCount = T == 0 ? 4 : 1;
  AtReader ar[4] = {};
  if (!Nominal) {
    for (int i = 0; i < kAtCount; ++i) {
      const int32_t ay = y + at.y[i];
      // An offset of 0 selects the row being decoded, whose earlier pixels must then be in the
      // bitmap already.
      ar[i].row = ay >= 0 && ay < height ? rows[ay] : nullptr;
      ar[i].dx = at.x[i];
    }
  }
  // Shifting by 9 puts the top bit of byte 0 at bit 16, the place of column x when x is 0. Byte 1
  // joins below it on the first pass of the loop.
  uint32_t l1 = RowByte(row1, 0, stride) << 9;
  uint32_t l2 = RowByte(row2, 0, stride) << 9;
  uint32_t cur = 0;
  uint32_t acc = 0;  // pixels of the current byte (nominal pixels never read the row)
  // The loop works on a local copy of the coder state. It is stored back after the row, or the
  // next row would start again from the old state.
  MQState s = decoder->State();
  for (int32_t x = 0; x < width; ++x) {
    const int j = x & 7;
    if (j == 0) {
      const int32_t next = (x >> 3) + 1;
      l1 |= RowByte(row1, next, stride) << 1;
      l2 |= RowByte(row2, next, stride) << 1;
    }
    uint32_t cx;
    if constexpr (T == 0) {
      // Context of template 0, 16 bits: three pixels of row y - 2 in bits 15 to 13, five of row y
      // - 1 in 12 to 8, the last four decoded in 7 to 4 and the adaptive pixels in 3 to 0. This
      // order has to agree with kSltpContext, which indexes the same entries.
      cx = (TN_REG_GROUP(l2, -1, 3) << 13) | (TN_REG_GROUP(l1, -2, 5) << 8) | ((cur & 15u) << 4);
      if constexpr (Nominal) {
        cx |= (TN_REG(l1, 3) << 3) | (TN_REG(l1, -3) << 2) | (TN_REG(l2, 2) << 1) | TN_REG(l2, -2);
      } else {
        cx |= (AtPixel(ar[0], x, width) << 3) | (AtPixel(ar[1], x, width) << 2) | (AtPixel(ar[2], x, width) << 1) |
              AtPixel(ar[3], x, width);
      }
    } else if constexpr (T == 1) {
      // 13 bits: four pixels of row y - 2, five of row y - 1, the last three decoded, one adaptive
      // pixel.
      cx = (TN_REG_GROUP(l2, -1, 4) << 9) | (TN_REG_GROUP(l1, -2, 5) << 4) | ((cur & 7u) << 1);
      cx |= Nominal ? TN_REG(l1, 3) : AtPixel(ar[0], x, width);
    } else if constexpr (T == 2) {
      cx = (TN_REG_GROUP(l2, -1, 3) << 7) | (TN_REG_GROUP(l1, -2, 4) << 3) | ((cur & 3u) << 1);
      cx |= Nominal ? TN_REG(l1, 2) : AtPixel(ar[0], x, width);
    } else {
      // 10 bits taken from row y - 1 and the current row only; row y - 2 plays no part in template
      // 3.
      cx = (TN_REG_GROUP(l1, -3, 5) << 5) | ((cur & 15u) << 1);
      cx |= Nominal ? TN_REG(l1, 2) : AtPixel(ar[0], x, width);
    }
    int bit;
    if constexpr (Skip)
      bit = (skipRow[x >> 3] >> (7 - j)) & 1u ? 0 : s.Decode(entries, static_cast<int32_t>(cx));
    else
      bit = s.Decode(entries, static_cast<int32_t>(cx));
    cur = (cur << 1) | static_cast<uint32_t>(bit);
    l1 <<= 1;
    l2 <<= 1;
    if constexpr (Nominal) {
      acc |= static_cast<uint32_t>(bit) << (7 - j);
      // The last byte may be partial: at width 10, byte 0 is written at x = 7 and byte 1 at x = 9,
      // its low 6 bits 0.
      if (j == 7 || x == width - 1) {
        line[x >> 3] = static_cast<uint8_t>(acc);
        acc = 0;
      }
    } else if (bit) {
      // Written at once rather than per byte, since an adaptive pixel may lie in this row. The OR
      // can only set bits, so the row must start out as 0.
      line[x >> 3] |= static_cast<uint8_t>(0x80u >> j);
    }
  }
  decoder->State() = s;
}

#undef TN_REG
#undef TN_REG_GROUP

using RowDecoder = void (*)(JBIG2Arithmetic*, ContextEntry*, uint8_t* const*, int32_t, int32_t, int32_t, int32_t,
                            const ATPixels&, const uint8_t*);

// Turns the two run-time flags into template arguments, so the choice is made once per region and
// not for each pixel.
template <int T>
RowDecoder PickRowDecoder(bool nominal, bool skip) {
  if (skip) return nominal ? DecodeRow<T, true, true> : DecodeRow<T, false, true>;
  return nominal ? DecodeRow<T, true, false> : DecodeRow<T, false, false>;
}

RowDecoder PickRowDecoder(int32_t templateNumber, bool nominal, bool skip) {
  switch (templateNumber) {
    case 0: return PickRowDecoder<0>(nominal, skip);
    case 1: return PickRowDecoder<1>(nominal, skip);
    case 2: return PickRowDecoder<2>(nominal, skip);
    default: return PickRowDecoder<3>(nominal, skip);
  }
}

// Compares only the offsets the template reads: four for template 0, the first for the others.
// Leftover values in the remaining slots do not force the slower path.
bool IsNominal(const ATPixels& at, int32_t templateNumber) {
  const ATPixels nominal = NominalGenericAT(templateNumber);
  const int count = templateNumber == 0 ? 4 : 1;
  for (int i = 0; i < count; ++i)
    if (at.x[i] != nominal.x[i] || at.y[i] != nominal.y[i]) return false;
  return true;
}

}  // namespace

ATPixels NominalGenericAT(int32_t templateNumber) {
  ATPixels at{};
  switch (templateNumber) {
    case 0:
      at.x[0] = 3, at.y[0] = -1;
      at.x[1] = -3, at.y[1] = -1;
      at.x[2] = 2, at.y[2] = -2;
      at.x[3] = -2, at.y[3] = -2;
      break;
    case 1:
      at.x[0] = 3, at.y[0] = -1;
      break;
    default:
      at.x[0] = 2, at.y[0] = -1;
      break;
  }
  return at;
}

// One entry for each possible context: 16, 13 or 10 bits, matching the contexts built in
// DecodeRow.
int32_t JBIG2GenericRegion::ContextSize(int32_t templateNumber) {
  switch (templateNumber) {
    case 0: return 1 << 16;
    case 1: return 1 << 13;
    default: return 1 << 10;
  }
}

// The pointers are kept, not owned, and must stay valid until DecodeRegion returns. The size
// bitmap gives only width and height. Masking the template number with 3 keeps it within
// kSltpContext.
JBIG2GenericRegion::JBIG2GenericRegion(ArithmeticDecoderStats* stats, const JBIG2Bitmap* sizeBitmap,
                                       JBIG2Arithmetic* decoder, ATPixels atPixels, int32_t tpgdon,
                                       int32_t templateNumber)
    : stats_(stats),
      decoder_(decoder),
      sizeBitmap_(sizeBitmap),
      atPixels_(atPixels),
      tpgdon_(tpgdon),
      templateNumber_(templateNumber & 3) {}

JBIG2Bitmap* JBIG2GenericRegion::DecodeRegion(int32_t* status) {
  const int32_t width = sizeBitmap_->GetWidth();
  const int32_t height = sizeBitmap_->GetHeight();
  auto* bitmap = new JBIG2Bitmap(width, height, true);
  if (bitmap->GetStat() != kBitmapReady) {
    *status = bitmap->GetStat();
    bitmap->Dispose();
    return nullptr;
  }
  // A table smaller than the template needs would be indexed past its end, so it is refused before
  // the first bit is decoded.
  if (stats_ == nullptr || decoder_ == nullptr || stats_->GetContextSize() < ContextSize(templateNumber_)) {
    *status = kStatusDataExhausted;
    bitmap->Dispose();
    return nullptr;
  }
  *status = 0;
  ContextEntry* entries = stats_->Entries();
  // A skip bitmap other than the region's size is not used.
  const JBIG2Bitmap* skip =
      skip_ != nullptr && skip_->HasStorage() && skip_->GetWidth() == width && skip_->GetHeight() == height ? skip_
                                                                                                           : nullptr;
  const RowDecoder decodeRow = PickRowDecoder(templateNumber_, IsNominal(atPixels_, templateNumber_), skip != nullptr);
  const int32_t stride = bitmap->GetStride();
  uint8_t* const* rows = bitmap->GetRows();
  const int32_t sltp = kSltpContext[templateNumber_];
  int ltp = 0;
  for (int32_t y = 0; y < height; ++y) {
    // The decoded bit toggles the copy mode instead of setting it: bits 1, 0, 1 give copy, copy,
    // decode. It precedes the row's pixels in the data, so it must be read first.
    if (tpgdon_) ltp ^= decoder_->DecodeBitFast(entries, sltp);
    if (ltp)
      bitmap->DuplicateLine(y);
    else if (rows != nullptr)
      decodeRow(decoder_, entries, rows, y, width, height, stride, atPixels_,
                skip != nullptr ? skip->GetRows()[y] : nullptr);
    // Tested after each row, so that exhausted data stops a tall region early. The rows decoded so
    // far are dropped with the bitmap.
    if (decoder_->Exhausted()) {
      *status = kStatusDataExhausted;
      bitmap->Dispose();
      return nullptr;
    }
  }
  return bitmap;
}

}  // namespace tn::jbig2

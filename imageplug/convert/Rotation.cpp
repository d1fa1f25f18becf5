// Rotation: quarter turns move whole pixels (or bits); any other angle is reached by the
// quarter turn that leaves at most 45 degrees and three shears with linear interpolation.
#include "imageplug/convert/Rotation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/Bitmap.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Selects the blend arithmetic of the shears; kNone makes ShearRotate return null.
enum class SampleKind { kNone, kU8, kU16, kFloat };

struct PixelLayout {
  SampleKind kind = SampleKind::kNone;
  int samples = 0;        // samples per pixel
  int bytesPerPixel = 0;  // 0 for 1- and 4-bit pixels
};

// Layout of the accepted bitmaps; kind kNone with bytesPerPixel 0 marks an unknown one.
PixelLayout LayoutOf(const TovanicBitmap* bitmap) {
  PixelLayout l;
  // Type and depth must agree: TOVANIC_IT_RGB16 with 64 bits keeps the empty layout and is refused
  // later.
  const int bpp = bitmap->header.biBitCount;
  switch (bitmap->image_type) {
    case TOVANIC_IT_BITMAP:
      if (bpp == 8 || bpp == 24 || bpp == 32) {
        l.kind = SampleKind::kU8;
        l.samples = bpp / 8;
        l.bytesPerPixel = bpp / 8;
      } else if (bpp == 16) {
        l.bytesPerPixel = 2;  // moved by quarter turns only
      }
      break;
    case TOVANIC_IT_UINT16:
      if (bpp == 16) l = {SampleKind::kU16, 1, 2};
      break;
    case TOVANIC_IT_RGB16:
      if (bpp == 48) l = {SampleKind::kU16, 3, 6};
      break;
    case TOVANIC_IT_RGBA16:
      if (bpp == 64) l = {SampleKind::kU16, 4, 8};
      break;
    case TOVANIC_IT_FLOAT:
      if (bpp == 32) l = {SampleKind::kFloat, 1, 4};
      break;
    case TOVANIC_IT_RGBF:
      if (bpp == 96) l = {SampleKind::kFloat, 3, 12};
      break;
    case TOVANIC_IT_RGBAF:
      if (bpp == 128) l = {SampleKind::kFloat, 4, 16};
      break;
    default:
      break;
  }
  return l;
}

int Width(const TovanicBitmap* b) { return b->header.biWidth; }
int Height(const TovanicBitmap* b) { return b->header.biHeight; }

// Row y counted from the bottom of the picture, whatever the storage orientation.
inline uint8_t* RowUp(TovanicBitmap* b, int y) {
  // In a top-down bitmap of height 10, row 0 is stored row 9. The 64-bit product keeps large
  // bitmaps from overflowing int.
  const int64_t stored = b->top_down ? static_cast<int64_t>(Height(b)) - 1 - y : y;
  return b->bits + stored * static_cast<int64_t>(b->stride);
}

TovanicBitmap* CreateLike(const TovanicBitmap* src, int width, int height, int bpp,
                          int alphaType, bool keepMasks) {
  // The new bitmap is bottom-up whatever the source is, which the direct addressing in
  // TurnQuarterBytes depends on. Quarter turns keep the masks, shears ask for none.
  const bool masks = keepMasks && src->has_masks;
  return TOVANIC_CreateBitmap(0, static_cast<TOVANIC_IMAGE_TYPE>(src->image_type), alphaType, 0,
                              width, height, bpp, masks ? src->red_mask : 0,
                              masks ? src->green_mask : 0, masks ? src->blue_mask : 0,
                              masks ? src->alpha_mask : 0);
}

// ---- Blends -----------------------------------------------------------------------------

struct BlendU8 {
  typedef uint8_t T;
  // The share of a sample that spills into the next pixel, mixed with the background; 0.5 rounds
  // to nearest. With src 200, b 0 and w 0.25 the value is 50.5, stored as 50.
  static T Left(T src, T b, double w) {
    const double v = static_cast<double>(b) + (static_cast<double>(src) - b) * w + 0.5;
    return static_cast<T>(static_cast<unsigned>(v));  // v lies between the two samples
  }
  // Keeps what src did not spill and adds the spill of the pixel before. Apart from rounding, the
  // background cancels and src * (1 - w) + previous * w remains. The difference may wrap below
  // zero on the way: 10 - 133 + 133 still ends at 10.
  static T Store(T src, T left, T old) {
    return static_cast<T>(static_cast<unsigned>(src) - left + old);  // modulo 256
  }
};

// Same rule as BlendU8 with 16-bit samples; only the range and the wrap differ.
struct BlendU16 {
  typedef uint16_t T;
  static T Left(T src, T b, double w) {
    const double v = static_cast<double>(b) + (static_cast<double>(src) - b) * w + 0.5;
    return static_cast<T>(static_cast<unsigned>(v));
  }
  static T Store(T src, T left, T old) {
    return static_cast<T>(static_cast<unsigned>(src) - left + old);  // modulo 65536
  }
};

struct BlendFloat {
  typedef float T;
  static T Left(T src, T b, double w) {
    return static_cast<float>(static_cast<double>(b) +
                              (static_cast<double>(src) - static_cast<double>(b)) * w);
  }
  // Subtracting left - old first means that equal neighbours cancel to 0 and src passes through
  // unchanged, with no rounding error in flat areas.
  static T Store(T src, T left, T old) { return src - (left - old); }
};

// The "left" parts of one line's blend: computed per sample as the blend rule says, or
// looked up for 8-bit samples (the weight and background are fixed for a line, so the 256
// possible results are computed once with the same arithmetic).
template <class B>
struct LeftParts {
  typedef typename B::T T;
  LeftParts(const T*, int, double w) : w_(w) {}
  T operator()(T src, T b, int) const { return B::Left(src, b, w_); }
  double w_;
};

template <>
struct LeftParts<BlendU8> {
  // The table has four rows, so spp must not exceed 4; the 8-bit layouts give 1, 3 or 4.
  LeftParts(const uint8_t* bg, int spp, double w) {
    for (int s = 0; s < spp; ++s)
      for (int v = 0; v < 256; ++v) table_[s][v] = BlendU8::Left(static_cast<uint8_t>(v), bg[s], w);
  }
  uint8_t operator()(uint8_t src, uint8_t, int s) const { return table_[s][src]; }
  uint8_t table_[4][256];
};

// Shears one line of srcLen pixels into a line of dstLen pixels (steps in samples between
// neighbouring pixels), moved by k + w pixels.
template <class B, int SPP>
void SkewLineN(const typename B::T* src, ptrdiff_t srcStep, int srcLen, typename B::T* dst,
               ptrdiff_t dstStep, int dstLen, int k, const typename B::T* bg, int sppArg,
               double w) {
  typedef typename B::T T;
  // A positive SPP fixes the sample count at compile time for the inner loops; 0 falls back to the
  // argument.
  const int spp = SPP > 0 ? SPP : sppArg;
  const LeftParts<B> left(bg, spp, w);
  // Pixels ahead of the moved line take the background. A negative k skips this loop, and a k past
  // the end fills the whole line.
  for (int i = 0, end = std::min(k, dstLen); i < end; ++i) {
    T* d = dst + i * dstStep;
    for (int s = 0; s < spp; ++s) d[s] = bg[s];
  }
  // The spill carried from one pixel to the next; it starts as background because nothing precedes
  // the first pixel. Samples 100 and 200 with background 0, k = 1 and w = 0.25 give 0, then 100 -
  // 25 + 0 = 75, then 200 - 50 + 25 = 175, and the last spill 50 in the fourth pixel.
  T old[4];
  for (int s = 0; s < spp; ++s) old[s] = bg[s];
  // Source pixels i with 0 <= i + k < dstLen are stored; the others only carry "old".
  const int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(k));
  // For k = -2, srcLen 5 and dstLen 4, first is 2 and last is min(5, 6) = 5, so source pixels 2 to
  // 4 land on 0 to 2. The sums are 64-bit because k may be far outside the line.
  const int64_t last = std::min<int64_t>(srcLen, static_cast<int64_t>(dstLen) - k);
  int64_t i = 0;
  // Pixels cut off on the left still matter: the last of them spills into the first visible pixel.
  for (; i < std::min<int64_t>(first, srcLen); ++i) {
    const T* p = src + i * srcStep;
    for (int s = 0; s < spp; ++s) old[s] = left(p[s], bg[s], s);
  }
  for (; i < last; ++i) {
    const T* p = src + i * srcStep;
    T* d = dst + (i + k) * dstStep;
    for (int s = 0; s < spp; ++s) {
      const T l = left(p[s], bg[s], s);
      d[s] = B::Store(p[s], l, old[s]);
      old[s] = l;
    }
  }
  for (; i < srcLen; ++i) {
    const T* p = src + i * srcStep;
    for (int s = 0; s < spp; ++s) old[s] = left(p[s], bg[s], s);
  }
  // The spill of the last source pixel falls one place past the moved line, and background follows
  // it to the end.
  const int64_t pos = static_cast<int64_t>(srcLen) + k;
  if (pos >= 0 && pos < dstLen) {
    T* d = dst + pos * dstStep;
    for (int s = 0; s < spp; ++s) d[s] = old[s];
    for (int64_t j = pos + 1; j < dstLen; ++j) {
      d = dst + j * dstStep;
      for (int s = 0; s < spp; ++s) d[s] = bg[s];
    }
  }
}

template <class B>
void SkewLine(const typename B::T* src, ptrdiff_t srcStep, int srcLen, typename B::T* dst,
              ptrdiff_t dstStep, int dstLen, int k, const typename B::T* bg, int spp, double w) {
  // LayoutOf reports 1, 3 or 4 samples for kinds that can be sheared, and each count has its own
  // instance.
  switch (spp) {
    case 1: SkewLineN<B, 1>(src, srcStep, srcLen, dst, dstStep, dstLen, k, bg, spp, w); break;
    case 3: SkewLineN<B, 3>(src, srcStep, srcLen, dst, dstStep, dstLen, k, bg, spp, w); break;
    case 4: SkewLineN<B, 4>(src, srcStep, srcLen, dst, dstStep, dstLen, k, bg, spp, w); break;
    default: SkewLineN<B, 0>(src, srcStep, srcLen, dst, dstStep, dstLen, k, bg, spp, w); break;
  }
}

template <class B>
void FillSamples(const void* fill, int spp, typename B::T* out) {
  typedef typename B::T T;
  // A null fill means a background of zeros. Otherwise fill must point to at least spp samples of
  // the bitmap's own sample type, since they are copied as raw bytes.
  for (int s = 0; s < 4; ++s) out[s] = T(0);
  if (fill != nullptr) std::memcpy(out, fill, sizeof(T) * static_cast<size_t>(spp));
}

template <class B>
void SkewRow(TovanicBitmap* src, TovanicBitmap* dst, int row, int offset, const void* fill,
             double weight, int spp) {
  typedef typename B::T T;
  T bg[4];
  FillSamples<B>(fill, spp, bg);
  const T* s = reinterpret_cast<const T*>(RowUp(src, row));
  T* d = reinterpret_cast<T*>(RowUp(dst, row));
  // Neighbouring pixels of a row lie spp samples apart; the two widths may differ, and whatever
  // passes the end of dst is cut.
  SkewLine<B>(s, spp, Width(src), d, spp, Width(dst), offset, bg, spp, weight);
}

template <class B>
void SkewColumn(TovanicBitmap* src, TovanicBitmap* dst, int column, int offset,
                const void* fill, double weight, int spp) {
  typedef typename B::T T;
  T bg[4];
  FillSamples<B>(fill, spp, bg);
  // Both bitmaps of the column shear are stored bottom-up; strides are multiples of 4.
  const T* s = reinterpret_cast<const T*>(src->bits) + static_cast<ptrdiff_t>(column) * spp;
  T* d = reinterpret_cast<T*>(dst->bits) + static_cast<ptrdiff_t>(column) * spp;
  // The column goes through the same line code with a whole row as its step, counted in samples: a
  // stride of 400 bytes is 200 steps of uint16_t.
  SkewLine<B>(s, src->stride / sizeof(T), Height(src), d, dst->stride / sizeof(T), Height(dst),
              offset, bg, spp, weight);
}

// ---- Quarter turns -----------------------------------------------------------------------

template <int N>
inline void CopyPixel(uint8_t* d, const uint8_t* s, int) {
  std::memcpy(d, s, N);
}
// Takes the size at run time; TurnQuarter sends the 6-, 12- and 16-byte pixels here.
template <>
inline void CopyPixel<0>(uint8_t* d, const uint8_t* s, int n) {
  std::memcpy(d, s, static_cast<size_t>(n));
}

// A quarter turn reads along a row but writes down a column, a new destination row for each pixel.
// Tiles of 64 by 64 limit how many rows are in use at once, which suits the cache.
constexpr int kTile = 64;

// 90 (clockwise) or 270 degrees for whole-byte pixels, in tiles of source pixels.
template <int N>
void TurnQuarterBytes(TovanicBitmap* src, TovanicBitmap* dst, bool clockwise, int bpp) {
  const int w = Width(src), h = Height(src);
  // dst is addressed from bits without RowUp because TurnQuarter creates it bottom-up. In a source
  // 3 wide and 2 high, the bottom right pixel (2, 0) goes clockwise to row 3 - 1 - 2 = 0, column
  // 0, the bottom left; the other way it goes to row 2, column 1, the top right.
  const int64_t dstride = dst->stride;
  for (int y0 = 0; y0 < h; y0 += kTile) {
    const int y1 = std::min(h, y0 + kTile);
    for (int x0 = 0; x0 < w; x0 += kTile) {
      const int x1 = std::min(w, x0 + kTile);
      for (int y = y0; y < y1; ++y) {
        const uint8_t* s = RowUp(src, y);
        if (clockwise) {
          // result (i, j) = source (W - 1 - j, i)
          for (int x = x0; x < x1; ++x) {
            uint8_t* d = dst->bits + (static_cast<int64_t>(w) - 1 - x) * dstride +
                         static_cast<int64_t>(y) * bpp;
            CopyPixel<N>(d, s + static_cast<int64_t>(x) * bpp, bpp);
          }
        } else {
          // result (i, j) = source (j, H - 1 - i)
          const int64_t col = (static_cast<int64_t>(h) - 1 - y) * bpp;
          for (int x = x0; x < x1; ++x) {
            CopyPixel<N>(dst->bits + static_cast<int64_t>(x) * dstride + col,
                         s + static_cast<int64_t>(x) * bpp, bpp);
          }
        }
      }
    }
  }
}

void TurnHalfBytes(TovanicBitmap* src, TovanicBitmap* dst, int bpp) {
  const int w = Width(src), h = Height(src);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = RowUp(src, y);
    // Taking rows from the opposite end and mirroring x sends (x, y) to (w - 1 - x, h - 1 - y).
    // src and dst must be different bitmaps, as nothing is swapped in place.
    uint8_t* d = RowUp(dst, h - 1 - y);
    for (int x = 0; x < w; ++x) {
      std::memcpy(d + (static_cast<int64_t>(w) - 1 - x) * bpp, s + static_cast<int64_t>(x) * bpp,
                  static_cast<size_t>(bpp));
    }
  }
}

// The leftmost pixel is the highest bit of its byte: x = 10 is byte 1, mask 0x80 >> 2 = 0x20.
inline bool GetBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int x) { row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
inline void ClearBit(uint8_t* row, int x) {
  row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}

void TurnBits(TovanicBitmap* src, TovanicBitmap* dst, int quarter) {
  const int w = Width(src), h = Height(src);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = RowUp(src, y);
    if (quarter == 2) {
      uint8_t* d = RowUp(dst, h - 1 - y);
      for (int x = 0; x < w; ++x) {
        if (GetBit(s, x)) {
          SetBit(d, w - 1 - x);
        } else {
          ClearBit(d, w - 1 - x);
        }
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      // The 90 and 270 degree turns write only the set bits and count on a new bitmap starting as
      // zeros; the half turn above writes both values.
      if (!GetBit(s, x)) continue;
      if (quarter == 1) {
        SetBit(RowUp(dst, w - 1 - x), y);
      } else {
        SetBit(RowUp(dst, x), h - 1 - y);
      }
    }
  }
}

// Quarter turn 1 (90), 2 (180) or 3 (270) degrees into a new bottom-up bitmap.
TovanicBitmap* TurnQuarter(TovanicBitmap* src, int quarter) {
  const int w = Width(src), h = Height(src);
  const int bpp = src->header.biBitCount;
  const bool swap = quarter != 2;
  // A 90 or 270 degree turn exchanges the sides, so 800 x 600 becomes 600 x 800. The palette is
  // not copied here; RotateChecked does that at the end.
  TovanicBitmap* dst = CreateLike(src, swap ? h : w, swap ? w : h, bpp, src->alpha_type, true);
  if (dst == nullptr) return nullptr;
  if (bpp == 1) {
    TurnBits(src, dst, quarter);
    return dst;
  }
  // At least 1 at this point: 1-bit bitmaps have returned above, and RotateAny widens 4-bit ones
  // before turning them.
  const int bytes = bpp / 8;
  if (quarter == 2) {
    TurnHalfBytes(src, dst, bytes);
    return dst;
  }
  const bool clockwise = quarter == 1;
  switch (bytes) {
    case 1: TurnQuarterBytes<1>(src, dst, clockwise, bytes); break;
    case 2: TurnQuarterBytes<2>(src, dst, clockwise, bytes); break;
    case 3: TurnQuarterBytes<3>(src, dst, clockwise, bytes); break;
    case 4: TurnQuarterBytes<4>(src, dst, clockwise, bytes); break;
    case 8: TurnQuarterBytes<8>(src, dst, clockwise, bytes); break;
    default: TurnQuarterBytes<0>(src, dst, clockwise, bytes); break;
  }
  return dst;
}

// ---- 4-bit sources -----------------------------------------------------------------------

TovanicBitmap* Pack8To4(TovanicBitmap* src) {
  const int w = Width(src), h = Height(src);
  TovanicBitmap* dst =
      TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, src->alpha_type, 0, w, h, 4, 0, 0, 0, 0);
  if (dst == nullptr) return nullptr;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = RowUp(src, y);
    uint8_t* d = RowUp(dst, y);
    for (int x = 0; x < w; ++x) {
      const uint8_t v = s[x] & 0x0F;
      // Even x fills the high half of the byte, so 3 and 10 become 0x3A. The OR needs the new
      // bitmap to start as zeros.
      d[x >> 1] |= (x & 1) ? v : static_cast<uint8_t>(v << 4);
    }
  }
  return dst;
}

// ---- Shear stage -------------------------------------------------------------------------

void SkewRowAny(const PixelLayout& l, TovanicBitmap* src, TovanicBitmap* dst, int row,
                double offset, const void* fill) {
  // Floor, not truncation, keeps the weight in [0, 1) for negative offsets: -1.25 splits into k =
  // -2 and w = 0.75.
  const double f = std::floor(offset);
  const int k = static_cast<int>(f);
  const double w = offset - f;
  switch (l.kind) {
    case SampleKind::kU8: tovanic::HorizontalSkew8(src, dst, row, k, fill, w); break;
    case SampleKind::kU16: tovanic::HorizontalSkew16(src, dst, row, k, fill, w); break;
    case SampleKind::kFloat: tovanic::HorizontalSkewFloat(src, dst, row, k, fill, w); break;
    case SampleKind::kNone: break;
  }
}

// The column shear of every column at once, walked row by row so that rows are read and
// written in memory order. Each column x is moved by ks[x] + ws[x] exactly as VerticalSkew
// moves it: the same blends in the same order, only interleaved across columns.
template <class B>
void ShearColumnsT(TovanicBitmap* src, TovanicBitmap* dst, const std::vector<int>& ks,
                   const std::vector<double>& ws, const void* fill, int spp) {
  typedef typename B::T T;
  T bg[4];
  FillSamples<B>(fill, spp, bg);
  const int width = Width(dst), srcH = Height(src), dstH = Height(dst);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(spp);
  // One carried spill for each sample of a whole row, the counterpart of the four-entry array in
  // SkewLineN; it lives across rows because all columns advance together.
  std::vector<T> old(n);
  for (size_t i = 0; i < n; ++i) old[i] = bg[i % static_cast<size_t>(spp)];
  bool zeroFill = true;
  for (int c = 0; c < spp; ++c) zeroFill = zeroFill && bg[c] == T(0);

  // Rows above and below each moved column take the fill (the new bitmap is already zero).
  if (!zeroFill) {
    for (int r = 0; r < dstH; ++r) {
      T* d = reinterpret_cast<T*>(RowUp(dst, r));
      for (int x = 0; x < width; ++x) {
        const int64_t k = ks[static_cast<size_t>(x)];
        const int64_t pos = k + srcH;
        // Row pos itself is left alone, since the last loop of this function stores the column's
        // final spill there.
        if (r < k || (pos >= 0 && r > pos))
          for (int c = 0; c < spp; ++c) d[static_cast<size_t>(x) * spp + c] = bg[c];
      }
    }
  }
  for (int i = 0; i < srcH; ++i) {
    const T* p = reinterpret_cast<const T*>(RowUp(src, i));
    for (int x = 0; x < width; ++x) {
      const int64_t r = static_cast<int64_t>(i) + ks[static_cast<size_t>(x)];
      const double w = ws[static_cast<size_t>(x)];
      T* o = old.data() + static_cast<size_t>(x) * spp;
      const T* q = p + static_cast<size_t>(x) * spp;
      // Each column has its own shift, so one source row scatters over several destination rows.
      // Pixels outside the result still update the spill, or the next visible pixel would blend
      // with a stale one.
      if (r >= 0 && r < dstH) {
        T* d = reinterpret_cast<T*>(RowUp(dst, static_cast<int>(r))) + static_cast<size_t>(x) * spp;
        for (int c = 0; c < spp; ++c) {
          const T left = B::Left(q[c], bg[c], w);
          d[c] = B::Store(q[c], left, o[c]);
          o[c] = left;
        }
      } else {
        for (int c = 0; c < spp; ++c) o[c] = B::Left(q[c], bg[c], w);
      }
    }
  }
  // With all source rows read, old holds the spill of each column's last pixel, which goes just
  // past the moved column if that row exists.
  for (int x = 0; x < width; ++x) {
    const int64_t pos = static_cast<int64_t>(srcH) + ks[static_cast<size_t>(x)];
    if (pos < 0 || pos >= dstH) continue;
    T* d = reinterpret_cast<T*>(RowUp(dst, static_cast<int>(pos))) + static_cast<size_t>(x) * spp;
    for (int c = 0; c < spp; ++c) d[c] = old[static_cast<size_t>(x) * spp + c];
  }
}

void ShearColumns(const PixelLayout& l, TovanicBitmap* src, TovanicBitmap* dst,
                  const std::vector<int>& ks, const std::vector<double>& ws, const void* fill) {
  switch (l.kind) {
    case SampleKind::kU8: ShearColumnsT<BlendU8>(src, dst, ks, ws, fill, l.samples); break;
    case SampleKind::kU16: ShearColumnsT<BlendU16>(src, dst, ks, ws, fill, l.samples); break;
    case SampleKind::kFloat: ShearColumnsT<BlendFloat>(src, dst, ks, ws, fill, l.samples); break;
    case SampleKind::kNone: break;
  }
}

// A NaN fails both comparisons and is refused as well.
bool FitsInt(double v) { return v >= 0.0 && v <= static_cast<double>(INT_MAX); }

// Turns src (width W, height H) by the residual angle in degrees (|residual| <= 45).
TovanicBitmap* ShearRotate(TovanicBitmap* src, double residual, const void* fill) {
  const PixelLayout l = LayoutOf(src);
  if (l.kind == SampleKind::kNone) return nullptr;
  const int W = Width(src), H = Height(src);
  const int bpp = src->header.biBitCount;
  const double a = residual * kPi / 180.0;
  // A rotation splits into a row shear by tan(a / 2), a column shear by sin(a) and the same row
  // shear again. Each step moves pixels along one axis only, so one-dimensional blends are enough.
  const double s = std::sin(a), c = std::cos(a), t = std::tan(a / 2.0);

  // W1 is the width after the first shear, H2 the height after the second and W3 the final width.
  // For 100 x 50 at 30 degrees they are 100 + 13 = 113, 93 + 1 = 94 and 112 + 1 = 113.
  const double w1d = static_cast<double>(W) + std::floor(H * std::fabs(t) + 0.5);
  const double h2d = std::floor(W * std::fabs(s) + H * c + 0.5) + 1.0;
  const double w3d = std::floor(W * c + H * std::fabs(s) + 0.5) + 1.0;
  // Tested before the casts, because converting a double outside the range of int is undefined.
  if (!FitsInt(w1d) || !FitsInt(h2d) || !FitsInt(w3d)) return nullptr;
  const int W1 = static_cast<int>(w1d), H2 = static_cast<int>(h2d), W3 = static_cast<int>(w3d);

  // First row shear.
  TovanicBitmap* first = CreateLike(src, W1, H, bpp, TOVANIC_ALPHA_STRAIGHT, false);
  if (first == nullptr) return nullptr;
  // Keeps the offsets positive for negative angles too, so no row leaves on the left. With H = 4
  // and t = -0.25, row 0 moves by -3.5 * -0.25 = 0.875 and row 3 by 0.125; the 0.5 measures at the
  // row's centre.
  const double base = t < 0 ? static_cast<double>(H) : 0.0;
  for (int y = 0; y < H; ++y) SkewRowAny(l, src, first, y, (y + 0.5 - base) * t, fill);

  // Column shear.
  TovanicBitmap* second = CreateLike(src, W1, H2, bpp, TOVANIC_ALPHA_STRAIGHT, false);
  if (second == nullptr) {
    TOVANIC_Unload(first);
    return nullptr;
  }
  try {
    std::vector<int> ks(static_cast<size_t>(W1));
    std::vector<double> ws(static_cast<size_t>(W1));
    for (int x = 0; x < W1; ++x) {
      // Positive offsets move a column up. For s > 0 column W - 1 stays and those left of it rise:
      // with W = 100 and s = 0.5, column 0 moves 49.5, split into 49 and 0.5. For s < 0 column W1
      // - W stays and those right of it rise.
      const double offset = s > 0 ? (static_cast<double>(W) - 1 - x) * s
                                  : (static_cast<double>(x) - (W1 - W)) * -s;
      const double f = std::floor(offset);
      ks[static_cast<size_t>(x)] = static_cast<int>(f);
      ws[static_cast<size_t>(x)] = offset - f;
    }
    ShearColumns(l, first, second, ks, ws, fill);
  } catch (const std::bad_alloc&) {
    TOVANIC_Unload(first);
    TOVANIC_Unload(second);
    return nullptr;
  }
  // Released before the third bitmap is created, so no more than two intermediate bitmaps exist at
  // a time.
  TOVANIC_Unload(first);

  // Second row shear.
  TovanicBitmap* third = CreateLike(src, W3, H2, bpp, TOVANIC_ALPHA_STRAIGHT, false);
  if (third == nullptr) {
    TOVANIC_Unload(second);
    return nullptr;
  }
  for (int y = 0; y < H2; ++y) {
    // For s > 0 the row at height (W - 1) * s stays; rows below it go left and rows above it go
    // right. The other branch measures from the top row, H2 - 1.
    const double offset = s > 0 ? t * (y - (W - 1) * s) : t * (y + 1 - H2 - (W - 1) * s);
    SkewRowAny(l, second, third, y, offset, fill);
  }
  TOVANIC_Unload(second);
  return third;
}

// Negative and large multiples such as -90 or 450 pass, as does 0; fmod is exact, so 90.0001 does
// not.
bool IsQuarterTurn(double angle) { return std::fmod(angle, 90.0) == 0.0; }

}  // namespace

namespace tovanic {

void HorizontalSkew8(TovanicBitmap* src, TovanicBitmap* dst, int row, int offset,
                     const void* fill, double weight) {
  // A source of another sample kind returns with dst untouched. Only src is examined, so dst must
  // have the same pixel layout.
  const PixelLayout l = LayoutOf(src);
  if (l.kind != SampleKind::kU8) return;
  SkewRow<BlendU8>(src, dst, row, offset, fill, weight, l.samples);
}

void HorizontalSkew16(TovanicBitmap* src, TovanicBitmap* dst, int row, int offset,
                      const void* fill, double weight) {
  const PixelLayout l = LayoutOf(src);
  if (l.kind != SampleKind::kU16) return;
  SkewRow<BlendU16>(src, dst, row, offset, fill, weight, l.samples);
}

void HorizontalSkewFloat(TovanicBitmap* src, TovanicBitmap* dst, int row, int offset,
                         const void* fill, double weight) {
  const PixelLayout l = LayoutOf(src);
  if (l.kind != SampleKind::kFloat) return;
  SkewRow<BlendFloat>(src, dst, row, offset, fill, weight, l.samples);
}

void VerticalSkew(TovanicBitmap* src, TovanicBitmap* dst, int column, int offset,
                  const void* fill, double weight) {
  // Moves a single column; ShearColumnsT does the same for a whole bitmap, and a change to the
  // blend order must be made in both.
  const PixelLayout l = LayoutOf(src);
  switch (l.kind) {
    case SampleKind::kU8:
      SkewColumn<BlendU8>(src, dst, column, offset, fill, weight, l.samples);
      break;
    case SampleKind::kU16:
      SkewColumn<BlendU16>(src, dst, column, offset, fill, weight, l.samples);
      break;
    case SampleKind::kFloat:
      SkewColumn<BlendFloat>(src, dst, column, offset, fill, weight, l.samples);
      break;
    case SampleKind::kNone:
      break;
  }
}

TovanicBitmap* RotateAny(TovanicBitmap* bitmap, const void* fill, double angle) {
  if (bitmap == nullptr || !bitmap->has_pixels || bitmap->bits == nullptr) return nullptr;
  if (Width(bitmap) <= 0 || Height(bitmap) <= 0) return nullptr;
  if (!std::isfinite(angle)) return nullptr;

  // Into [0, 360): the remainder is exact, so huge angles end at once.
  angle = std::fmod(angle, 360.0);
  if (angle < 0) angle += 360.0;
  // Adding 360 to a tiny negative remainder such as -1e-20 rounds to exactly 360, which has to
  // count as 0.
  if (angle >= 360.0) angle -= 360.0;
  if (angle == 0.0) return TOVANIC_Clone(bitmap);

  const int bpp = bitmap->header.biBitCount;
  const bool fourBit = bitmap->image_type == TOVANIC_IT_BITMAP && bpp == 4;
  // Pixels of 1 and 4 bits have no byte layout, so they are admitted separately. A 1-bit bitmap
  // can still fail later, when an angle leaves a residual to shear.
  if (!fourBit && bpp != 1 && LayoutOf(bitmap).bytesPerPixel == 0) return nullptr;

  // work, turned and result may all point to the same bitmap until a stage creates a new one. The
  // comparisons before each TOVANIC_Unload tell owned copies from the caller's bitmap, which must
  // never be released here.
  TovanicBitmap* work = bitmap;
  if (fourBit) {
    work = TOVANIC_ConvertTo8Bits(bitmap);
    if (work == nullptr) return nullptr;
  }

  int quarter = 0;
  double residual = angle;
  // Positive angles turn clockwise. The residual stays above -45 and at most 45: 120 becomes
  // quarter 1 with 30, 200 becomes quarter 2 with 20, 330 becomes no quarter with -30, and 45
  // itself is sheared whole.
  if (angle > 45 && angle <= 135) {
    quarter = 1;
    residual = angle - 90;
  } else if (angle > 135 && angle <= 225) {
    quarter = 2;
    residual = angle - 180;
  } else if (angle > 225 && angle <= 315) {
    quarter = 3;
    residual = angle - 270;
  } else if (angle > 315) {
    residual = angle - 360;
  }

  TovanicBitmap* turned = work;
  if (quarter != 0) {
    turned = TurnQuarter(work, quarter);
    if (turned == nullptr) {
      if (work != bitmap) TOVANIC_Unload(work);
      return nullptr;
    }
  }

  TovanicBitmap* result = turned;
  if (residual != 0.0) {
    result = ShearRotate(turned, residual, fill);
    // Only a bitmap made by the quarter turn is dropped here; work has its own release below.
    if (turned != work) TOVANIC_Unload(turned);
    if (result == nullptr) {
      if (work != bitmap) TOVANIC_Unload(work);
      return nullptr;
    }
  }

  // work is the 8-bit copy in this branch, so it is released even when packing failed and null is
  // returned.
  if (fourBit) {
    TovanicBitmap* packed = Pack8To4(result);
    if (result != work) TOVANIC_Unload(result);
    TOVANIC_Unload(work);
    return packed;
  }
  // Never the caller's own bitmap: angle 0 was cloned above, so a quarter turn or a shear has run.
  return result;
}

}  // namespace tovanic

namespace {

TovanicBitmap* RotateChecked(TovanicBitmap* bitmap, double angle, const void* fill) {
  if (bitmap == nullptr || !bitmap->has_pixels || bitmap->bits == nullptr) return nullptr;
  if (bitmap->header.biWidth <= 0 || bitmap->header.biHeight <= 0) return nullptr;
  if (!std::isfinite(angle)) return nullptr;

  const int bpp = bitmap->header.biBitCount;
  unsigned paletteEntries = 0;
  // Decides by type and depth which angles are possible and how many palette entries to carry
  // over. The 16-bit-per-sample and float types skip the palette step altogether.
  switch (bitmap->image_type) {
    case TOVANIC_IT_UINT16:
    case TOVANIC_IT_FLOAT:
    case TOVANIC_IT_RGB16:
    case TOVANIC_IT_RGBA16:
    case TOVANIC_IT_RGBF:
    case TOVANIC_IT_RGBAF:
      if (LayoutOf(bitmap).kind == SampleKind::kNone) return nullptr;
      return tovanic::RotateAny(bitmap, fill, angle);
    case TOVANIC_IT_BITMAP:
      switch (bpp) {
        case 1:
          // Refused early, since ShearRotate has no layout for single bits and at 120 degrees
          // would fail only after the quarter turn was made.
          if (!IsQuarterTurn(angle)) return nullptr;
          paletteEntries = 2;
          break;
        case 4:
          paletteEntries = 16;
          break;
        case 8:
          paletteEntries = 256;
          break;
        case 16:
          // No shear is defined for 5-5-5 / 5-6-5 words: only quarter turns.
          if (!IsQuarterTurn(angle)) return nullptr;
          break;
        case 24:
        case 32:
          break;
        default:
          return nullptr;
      }
      break;
    default:
      return nullptr;
  }

  TovanicBitmap* result = tovanic::RotateAny(bitmap, fill, angle);
  if (result == nullptr) return nullptr;
  // The turning and shearing stages create bitmaps without the source's palette, so the table for
  // the depth, 2, 16 or 256 entries, is copied once onto the final result.
  if (paletteEntries != 0 && bitmap->palette != nullptr && result->palette != nullptr) {
    std::memcpy(result->palette, bitmap->palette, paletteEntries * sizeof(RGBQUAD));
  }
  return result;
}

}  // namespace

TovanicBitmap* TOVANIC_Rotate(TovanicBitmap* bitmap, double angle, const void* fill) {
  // Allocation in the shears may throw; catching here keeps exceptions from crossing the exported
  // function.
  try {
    return RotateChecked(bitmap, angle, fill);
  } catch (...) {
    return nullptr;
  }
}

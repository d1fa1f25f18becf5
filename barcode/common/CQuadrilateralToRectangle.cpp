#include "barcode/common/CQuadrilateralToRectangle.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "barcode/common/CpuFeatures.h"

namespace tnbc {

namespace {

#define TN_AVX2 __attribute__((target("avx2")))

// Eight rows at a time, one AVX2 lane each, every lane stepping and rounding exactly as its
// row alone does. Each sample's bit is fetched by a gather of the aligned 32-bit word of the
// source row that holds it (rows are whole words long, see the caller), so a byte of eight
// samples per row costs eight vector steps.
// Rounded (+0.5, truncated) and limited to 0 .. last: a coordinate that is not a number, or
// lies left of or above the source, gives 0, one at or past the last pixel the last.
TN_AVX2 inline __m256i SampleIndices(__m256 v, __m256 last) {
  const __m256 t = _mm256_add_ps(v, _mm256_set1_ps(0.5f));
  const __m256 inside = _mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_GE_OQ);
  return _mm256_cvttps_epi32(_mm256_and_ps(inside, _mm256_min_ps(t, last)));
}

TN_AVX2 void RectifyEightRows(CImage& destination, const CImage& source, const std::vector<float>& starts, int W,
                              int H) {
  const int sw = source.m_iWidth, sh = source.m_iHeight;
  const int* top = reinterpret_cast<const int*>(source.RowAddress(0));
  const __m256 lastX = _mm256_set1_ps(static_cast<float>(sw - 1));
  const __m256 lastY = _mm256_set1_ps(static_cast<float>(sh - 1));
  const __m256i down = _mm256_set1_epi32(-source.m_iStride);  // rows are stored bottom-up
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i byteOfWord = _mm256_set1_epi32(24);
  const __m256i one = _mm256_set1_epi32(1);
  for (int i = 0; i < H; i += 8) {
    const int rows = H - i < 8 ? H - i : 8;
    alignas(32) float lane[4][8];
    for (int r = 0; r < 8; ++r) {
      const size_t from = 4 * static_cast<size_t>(r < rows ? i + r : i + rows - 1);  // spare lanes repeat a row
      for (int c = 0; c < 4; ++c) lane[c][r] = starts[from + c];
    }
    __m256 x = _mm256_load_ps(lane[0]), y = _mm256_load_ps(lane[1]);
    const __m256 sx = _mm256_load_ps(lane[2]), sy = _mm256_load_ps(lane[3]);
    unsigned char* out[8];
    for (int r = 0; r < rows; ++r) out[r] = destination.RowAddress(i + r);
    for (int j0 = 0; j0 < W; j0 += 8) {
      const int n = W - j0 < 8 ? W - j0 : 8;
      __m256i bits = _mm256_setzero_si256();  // 1 = white, the first sample in the highest bit
      for (int k = 0; k < n; ++k) {
        const __m256i px = SampleIndices(x, lastX);
        const __m256i py = SampleIndices(y, lastY);
        const __m256i offset =
            _mm256_add_epi32(_mm256_mullo_epi32(py, down), _mm256_slli_epi32(_mm256_srli_epi32(px, 5), 2));
        const __m256i word = _mm256_i32gather_epi32(top, offset, 1);
        // Pixel px is bit 7 - px mod 8 of byte (px / 8) mod 4 of the little-endian word.
        const __m256i shift =
            _mm256_add_epi32(_mm256_and_si256(px, byteOfWord), _mm256_sub_epi32(seven, _mm256_and_si256(px, seven)));
        bits = _mm256_or_si256(_mm256_slli_epi32(bits, 1), _mm256_and_si256(_mm256_srlv_epi32(word, shift), one));
        x = _mm256_add_ps(x, sx);
        y = _mm256_add_ps(y, sy);
      }
      bits = _mm256_sll_epi32(bits, _mm_cvtsi32_si128(8 - n));
      alignas(32) uint32_t value[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(value), bits);
      const unsigned mask = (0xFF00u >> n) & 0xFFu;
      for (int r = 0; r < rows; ++r) {
        unsigned char& byte = out[r][j0 >> 3];
        byte = static_cast<unsigned char>((byte & ~mask) | value[r]);
      }
    }
  }
}


#define TN_AVX512 __attribute__((target("avx512f")))

bool HaveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512f");
  return have;
}

// The sixteen-row form of RectifyEightRows (AVX-512), a byte of eight samples per row at once.
// (GCC 12's AVX-512 headers leave the unused source of masked operations undefined on purpose.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TN_AVX512 void RectifySixteenRows(CImage& destination, const CImage& source, const std::vector<float>& starts,
                                  int W, int H) {
  const int sw = source.m_iWidth, sh = source.m_iHeight;
  const int* top = reinterpret_cast<const int*>(source.RowAddress(0));
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512 zero = _mm512_setzero_ps();
  const __m512 lastX = _mm512_set1_ps(static_cast<float>(sw - 1));
  const __m512 lastY = _mm512_set1_ps(static_cast<float>(sh - 1));
  const __m512i down = _mm512_set1_epi32(-source.m_iStride);  // rows are stored bottom-up
  const __m512i seven = _mm512_set1_epi32(7);
  const __m512i byteOfWord = _mm512_set1_epi32(24);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i thirtyOne = _mm512_set1_epi32(31);
  const __m512i byteStart = _mm512_set1_epi32(~7);
  const __m512i windowEnd = _mm512_set1_epi32(source.m_iStride - 4);  // last byte a window may start at
  const unsigned char* topRow = source.RowAddress(0);
  for (int i = 0; i < H; i += 16) {
    const int rows = H - i < 16 ? H - i : 16;
    alignas(64) float lane[4][16];
    for (int r = 0; r < 16; ++r) {
      const size_t from = 4 * static_cast<size_t>(r < rows ? i + r : i + rows - 1);  // spare lanes repeat a row
      for (int c = 0; c < 4; ++c) lane[c][r] = starts[from + c];
    }
    __m512 x = _mm512_load_ps(lane[0]), y = _mm512_load_ps(lane[1]);
    const __m512 sx = _mm512_load_ps(lane[2]), sy = _mm512_load_ps(lane[3]);
    unsigned char* out[16];
    for (int r = 0; r < rows; ++r) out[r] = destination.RowAddress(i + r);
    for (int j0 = 0; j0 < W; j0 += 8) {
      const int n = W - j0 < 8 ? W - j0 : 8;
      __m512 xs[8], ys[8];
      for (int k = 0; k < n; ++k) {
        xs[k] = x;
        ys[k] = y;
        x = _mm512_add_ps(x, sx);
        y = _mm512_add_ps(y, sy);
      }
      __m512i bits = _mm512_setzero_si512();  // 1 = white, the first sample in the highest bit
      // The samples of a row run monotonically, so the first and the last of the eight bound
      // them: when all lie inside the source (0 <= coordinate + 0.5 < last; false for
      // coordinates that are not numbers) none needs limiting, and when each row's eight stay
      // within two neighbouring source rows and 32 pixels from a byte start, one gathered word
      // of each of the two rows holds all their bits.
      const __m512 tx0 = _mm512_add_ps(xs[0], half), txn = _mm512_add_ps(xs[n - 1], half);
      const __m512 ty0 = _mm512_add_ps(ys[0], half), tyn = _mm512_add_ps(ys[n - 1], half);
      __mmask16 inside = _mm512_cmp_ps_mask(tx0, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(txn, zero, _CMP_GE_OQ) &
                         _mm512_cmp_ps_mask(tx0, lastX, _CMP_LT_OQ) & _mm512_cmp_ps_mask(txn, lastX, _CMP_LT_OQ) &
                         _mm512_cmp_ps_mask(ty0, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(tyn, zero, _CMP_GE_OQ) &
                         _mm512_cmp_ps_mask(ty0, lastY, _CMP_LT_OQ) & _mm512_cmp_ps_mask(tyn, lastY, _CMP_LT_OQ);
      __m512i px[8], py[8], base = _mm512_setzero_si512();
      bool windows = inside == 0xFFFF;
      if (windows) {
        for (int k = 0; k < n; ++k) {
          px[k] = _mm512_cvttps_epi32(_mm512_add_ps(xs[k], half));
          py[k] = _mm512_cvttps_epi32(_mm512_add_ps(ys[k], half));
        }
        base = _mm512_and_si512(_mm512_min_epi32(px[0], px[n - 1]), byteStart);
        const __m512i span = _mm512_sub_epi32(_mm512_max_epi32(px[0], px[n - 1]), base);
        const __m512i rise = _mm512_abs_epi32(_mm512_sub_epi32(py[n - 1], py[0]));
        windows = (_mm512_cmpgt_epi32_mask(span, thirtyOne) | _mm512_cmpgt_epi32_mask(rise, one) |
                   _mm512_cmpgt_epi32_mask(_mm512_srli_epi32(base, 3), windowEnd)) == 0;
      }
      if (windows) {
        const __m512i byteIndex = _mm512_srli_epi32(base, 3);
        const __m512i wa = _mm512_i32gather_epi32(_mm512_add_epi32(_mm512_mullo_epi32(py[0], down), byteIndex),
                                                  topRow, 1);
        const __m512i wb = _mm512_i32gather_epi32(
            _mm512_add_epi32(_mm512_mullo_epi32(py[n - 1], down), byteIndex), topRow, 1);
        for (int k = 0; k < n; ++k) {
          const __m512i word = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(py[k], py[0]), wb, wa);
          // Pixel base + d is bit 7 - d mod 8 of byte d / 8 of the little-endian word.
          const __m512i d = _mm512_sub_epi32(px[k], base);
          const __m512i shift =
              _mm512_add_epi32(_mm512_and_si512(d, byteOfWord), _mm512_sub_epi32(seven, _mm512_and_si512(d, seven)));
          bits = _mm512_or_si512(_mm512_slli_epi32(bits, 1), _mm512_and_si512(_mm512_srlv_epi32(word, shift), one));
        }
      } else {
        for (int k = 0; k < n; ++k) {
          // Rounded (+0.5, truncated) and limited to 0 .. last, 0 for coordinates that are
          // not numbers.
          const __m512 tx = _mm512_add_ps(xs[k], half), ty = _mm512_add_ps(ys[k], half);
          const __m512i sampleX = _mm512_cvttps_epi32(
              _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(tx, zero, _CMP_GE_OQ), _mm512_min_ps(tx, lastX)));
          const __m512i sampleY = _mm512_cvttps_epi32(
              _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(ty, zero, _CMP_GE_OQ), _mm512_min_ps(ty, lastY)));
          const __m512i offset = _mm512_add_epi32(_mm512_mullo_epi32(sampleY, down),
                                                  _mm512_slli_epi32(_mm512_srli_epi32(sampleX, 5), 2));
          const __m512i word = _mm512_i32gather_epi32(offset, top, 1);
          const __m512i shift = _mm512_add_epi32(_mm512_and_si512(sampleX, byteOfWord),
                                                 _mm512_sub_epi32(seven, _mm512_and_si512(sampleX, seven)));
          bits = _mm512_or_si512(_mm512_slli_epi32(bits, 1), _mm512_and_si512(_mm512_srlv_epi32(word, shift), one));
        }
      }
      bits = _mm512_sll_epi32(bits, _mm_cvtsi32_si128(8 - n));
      alignas(64) uint32_t value[16];
      _mm512_store_si512(value, bits);
      const unsigned mask = (0xFF00u >> n) & 0xFFu;
      for (int r = 0; r < rows; ++r) {
        unsigned char& byte = out[r][j0 >> 3];
        byte = static_cast<unsigned char>((byte & ~mask) | value[r]);
      }
    }
  }
}
#pragma GCC diagnostic pop

}  // namespace

int CQuadrilateralToRectangle::GetRectangleImage(CImage& destination, const CImage& source,
                                                 const CBarcodePosition& p) {
  const int W = destination.m_iWidth;
  const int H = destination.m_iHeight;
  if (W <= 0 || H <= 0) return 0;
  if (source.m_iWidth <= 0 || source.m_iHeight <= 0) return 0;
  ForEachSample(p, W, H, source.m_iWidth, source.m_iHeight, [&](int j, int i, int px, int py) {
    destination.SetPixel(j, i, source.IsBlackPixel(px, py));
  });
  return H;
}

// Each destination byte is composed at once, four rows at a time (one SSE lane each, every lane
// stepping and rounding exactly as its row alone does).
void CQuadrilateralToRectangle::GetRectangleBits(CImage& destination, const CImage& source,
                                                 const CBarcodePosition& p, int lanes) {
  const int W = destination.m_iWidth;
  const int H = destination.m_iHeight;
  if (W <= 0 || H <= 0 || source.m_iWidth <= 0 || source.m_iHeight <= 0) return;
  const float h = static_cast<float>(H);
  const float w = static_cast<float>(W);
  const float dlx = (p.x4 - p.x1) / h, dly = (p.y4 - p.y1) / h;
  const float drx = (p.x3 - p.x2) / h, dry = (p.y3 - p.y2) / h;
  // Start and step of every row, accumulated row by row.
  std::vector<float> starts(4 * static_cast<size_t>(H));
  {
    float lx = p.x1, ly = p.y1, rx = p.x2, ry = p.y2;
    for (int i = 0; i < H; ++i) {
      float* r = &starts[4 * static_cast<size_t>(i)];
      r[0] = lx;
      r[1] = ly;
      r[2] = (rx - lx) / w;
      r[3] = (ry - ly) / w;
      lx += dlx;
      ly += dly;
      rx += drx;
      ry += dry;
    }
  }
  const int sw = source.m_iWidth, sh = source.m_iHeight;
  // The gathers read whole 32-bit words of a row and address rows by 32-bit offsets.
  const int64_t wordBytes = (static_cast<int64_t>(sw) + 31) / 32 * 4;
  if (lanes >= 8 && source.m_iStride % 4 == 0 && source.m_iStride >= wordBytes &&
      static_cast<int64_t>(sh) * source.m_iStride < (int64_t{1} << 31)) {
    if (lanes >= 16 && HaveAvx512()) {
      RectifySixteenRows(destination, source, starts, W, H);
      return;
    }
    if (HaveAvx2()) {
      RectifyEightRows(destination, source, starts, W, H);
      return;
    }
  }
  const unsigned char* top = source.RowAddress(0);
  const ptrdiff_t down = -static_cast<ptrdiff_t>(source.m_iStride);  // rows are stored bottom-up
  // Four rows at a time, one lane each: every lane steps and rounds exactly as one row
  // alone does.
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 zero = _mm_setzero_ps();
  const __m128 lastX = _mm_set1_ps(static_cast<float>(sw - 1));
  const __m128 lastY = _mm_set1_ps(static_cast<float>(sh - 1));
  const __m128i lastXi = _mm_set1_epi32(sw - 1);
  const __m128i lastYi = _mm_set1_epi32(sh - 1);
  auto clamp = [&](__m128 v, __m128 last, __m128i lastI) {
    const __m128 t = _mm_add_ps(v, half);
    const __m128i inside = _mm_castps_si128(_mm_cmpge_ps(t, zero));  // false for NaN too
    const __m128i beyond = _mm_castps_si128(_mm_cmpge_ps(t, last));
    const __m128i truncated = _mm_cvttps_epi32(t);
    const __m128i capped = _mm_or_si128(_mm_and_si128(beyond, lastI), _mm_andnot_si128(beyond, truncated));
    return _mm_and_si128(inside, capped);
  };
  int i = 0;
  for (; i + 4 <= H; i += 4) {
    alignas(16) float lane[4][4];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) lane[c][r] = starts[4 * static_cast<size_t>(i + r) + c];
    __m128 x = _mm_load_ps(lane[0]), y = _mm_load_ps(lane[1]);
    const __m128 sx = _mm_load_ps(lane[2]), sy = _mm_load_ps(lane[3]);
    unsigned char* out[4];
    for (int r = 0; r < 4; ++r) out[r] = destination.RowAddress(i + r);
    for (int j0 = 0; j0 < W; j0 += 8) {
      const int n = W - j0 < 8 ? W - j0 : 8;
      unsigned bits[4] = {0, 0, 0, 0};
      for (int k = 0; k < n; ++k) {
        alignas(16) int32_t px[4], py[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(px), clamp(x, lastX, lastXi));
        _mm_store_si128(reinterpret_cast<__m128i*>(py), clamp(y, lastY, lastYi));
        for (int r = 0; r < 4; ++r) {
          const unsigned char* row = top + down * py[r];
          bits[r] |= ((row[px[r] >> 3] >> (7 - (px[r] & 7))) & 1u) << (7 - k);
        }
        x = _mm_add_ps(x, sx);
        y = _mm_add_ps(y, sy);
      }
      const unsigned mask = (0xFF00u >> n) & 0xFFu;
      for (int r = 0; r < 4; ++r) {
        unsigned char& byte = out[r][j0 >> 3];
        byte = static_cast<unsigned char>((byte & ~mask) | bits[r]);
      }
    }
  }
  for (; i < H; ++i) {
    const float* r = &starts[4 * static_cast<size_t>(i)];
    float x = r[0], y = r[1];
    const float sx = r[2], sy = r[3];
    unsigned char* out = destination.RowAddress(i);
    for (int j0 = 0; j0 < W; j0 += 8) {
      const int n = W - j0 < 8 ? W - j0 : 8;
      unsigned bits = 0;  // 1 = white, most significant bit first
      for (int k = 0; k < n; ++k) {
        const int px = SampleIndex(x, sw);
        const unsigned char* row = source.RowAddress(SampleIndex(y, sh));
        bits |= ((row[px >> 3] >> (7 - (px & 7))) & 1u) << (7 - k);
        x += sx;
        y += sy;
      }
      unsigned char& byte = out[j0 >> 3];
      const unsigned mask = (0xFF00u >> n) & 0xFFu;
      byte = static_cast<unsigned char>((byte & ~mask) | bits);
    }
  }
}

}  // namespace tnbc

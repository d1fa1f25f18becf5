/*
 * Resizes bitmaps with a separable filter, and offers separate nearest-neighbour routines that
 * work on raw pixel buffers. A scaling call checks the source rectangle, chooses the destination
 * depth and palette, and then runs one pass or two, with a temporary bitmap between them. Each
 * pass builds a table of weights, decodes source rows to floats, adds up weighted samples in
 * double precision and stores them rounded or as floats. Passes return nothing: they report
 * trouble through m_failed, which is cleared before the first pass and read after the last. The
 * nearest-neighbour routines use none of this state and return a status code instead.
 */
#include "imageplug/convert/CResizeEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imageplug/core/Bitmap.h"

namespace tovanic {

// ---- Weights table ----------------------------------------------------------------------

CWeightsTable::CWeightsTable(CGenericFilter* filter, unsigned destinationSize,
                             unsigned sourceSize) {
  // The finished table is assigned to m_entries only on the last line, so any early return leaves
  // it without entries. Both passes therefore ask IsValid() before they use it.
  if (filter == nullptr || destinationSize == 0 || sourceSize == 0) return;
  const double scale = static_cast<double>(destinationSize) / static_cast<double>(sourceSize);
  double support, fscale;
  // When shrinking, the filter is stretched by 1/scale so that every source pixel still
  // contributes. Going from 100 to 25 pixels with a filter width of 1 gives scale 0.25, support 4
  // and a window of 2 * 4 + 1 = 9 taps.
  if (scale < 1.0) {
    support = filter->GetWidth() / scale;
    fscale = scale;
  } else {
    support = filter->GetWidth();
    fscale = 1.0;
  }
  const double window = 2.0 * std::ceil(support) + 1.0;
  // Written as a negated comparison so that NaN is refused too; the upper limit keeps the
  // conversion to unsigned in range.
  if (!(window >= 1.0) || window > 1.0e8) return;
  m_windowSize = static_cast<unsigned>(window);
  m_lineLength = destinationSize;

  const uint64_t weightCount = static_cast<uint64_t>(m_windowSize) * destinationSize;
  // Caps the weights at 4 GiB, which is 536,870,912 doubles. The product above is formed in 64
  // bits so that it cannot wrap before this test.
  if (weightCount > (uint64_t{1} << 32) / sizeof(double)) return;
  double* weights = static_cast<double*>(malloc(static_cast<size_t>(weightCount) * sizeof(double)));
  Contribution* entries =
      static_cast<Contribution*>(malloc(sizeof(Contribution) * destinationSize));
  if (weights == nullptr || entries == nullptr) {
    free(weights);
    free(entries);
    return;
  }

  // Aligns pixel centres rather than left edges: the centre works out as (u + 0.5) / scale - 0.5.
  // Reducing 4 pixels to 2 puts the centres at 0.5 and 2.5, midway within each source pair.
  const double offset = 0.5 / scale - 0.5;
  const double lastIndex = static_cast<double>(sourceSize) - 1.0;
  for (unsigned u = 0; u < destinationSize; ++u) {
    Contribution& e = entries[u];
    // Every entry owns a fixed slice of one shared block. Entry 0 points at the block's start, and
    // the destructor relies on that when it frees the block.
    e.weights = weights + static_cast<size_t>(u) * m_windowSize;
    const double center = static_cast<double>(u) / scale + offset;
    double left = std::floor(center - support);
    // Taps beyond either end of the source are dropped instead of repeating the edge pixel; the
    // normalisation below makes up for their missing weight.
    if (!(left > 0.0)) left = 0.0;
    double right = std::ceil(center + support);
    if (right >= lastIndex) right = lastIndex;
    if (left > lastIndex + 1.0) left = lastIndex + 1.0;  // keeps the int conversion in range
    if (right < -1.0) right = -1.0;
    int first = static_cast<int>(left);
    int last = static_cast<int>(right);
    // Rounding both ends outwards can give one tap more than the window: indices 0 to 9 are ten
    // taps for a window of nine, so the first is given up.
    if (last - first >= static_cast<int>(m_windowSize)) {
      if (first < static_cast<int>(sourceSize))
        ++first;
      else
        --last;
    }
    // Never more taps than the window holds.
    if (last - first >= static_cast<int>(m_windowSize))
      last = first + static_cast<int>(m_windowSize) - 1;
    e.first = first;
    e.last = last;
    // Such an entry keeps an empty range and unset weights. Loops running from first to last skip
    // it, and its output stays zero.
    if (last < first) continue;  // no contributing source index

    double total = 0.0;
    for (int k = first; k <= last; ++k) {
      const double w = fscale * filter->Evaluate(fscale * (center - static_cast<double>(k)));
      e.weights[k - first] = w;
      total += w;
    }
    // Scales the weights to a sum of 1 so that an even area keeps its value: 0.5 and 0.3 become
    // 0.625 and 0.375. Zero weights at the end are then trimmed, but at least one tap is kept.
    if (total > 0.0 && total != 1.0) {
      for (int k = first; k <= last; ++k) e.weights[k - first] /= total;
      while (e.last > e.first && e.weights[e.last - e.first] == 0.0) --e.last;
    }
  }
  m_entries = entries;
}

CWeightsTable::~CWeightsTable() {
  if (m_entries != nullptr) {
    free(m_entries[0].weights);  // one block holds every entry's array
    free(m_entries);
  }
}

// ---- Pass kinds -------------------------------------------------------------------------

namespace {

// The two enums separate reading from writing, so one filter loop serves every format. Decoded
// samples keep the source's own range, such as 0 to 1 for a bit or 0 to 31 for a 5-bit field, and
// the matching Store kind stretches them to the destination's range.
enum class Decode { kBit, kPal1, kPal4, kPal8, kByte, k565, k555, kBytes, kU16, kF32 };
enum class Store { kBitScale, kByte, k565, k555, kU16, kFloat };

// `valid` stays false until a source and destination pair has been accepted, so each early return
// in ChoosePass means refusal.
struct PassKind {
  bool valid = false;
  Decode decode = Decode::kByte;
  Store store = Store::kByte;
  int channels = 1;
};

int Bpp(const TovanicBitmap* b) { return static_cast<int16_t>(b->header.biBitCount); }

// What a pass reads from the source and writes to the destination, by the source's image
// type and depth, the palette handed in and the destination's depth.
PassKind ChoosePass(const TovanicBitmap* src, const RGBQUAD* palette, const TovanicBitmap* dst) {
  PassKind kind;
  const int sbpp = Bpp(src), dbpp = Bpp(dst);
  if (src->image_type == TOVANIC_IT_BITMAP) {
    if (dst->image_type != TOVANIC_IT_BITMAP) return kind;
    const int paletteChannels = dbpp == 8 ? 1 : dbpp == 24 ? 3 : dbpp == 32 ? 4 : 0;
    switch (sbpp) {
      case 1:
      case 4:
      case 8:
        // Without a palette the stored index itself is the grey level. This is open to 1-bit and
        // 8-bit sources only, and the destination must have 8 bits.
        if (palette == nullptr) {
          if (dbpp != 8 || sbpp == 4) return kind;
          kind.decode = sbpp == 1 ? Decode::kBit : Decode::kByte;
          kind.store = sbpp == 1 ? Store::kBitScale : Store::kByte;
          kind.channels = 1;
        } else {
          if (paletteChannels == 0) return kind;
          kind.decode = sbpp == 1 ? Decode::kPal1 : sbpp == 4 ? Decode::kPal4 : Decode::kPal8;
          kind.store = Store::kByte;
          kind.channels = paletteChannels;
        }
        break;
      case 16: {
        if (dbpp != 24) return kind;
        // All three masks have to match for 5-6-5; any other 16-bit layout is read as 5-5-5.
        const bool is565 =
            src->red_mask == 0xF800 && src->green_mask == 0x07E0 && src->blue_mask == 0x001F;
        kind.decode = is565 ? Decode::k565 : Decode::k555;
        kind.store = is565 ? Store::k565 : Store::k555;
        kind.channels = 3;
        break;
      }
      case 24:
      case 32:
        // Also the case for the second of two passes, where the temporary bitmap has the same
        // depth as the destination.
        if (dbpp != sbpp) return kind;
        kind.decode = Decode::kBytes;
        kind.store = Store::kByte;
        kind.channels = sbpp / 8;
        break;
      default:
        return kind;
    }
    kind.valid = true;
    return kind;
  }
  if (dst->image_type != src->image_type || dbpp != sbpp) return kind;
  switch (src->image_type) {
    case TOVANIC_IT_UINT16: kind.channels = 1; break;
    case TOVANIC_IT_RGB16: kind.channels = 3; break;
    case TOVANIC_IT_RGBA16: kind.channels = 4; break;
    case TOVANIC_IT_FLOAT: kind.channels = 1; break;
    case TOVANIC_IT_RGBF: kind.channels = 3; break;
    case TOVANIC_IT_RGBAF: kind.channels = 4; break;
    default: return kind;
  }
  const bool isFloat = src->image_type == TOVANIC_IT_FLOAT ||
                       src->image_type == TOVANIC_IT_RGBF || src->image_type == TOVANIC_IT_RGBAF;
  // The depth has to agree with the type's layout, for example 3 * 32 = 96 bits for RGBF, because
  // DecodeRow steps through the row by channel count.
  if (sbpp != kind.channels * (isFloat ? 32 : 16)) return kind;
  kind.decode = isFloat ? Decode::kF32 : Decode::kU16;
  kind.store = isFloat ? Store::kFloat : Store::kU16;
  kind.valid = true;
  return kind;
}

// Samples of `count` pixels starting at pixel x0 of a row, `channels` floats per pixel.
void DecodeRow(const PassKind& kind, const uint8_t* row, unsigned x0, unsigned count,
               const RGBQUAD* palette, float* out) {
  const int c = kind.channels;
  // Channels come out in the blue, green, red, alpha order of the stored bytes. A single channel
  // takes blue alone, which is enough because scale chooses one channel with a palette only when
  // all its entries are grey.
  auto putEntry = [&](float* o, const RGBQUAD& e) {
    o[0] = e.rgbBlue;
    if (c >= 3) {
      o[1] = e.rgbGreen;
      o[2] = e.rgbRed;
    }
    if (c == 4) o[3] = e.rgbReserved;
  };
  switch (kind.decode) {
    case Decode::kBit:
      for (unsigned i = 0; i < count; ++i) {
        const unsigned x = x0 + i;
        // The leftmost pixel is the highest bit: pixel 10 is tested in byte 1 with mask 0x80 >> 2
        // = 0x20.
        out[i] = (row[x >> 3] & (0x80u >> (x & 7))) ? 1.0f : 0.0f;
      }
      break;
    case Decode::kPal1:
      for (unsigned i = 0; i < count; ++i) {
        const unsigned x = x0 + i;
        putEntry(out + static_cast<size_t>(i) * c, palette[(row[x >> 3] >> (7 - (x & 7))) & 1]);
      }
      break;
    case Decode::kPal4:
      for (unsigned i = 0; i < count; ++i) {
        const unsigned x = x0 + i;
        // Even pixels are in the high half of a byte and odd ones in the low half, so pixel 5 is
        // the low half of byte 2.
        const unsigned index = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        putEntry(out + static_cast<size_t>(i) * c, palette[index]);
      }
      break;
    case Decode::kPal8:
      for (unsigned i = 0; i < count; ++i)
        putEntry(out + static_cast<size_t>(i) * c, palette[row[x0 + i]]);
      break;
    case Decode::kByte:
      for (unsigned i = 0; i < count; ++i) out[i] = row[x0 + i];
      break;
    case Decode::k565:
    case Decode::k555:
      for (unsigned i = 0; i < count; ++i) {
        const uint8_t* p = row + 2u * (x0 + i);
        // Put together from single bytes, low byte first, so the result depends neither on
        // alignment nor on the machine's byte order.
        const unsigned v = p[0] | (p[1] << 8);
        float* o = out + 3u * i;
        o[0] = static_cast<float>(v & 31);
        if (kind.decode == Decode::k565) {
          o[1] = static_cast<float>((v >> 5) & 63);
          o[2] = static_cast<float>(v >> 11);
        } else {
          o[1] = static_cast<float>((v >> 5) & 31);
          o[2] = static_cast<float>((v >> 10) & 31);
        }
      }
      break;
    case Decode::kBytes: {
      const uint8_t* p = row + static_cast<size_t>(x0) * c;
      const size_t n = static_cast<size_t>(count) * c;
      for (size_t i = 0; i < n; ++i) out[i] = p[i];
      break;
    }
    case Decode::kU16: {
      const uint8_t* p = row + static_cast<size_t>(x0) * c * 2;
      const size_t n = static_cast<size_t>(count) * c;
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(p[2 * i] | (p[2 * i + 1] << 8));
      break;
    }
    case Decode::kF32:
      memcpy(out, row + static_cast<size_t>(x0) * c * 4, static_cast<size_t>(count) * c * 4);
      break;
  }
}

inline uint8_t ClampByte(double v) {  // trunc(v) clamped to 0..255
  // The negated test sends NaN, along with everything below 1, to 0. Callers add 0.5 beforehand,
  // which turns the truncation into rounding: 254.6 arrives as 255.1 and is stored as 255. Filters
  // with negative lobes can overshoot either end, hence both limits.
  if (!(v >= 1.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(static_cast<int>(v));
}

inline uint16_t ClampWord(double v) {  // trunc(v) clamped to 0..65535
  if (!(v >= 1.0)) return 0;
  if (v >= 65535.0) return 65535;
  return static_cast<uint16_t>(static_cast<int>(v));
}

// Stores `count` pixels of channel sums into a destination row.
void StoreRow(const PassKind& kind, const double* sums, unsigned count, uint8_t* row) {
  const size_t n = static_cast<size_t>(count) * kind.channels;
  switch (kind.store) {
    case Store::kBitScale:
      // Bits were decoded as 0 or 1, so a sum of 0.5 becomes 127.5 + 0.5 = 128.
      for (size_t i = 0; i < n; ++i) row[i] = ClampByte(sums[i] * 255.0 + 0.5);
      break;
    case Store::kByte:
      for (size_t i = 0; i < n; ++i) row[i] = ClampByte(sums[i] + 0.5);
      break;
    case Store::k565:
    case Store::k555: {
      // The stretch to 8 bits happens after filtering, so rounding takes place once: a 5-bit level
      // of 16 gives 16 * 255 / 31 = 131.6 and is stored as 132. Green has 6 bits in 5-6-5, so its
      // maximum there is 63.
      const double green = kind.store == Store::k565 ? 63.0 : 31.0;
      for (unsigned i = 0; i < count; ++i) {
        const double* s = sums + 3u * i;
        row[3 * i] = ClampByte(s[0] * 255.0 / 31.0 + 0.5);
        row[3 * i + 1] = ClampByte(s[1] * 255.0 / green + 0.5);
        row[3 * i + 2] = ClampByte(s[2] * 255.0 / 31.0 + 0.5);
      }
      break;
    }
    case Store::kU16:
      for (size_t i = 0; i < n; ++i) {
        const uint16_t v = ClampWord(sums[i] + 0.5);
        row[2 * i] = static_cast<uint8_t>(v);
        row[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    case Store::kFloat:
      for (size_t i = 0; i < n; ++i) {
        // Float samples are stored without clamping, so values outside the source's range can
        // appear.
        const float f = static_cast<float>(sums[i]);
        memcpy(row + 4 * i, &f, 4);
      }
      break;
  }
}

// Sums of one resampled line: for every destination pixel u, per channel, the weighted sum
// over its source indices, accumulated in double precision in index order.
template <int C>
void FilterLine(const float* in, const CWeightsTable& table, unsigned count, double* out) {
  for (unsigned u = 0; u < count; ++u) {
    double s[C];
    for (int c = 0; c < C; ++c) s[c] = 0.0;
    // Indices count from the start of the decoded span, not of the bitmap row, because the caller
    // has already applied its offset. An empty range leaves all channels at zero.
    const int first = table.First(u), last = table.Last(u);
    const double* w = table.Weights(u);
    const float* p = in + static_cast<size_t>(first) * C;
    for (int k = 0; k <= last - first; ++k, p += C) {
      const double wk = w[k];
      for (int c = 0; c < C; ++c) s[c] += wk * static_cast<double>(p[c]);
    }
    for (int c = 0; c < C; ++c) out[static_cast<size_t>(u) * C + c] = s[c];
  }
}

void FilterLineAny(int channels, const float* in, const CWeightsTable& table, unsigned count,
                   double* out) {
  switch (channels) {
    case 1: FilterLine<1>(in, table, count, out); break;
    case 3: FilterLine<3>(in, table, count, out); break;
    default: FilterLine<4>(in, table, count, out); break;
  }
}

uint8_t* StorageRow(TovanicBitmap* b, unsigned y) {
  return b->bits + static_cast<size_t>(y) * b->stride;
}

}  // namespace

// ---- Passes -----------------------------------------------------------------------------

void CResizeEngine::horizontalFilter(TovanicBitmap* source, unsigned height, unsigned srcWidth,
                                     unsigned srcOffsetX, unsigned srcOffsetY,
                                     const RGBQUAD* palette, TovanicBitmap* destination,
                                     unsigned dstWidth) {
  // Filters each row on its own. The offsets apply to the source only, and the destination is
  // filled from column and row 0.
  const PassKind kind = ChoosePass(source, palette, destination);
  if (!kind.valid || srcWidth == 0 || dstWidth == 0) return;
  CWeightsTable table(m_filter, dstWidth, srcWidth);
  if (!table.IsValid()) {
    m_failed = true;
    return;
  }
  const int c = kind.channels;
  // One row of samples and one of sums are enough for the whole pass, as each row is stored before
  // the next is decoded.
  float* in = static_cast<float*>(malloc(sizeof(float) * srcWidth * c));
  double* sums = static_cast<double*>(malloc(sizeof(double) * dstWidth * c));
  if (in != nullptr && sums != nullptr) {
    for (unsigned y = 0; y < height; ++y) {
      DecodeRow(kind, StorageRow(source, y + srcOffsetY), srcOffsetX, srcWidth, palette, in);
      FilterLineAny(c, in, table, dstWidth, sums);
      StoreRow(kind, sums, dstWidth, StorageRow(destination, y));
    }
  } else {
    m_failed = true;
  }
  free(in);
  free(sums);
}

void CResizeEngine::verticalFilter(TovanicBitmap* source, unsigned width, unsigned srcHeight,
                                   unsigned srcOffsetX, unsigned srcOffsetY,
                                   const RGBQUAD* palette, TovanicBitmap* destination,
                                   unsigned dstHeight) {
  // Works on whole rows at a time: every destination row is a weighted sum of source rows, so both
  // bitmaps are walked along their rows rather than down their columns.
  const PassKind kind = ChoosePass(source, palette, destination);
  if (!kind.valid || srcHeight == 0 || dstHeight == 0 || width == 0) return;
  CWeightsTable table(m_filter, dstHeight, srcHeight);
  if (!table.IsValid()) {
    m_failed = true;
    return;
  }
  const size_t lineSamples = static_cast<size_t>(width) * kind.channels;
  // Decoded source rows are kept in a ring of window-size slots: the rows of one entry span
  // at most the window, so they never share a slot.
  const unsigned slots = std::min(table.WindowSize(), srcHeight);
  float* ring = static_cast<float*>(malloc(sizeof(float) * lineSamples * slots));
  int* slotRow = static_cast<int*>(malloc(sizeof(int) * slots));
  double* acc = static_cast<double*>(malloc(sizeof(double) * lineSamples));
  if (ring != nullptr && slotRow != nullptr && acc != nullptr) {
    // Row indices start at 0, so -1 marks a slot that has not been filled yet.
    for (unsigned i = 0; i < slots; ++i) slotRow[i] = -1;
    for (unsigned u = 0; u < dstHeight; ++u) {
      for (size_t i = 0; i < lineSamples; ++i) acc[i] = 0.0;
      const int first = table.First(u), last = table.Last(u);
      const double* w = table.Weights(u);
      for (int k = first; k <= last; ++k) {
        const unsigned slot = static_cast<unsigned>(k) % slots;
        float* line = ring + lineSamples * slot;
        // Neighbouring entries share most of their rows, and a row is decoded only when its slot
        // holds another one. With three slots, rows 4 to 6 sit in slots 1, 2 and 0; moving on to
        // rows 5 to 7 decodes only row 7, which replaces row 4 in slot 1.
        if (slotRow[slot] != k) {
          DecodeRow(kind, StorageRow(source, srcOffsetY + static_cast<unsigned>(k)), srcOffsetX,
                    width, palette, line);
          slotRow[slot] = k;
        }
        const double wk = w[k - first];
        for (size_t i = 0; i < lineSamples; ++i) acc[i] += wk * static_cast<double>(line[i]);
      }
      StoreRow(kind, acc, width, StorageRow(destination, u));
    }
  } else {
    m_failed = true;
  }
  free(ring);
  free(slotRow);
  free(acc);
}

// ---- Destination depth and pass order ---------------------------------------------------

namespace {

enum GreyState { kColour, kMinIsBlack, kMinIsWhite, kOtherGrey };

bool IsGrey(const RGBQUAD& e) { return e.rgbBlue == e.rgbGreen && e.rgbGreen == e.rgbRed; }

// Tells scale whether indices can be filtered directly as grey levels, in rising or falling order,
// or whether the palette has to be looked up. A missing palette counts as a rising ramp.
GreyState PaletteState(TovanicBitmap* source) {
  const int bpp = Bpp(source);
  const RGBQUAD* pal = source->palette;
  if (pal == nullptr) return kMinIsBlack;
  if (bpp == 1) {
    if (!IsGrey(pal[0]) || !IsGrey(pal[1])) return kColour;
    if (pal[0].rgbRed == 0 && pal[1].rgbRed == 255) return kMinIsBlack;
    if (pal[0].rgbRed == 255 && pal[1].rgbRed == 0) return kMinIsWhite;
    return kOtherGrey;
  }
  if (bpp == 4 || bpp == 8) {
    // A ramp counts only when every entry follows it: a palette mixing ascending and
    // descending entries keeps its real grey levels.
    const unsigned n = 1u << bpp;
    // At 8 bits, rising means entry 10 has level 10, and falling means it has level 245. Both
    // flags start true and one deviating entry clears them; a single coloured entry settles the
    // matter as colour.
    bool ascending = true, descending = true;
    for (unsigned i = 0; i < n; ++i) {
      if (!IsGrey(pal[i])) return kColour;
      const unsigned v = pal[i].rgbRed;
      if (v != i) ascending = false;
      if (v != n - 1 - i) descending = false;
    }
    // The 4-bit pass reads entries only: a 4-bit grey ramp keeps its palette.
    if (bpp == 4) return kOtherGrey;
    return ascending ? kMinIsBlack : descending ? kMinIsWhite : kOtherGrey;
  }
  const int ct = TOVANIC_GetColorType(source);
  if (ct == TOVANIC_CT_PALETTE) return kColour;
  if (ct == TOVANIC_CT_MINISWHITE) return kMinIsWhite;
  return kMinIsBlack;
}

// Takes over type, alpha form and row order from the source, so storage row 0 lies at the same
// edge in both and the passes can copy row numbers across.
TovanicBitmap* CreateLike(TovanicBitmap* source, unsigned width, unsigned height, int bpp) {
  return TOVANIC_CreateBitmap(0, static_cast<TOVANIC_IMAGE_TYPE>(source->image_type),
                              source->alpha_type, source->top_down, static_cast<int>(width),
                              static_cast<int>(height), bpp, 0, 0, 0, 0);
}

}  // namespace

TovanicBitmap* CResizeEngine::scale(TovanicBitmap* source, unsigned dstWidth, unsigned dstHeight,
                                    unsigned srcLeft, unsigned srcTop, unsigned srcWidth,
                                    unsigned srcHeight) {
  if (source == nullptr || !source->has_pixels || source->bits == nullptr || dstWidth == 0 ||
      dstHeight == 0 || srcWidth == 0 || srcHeight == 0)
    return nullptr;
  const unsigned fullWidth = static_cast<unsigned>(source->header.biWidth);
  const unsigned fullHeight = static_cast<unsigned>(source->header.biHeight);
  // The subtractions are reached only once the offset is known not to exceed the size, so they
  // cannot wrap. With a full width of 100 and a left edge of 90, at most 10 columns are accepted.
  if (srcLeft > fullWidth || srcWidth > fullWidth - srcLeft || srcTop > fullHeight ||
      srcHeight > fullHeight - srcTop)
    return nullptr;
  if (dstWidth > INT32_MAX || dstHeight > INT32_MAX) return nullptr;

  const int bpp = Bpp(source);
  int dstBpp = bpp;
  const RGBQUAD* palette = nullptr;
  RGBQUAD* privatePalette = nullptr;
  bool invertedRamp = false;
  if (bpp <= 8) {
    const GreyState state = PaletteState(source);
    bool transparent = false;
    if (source->image_type == TOVANIC_IT_BITMAP && source->palette != nullptr) {
      // Only entries in use are tested for transparency, limited to what the depth can address; a
      // used count of 0 finds none.
      const unsigned used = std::min<unsigned>(source->header.biClrUsed, 1u << bpp);
      for (unsigned i = 0; i < used; ++i)
        if (source->palette[i].rgbReserved != 255) transparent = true;
    }
    // Transparency takes precedence over the grey and colour cases, because only a 32-bit
    // destination can carry the filtered alpha.
    if (transparent) {
      dstBpp = 32;
      const unsigned entries = 1u << bpp;
      // The copy always has as many entries as the depth can index. Those past the used count stay
      // zero, so a pixel pointing there decodes as transparent black.
      privatePalette = static_cast<RGBQUAD*>(calloc(entries, sizeof(RGBQUAD)));
      if (privatePalette == nullptr) return nullptr;
      const unsigned used = std::min<unsigned>(source->header.biClrUsed, entries);
      memcpy(privatePalette, source->palette, used * sizeof(RGBQUAD));
      palette = privatePalette;
    } else if (state == kColour) {
      dstBpp = 24;
      palette = source->palette;
    } else if (state == kOtherGrey) {
      // Irregular grey levels are looked up through the palette before filtering, since averaging
      // their indices would give unrelated shades.
      dstBpp = 8;
      palette = source->palette;
    } else {
      dstBpp = 8;
      // For a falling ramp the indices are filtered as they are, and the destination gets a
      // matching falling palette below: index 0 shows as 255 and index 255 as 0.
      invertedRamp = state == kMinIsWhite;
    }
  } else if (source->image_type == TOVANIC_IT_BITMAP && bpp == 16) {
    dstBpp = 24;
  }

  TovanicBitmap* destination = CreateLike(source, dstWidth, dstHeight, dstBpp);
  if (destination == nullptr) {
    free(privatePalette);
    return nullptr;
  }
  if (invertedRamp && destination->palette != nullptr) {
    for (unsigned i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(255 - i);
      destination->palette[i] = RGBQUAD{v, v, v, 255};
    }
  }

  // Cleared on every call so that a failure in an earlier one does not spoil this result.
  m_failed = false;
  const unsigned offsetX = srcLeft;
  const unsigned offsetY = srcTop == 0 ? 0 : fullHeight - srcHeight - srcTop;
  bool failed = false;
  // The order keeps the temporary bitmap small: when widening, the vertical pass comes first.
  // Going from 100 x 100 to 200 x 50 needs a 100 x 50 temporary instead of 200 x 100; when
  // narrowing, the horizontal pass comes first for the same reason.
  if (dstWidth > srcWidth) {
    if (dstHeight != srcHeight) {
      TovanicBitmap* temp = CreateLike(source, srcWidth, dstHeight, dstBpp);
      if (temp == nullptr) {
        failed = true;
      } else {
        verticalFilter(source, srcWidth, srcHeight, offsetX, offsetY, palette, temp, dstHeight);
        // The first pass has already applied the crop and the palette, so the second starts at 0,
        // 0 and takes the samples as they are.
        horizontalFilter(temp, dstHeight, srcWidth, 0, 0, nullptr, destination, dstWidth);
        TOVANIC_Unload(temp);
      }
    } else {
      horizontalFilter(source, dstHeight, srcWidth, offsetX, offsetY, palette, destination,
                       dstWidth);
    }
  } else if (dstWidth != srcWidth) {
    if (dstHeight != srcHeight) {
      TovanicBitmap* temp = CreateLike(source, dstWidth, srcHeight, dstBpp);
      if (temp == nullptr) {
        failed = true;
      } else {
        horizontalFilter(source, srcHeight, srcWidth, offsetX, offsetY, palette, temp, dstWidth);
        verticalFilter(temp, dstWidth, srcHeight, 0, 0, nullptr, destination, dstHeight);
        TOVANIC_Unload(temp);
      }
    } else {
      horizontalFilter(source, srcHeight, srcWidth, offsetX, offsetY, palette, destination,
                       dstWidth);
    }
  } else {
    // With equal widths the vertical pass does everything, including the crop and the change of
    // depth, even if the heights are equal too.
    verticalFilter(source, srcWidth, srcHeight, offsetX, offsetY, palette, destination,
                   dstHeight);
  }
  free(privatePalette);
  // A destination that may be partly filled is not handed out. On success the new bitmap belongs
  // to the caller.
  if (failed || m_failed) {
    TOVANIC_Unload(destination);
    return nullptr;
  }
  return destination;
}

// ---- Nearest neighbour ------------------------------------------------------------------

namespace {

// Index maps: one source index per destination index; false when memory is short.
bool BuildMap(unsigned srcSize, unsigned dstSize, bool rounded, int** out) {
  // Asks for at least one element, because malloc(0) may return null and would then look like a
  // lack of memory.
  int* map = static_cast<int*>(malloc(sizeof(int) * (dstSize == 0 ? 1 : dstSize)));
  if (map == nullptr) return false;
  const float scale = static_cast<float>(srcSize) / static_cast<float>(dstSize);
  for (unsigned i = 0; i < dstSize; ++i) {
    const float product = static_cast<float>(i) * scale;
    // Enlarging 4 to 8 gives a scale of 0.5: index 1 maps to 0.5, which is source 0 when truncated
    // and source 1 when rounded. Rounding can also run past the end, as index 7 gives 3.5 + 0.5 =
    // 4, which the limit below brings back to 3.
    double v = rounded ? static_cast<double>(product) + 0.5 : static_cast<double>(product);
    if (!(v >= 0.0)) v = 0.0;
    if (v > static_cast<double>(srcSize) - 1.0) v = static_cast<double>(srcSize) - 1.0;
    int index = static_cast<int>(v);
    if (index > static_cast<int>(srcSize) - 1) index = static_cast<int>(srcSize) - 1;
    map[i] = index;
  }
  *out = map;
  return true;
}

enum class NearestKind { kBit, kNibble, kBytes };

int ResizeNearest(NearestKind kind, unsigned bytesPerPixel, const uint8_t* srcBits,
                  unsigned srcWidth, unsigned srcHeight, unsigned srcStride, uint8_t* dstBits,
                  unsigned dstWidth, unsigned dstHeight, unsigned dstStride) {
  // An empty source counts as success and leaves the destination unwritten; 3 is returned when a
  // map cannot be allocated.
  if (srcWidth == 0 || srcHeight == 0) return 0;
  int* rows = nullptr;
  int* cols = nullptr;
  // Only 1-bit images use the rounded map, so their sample positions can differ from those of
  // other depths at the same sizes.
  const bool rounded = kind == NearestKind::kBit;
  if (!BuildMap(srcHeight, dstHeight, rounded, &rows)) return 3;
  if (!BuildMap(srcWidth, dstWidth, rounded, &cols)) {
    free(rows);
    return 3;
  }
  for (unsigned y = 0; y < dstHeight; ++y) {
    uint8_t* dst = dstBits + static_cast<size_t>(y) * dstStride;
    // When enlarging, successive rows often come from the same source row, so the finished one
    // above is copied. This covers the full stride, padding included, so the destination must hold
    // dstHeight whole strides.
    if (y > 0 && rows[y] == rows[y - 1]) {
      memcpy(dst, dst - dstStride, dstStride);
      continue;
    }
    const uint8_t* src = srcBits + static_cast<size_t>(rows[y]) * srcStride;
    switch (kind) {
      case NearestKind::kBit:
        // The row starts as all ones and only zero bits are cleared, so the unused bits and
        // padding at its end stay set.
        memset(dst, 0xFF, dstStride);
        for (unsigned x = 0; x < dstWidth; ++x) {
          const unsigned sx = static_cast<unsigned>(cols[x]);
          if (!(src[sx >> 3] & (0x80u >> (sx & 7))))
            dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] & ~(0x80u >> (x & 7)));
        }
        break;
      case NearestKind::kNibble:
        // Each pixel replaces just its own half of the byte; with an odd width the unused last
        // half keeps the value 0xF.
        memset(dst, 0xFF, dstStride);
        for (unsigned x = 0; x < dstWidth; ++x) {
          const unsigned sx = static_cast<unsigned>(cols[x]);
          const unsigned v = (sx & 1) ? (src[sx >> 1] & 0x0F) : (src[sx >> 1] >> 4);
          uint8_t& d = dst[x >> 1];
          d = (x & 1) ? static_cast<uint8_t>((d & 0xF0) | v)
                      : static_cast<uint8_t>((d & 0x0F) | (v << 4));
        }
        break;
      case NearestKind::kBytes:
        if (bytesPerPixel == 1) {
          for (unsigned x = 0; x < dstWidth; ++x) dst[x] = src[cols[x]];
        } else if (bytesPerPixel == 3) {
          for (unsigned x = 0; x < dstWidth; ++x) {
            const uint8_t* s = src + 3u * static_cast<unsigned>(cols[x]);
            dst[3 * x] = s[0];
            dst[3 * x + 1] = s[1];
            dst[3 * x + 2] = s[2];
          }
        } else {
          for (unsigned x = 0; x < dstWidth; ++x)
            memcpy(dst + static_cast<size_t>(x) * bytesPerPixel,
                   src + static_cast<size_t>(cols[x]) * bytesPerPixel, bytesPerPixel);
        }
        break;
    }
  }
  free(rows);
  free(cols);
  return 0;
}

}  // namespace

// The bytes-per-pixel argument is passed as 0 because it is read only for whole-byte pixels.
int ResizeNearest1Bpp(const uint8_t* srcBits, unsigned srcWidth, unsigned srcHeight,
                      unsigned srcStride, uint8_t* dstBits, unsigned dstWidth,
                      unsigned dstHeight, unsigned dstStride) {
  return ResizeNearest(NearestKind::kBit, 0, srcBits, srcWidth, srcHeight, srcStride, dstBits,
                       dstWidth, dstHeight, dstStride);
}

int ResizeNearest4Bpp(const uint8_t* srcBits, unsigned srcWidth, unsigned srcHeight,
                      unsigned srcStride, uint8_t* dstBits, unsigned dstWidth,
                      unsigned dstHeight, unsigned dstStride) {
  return ResizeNearest(NearestKind::kNibble, 0, srcBits, srcWidth, srcHeight, srcStride,
                       dstBits, dstWidth, dstHeight, dstStride);
}

int ResizeNearestBytes(unsigned bytesPerPixel, const uint8_t* srcBits, unsigned srcWidth,
                       unsigned srcHeight, unsigned srcStride, uint8_t* dstBits,
                       unsigned dstWidth, unsigned dstHeight, unsigned dstStride) {
  // A pixel size of 0 is reported as success without anything being written.
  if (bytesPerPixel == 0) return 0;
  return ResizeNearest(NearestKind::kBytes, bytesPerPixel, srcBits, srcWidth, srcHeight,
                       srcStride, dstBits, dstWidth, dstHeight, dstStride);
}

}  // namespace tovanic

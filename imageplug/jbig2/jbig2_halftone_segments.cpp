// Pattern dictionary and halftone region segments.
#include <cstdlib>
#include <new>

#include "imageplug/jbig2/jbig2_decoder.h"
#include "imageplug/jbig2/jbig2_generic_region.h"
#include "imageplug/jbig2/jbig2_mmr_decoder.h"

namespace tn::jbig2 {

namespace {

// How many times over a halftone grid may draw its region, plus a fixed allowance for
// small regions.
constexpr uint64_t kMaxHalftoneCoverage = 64;
constexpr uint64_t kHalftoneAllowance = uint64_t{1} << 24;

struct GrayValues {
  uint32_t* values = nullptr;
  ~GrayValues() { std::free(values); }
};

// Pixel position of grid cell (mg, ng): 64-bit, no sum can wrap.
inline void CellPosition(int32_t hgx, int32_t hgy, uint16_t hrx, uint16_t hry, int64_t mg, int64_t ng, int64_t* x,
                         int64_t* y) {
  *x = (static_cast<int64_t>(hgx) + mg * hry + ng * hrx) >> 8;
  *y = (static_cast<int64_t>(hgy) + mg * hrx - ng * hry) >> 8;
}

}  // namespace

void JBIG2Decoder::ReadPatternDictSeg() {
  JBIG2Segment* segment = currentSegment_;
  const uint8_t flags = ReadU8();
  const int mmr = flags & 1;
  const uint8_t hdTemplate = static_cast<uint8_t>((flags >> 1) & 3);
  const uint8_t width = ReadU8();
  const uint8_t height = ReadU8();
  const uint32_t grayMax = ReadU32();
  const uint64_t count = uint64_t{grayMax} + 1;
  // The collective bitmap's width bounds the number of patterns before anything is made
  // (a pattern width of 0 counts as 1, so that the count stays bounded too).
  if (count * (width == 0 ? 1u : width) > kMaxBitmapSide) {
    SetError(kStatusTooLarge);
    return;
  }
  const int32_t collectiveWidth = static_cast<int32_t>(count * width);
  JBIG2BitmapHold collective(new (std::nothrow) JBIG2Bitmap(collectiveWidth, height, true));
  if (collective.get() == nullptr || collective->GetStat() != 0) {
    SetError(collective.get() == nullptr ? kStatusNoMemory : collective->GetStat());
    return;
  }
  status_ = 0;
  if (mmr) {
    if (collective->HasStorage()) {
      JBIG2MMRDecoder decoder(collectiveWidth, height, GetDataPointer(), SegmentBytesLeft());
      decoder.Decode(collective->GetStride(), collective->GetScan0());
    }
  } else {
    ResetGenericArithDecoderStats(hdTemplate);
    if (status_ != 0) return;
    StartArithmetic();
    ATPixels at{};
    at.x[0] = static_cast<int8_t>(-static_cast<int32_t>(width)), at.y[0] = 0;
    at.x[1] = -3, at.y[1] = -1;
    at.x[2] = 2, at.y[2] = -2;
    at.x[3] = -2, at.y[3] = -2;
    int32_t regionStatus = 0;
    JBIG2GenericRegion procedure(genericStats_, collective.get(), arithmeticDecoder_, at, 0, hdTemplate);
    collective.Reset(procedure.DecodeRegion(&regionStatus));
    if (regionStatus != 0) {
      SetError(regionStatus);
      return;
    }
  }
  auto* dict = new JBIG2PatternDict(static_cast<int32_t>(count), width, height);
  for (uint32_t i = 0; i < dict->GetCount(); ++i) {
    JBIG2Bitmap* pattern = dict->GetPattern(i);
    if (pattern->GetStat() != 0) {
      SetError(pattern->GetStat());
      dict->Dispose();
      delete dict;
      return;
    }
    pattern->Compose(*collective.get(), -static_cast<int32_t>(i * width), 0, kComposeReplace);
  }
  if (segment->GetResult() != nullptr) {
    auto* old = static_cast<JBIG2PatternDict*>(segment->GetResult());
    old->Dispose();
    delete old;
  }
  segment->SetResult(dict);
}

void JBIG2Decoder::ReadHalfToneRegionSeg(int immediate) {
  JBIG2Segment* segment = currentSegment_;
  Jbig2GenericRegionInfo info;
  ReadGenericRegionSegInfo(info);
  const int mmr = info.regionFlags & 1;
  const uint8_t hTemplate = static_cast<uint8_t>((info.regionFlags >> 1) & 3);
  const int enableSkip = (info.regionFlags >> 3) & 1;
  const int combinationOperator = (info.regionFlags >> 4) & 7;
  const int defaultPixel = (info.regionFlags >> 7) & 1;
  const uint32_t gridWidth = ReadU32();
  const uint32_t gridHeight = ReadU32();
  const int32_t gridX = static_cast<int32_t>(ReadU32());
  const int32_t gridY = static_cast<int32_t>(ReadU32());
  // The grid vector is unsigned (T.88 7.4.5.1.3): a spacing of 128 pixels or more is
  // 0x8000 or more, not a negative step.
  const uint16_t vectorX = ReadU16();
  const uint16_t vectorY = ReadU16();

  // Exactly one referred segment, a pattern dictionary with patterns.
  const JBIG2PatternDict* patterns = nullptr;
  if (segment->GetReferredCount() == 1 && segment->GetReferredSegments() != nullptr) {
    JBIG2Segment* target = GetSegmentFromID(static_cast<uint32_t>(segment->GetReferredSegments()[0]), 1);
    if (target != nullptr && target->GetType() == kSegmentPatternDictionary && target->GetResult() != nullptr)
      patterns = static_cast<const JBIG2PatternDict*>(target->GetResult());
  }
  if (patterns == nullptr || patterns->GetCount() == 0) {
    SetError(kStatusInvalid);
    return;
  }

  JBIG2BitmapHold region(new (std::nothrow) JBIG2Bitmap(info.width, info.height, false));
  if (region.get() == nullptr || region->GetStat() != 0) {
    SetError(region.get() == nullptr ? kStatusNoMemory : region->GetStat());
    return;
  }
  status_ = 0;
  region->SetBgColor(static_cast<uint8_t>(defaultPixel));
  region->FillBackground();

  const uint32_t patternCount = patterns->GetCount();
  int bitsPerPixel = 0;
  while ((uint64_t{1} << bitsPerPixel) < patternCount) ++bitsPerPixel;
  const int64_t patternWidth = patterns->GetPattern(0)->GetWidth();
  const int64_t patternHeight = patterns->GetPattern(0)->GetHeight();

  if (!mmr) {
    ResetGenericArithDecoderStats(hTemplate);
    if (status_ != 0) return;
    StartArithmetic();
  }

  // The grid's size is bounded before the arrays it sizes are made.
  if (gridWidth > kMaxBitmapSide || gridHeight > kMaxBitmapSide) {
    SetError(kStatusTooLarge);
    return;
  }
  const size_t cells = static_cast<size_t>(gridWidth) * gridHeight;
  // Patterns tile their region: a grid that would draw over it more than 64 times (a few
  // bytes can ask for millions of cells of large patterns a pixel apart) is refused.
  const uint64_t area = static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height);
  const uint64_t patternArea = static_cast<uint64_t>(patternWidth) * static_cast<uint64_t>(patternHeight);
  if (uint64_t{cells} * (patternArea < area ? patternArea : area) > kMaxHalftoneCoverage * area + kHalftoneAllowance) {
    SetError(kStatusInvalid);
    return;
  }

  // Cells whose pattern lies wholly outside the region.
  JBIG2BitmapHold skip;
  if (enableSkip) {
    skip.Reset(new (std::nothrow) JBIG2Bitmap(static_cast<int32_t>(gridWidth), static_cast<int32_t>(gridHeight), true));
    if (skip.get() == nullptr || skip->GetStat() != 0) {
      SetError(skip.get() == nullptr ? kStatusNoMemory : skip->GetStat());
      return;
    }
    for (int64_t mg = 0; mg < gridHeight; ++mg)
      for (int64_t ng = 0; ng < gridWidth; ++ng) {
        int64_t x, y;
        CellPosition(gridX, gridY, vectorX, vectorY, mg, ng, &x, &y);
        if (x + patternWidth <= 0 || x >= info.width || y + patternHeight <= 0 || y >= info.height)
          skip->SetPixel(static_cast<int32_t>(ng), static_cast<int32_t>(mg), 1);
      }
  }

  // Gray-scale values: Gray-coded bit planes, the most significant first.
  GrayValues gray;
  if (cells > 0) {
    gray.values = static_cast<uint32_t*>(std::calloc(cells, sizeof(uint32_t)));
    if (gray.values == nullptr) {
      SetError(kStatusNoMemory);
      return;
    }
  }
  if (cells > 0 && bitsPerPixel > 0) {
    const JBIG2Bitmap planeSize(static_cast<int32_t>(gridWidth), static_cast<int32_t>(gridHeight), true);
    if (planeSize.GetStat() != 0) {
      SetError(planeSize.GetStat());
      return;
    }
    ATPixels at{};
    at.x[0] = hTemplate <= 1 ? 3 : 2, at.y[0] = -1;
    at.x[1] = -3, at.y[1] = -1;
    at.x[2] = 2, at.y[2] = -2;
    at.x[3] = -2, at.y[3] = -2;
    for (int plane = bitsPerPixel - 1; plane >= 0; --plane) {
      JBIG2BitmapHold bits;
      if (mmr) {
        bits.Reset(new (std::nothrow) JBIG2Bitmap(static_cast<int32_t>(gridWidth), static_cast<int32_t>(gridHeight), true));
        if (bits.get() == nullptr || bits->GetStat() != 0) {
          SetError(bits.get() == nullptr ? kStatusNoMemory : bits->GetStat());
          return;
        }
        JBIG2MMRDecoder decoder(static_cast<int32_t>(gridWidth), static_cast<int32_t>(gridHeight), GetDataPointer(),
                                SegmentBytesLeft());
        decoder.DecodeEofb(bits->GetStride(), bits->GetScan0());
        // Each plane starts on the byte after the previous one (and its end-of-block code).
        const int32_t consumed = decoder.GetConsumedBytes();
        const int32_t left = SegmentBytesLeft();
        position_ += static_cast<uint64_t>(consumed < left ? consumed : left);
      } else {
        int32_t regionStatus = 0;
        JBIG2GenericRegion procedure(genericStats_, &planeSize, arithmeticDecoder_, at, 0, hTemplate);
        // Cells whose pattern lies outside the region are not coded in the planes (T.88
        // USESKIP): they read 0 and take no decision.
        if (enableSkip) procedure.SetSkip(skip.get());
        bits.Reset(procedure.DecodeRegion(&regionStatus));
        if (regionStatus != 0) {
          SetError(regionStatus);
          return;
        }
      }
      uint8_t* const* rows = bits->GetRows();
      for (uint32_t mg = 0; mg < gridHeight; ++mg) {
        const uint8_t* row = rows[mg];
        uint32_t* value = gray.values + static_cast<size_t>(mg) * gridWidth;
        for (uint32_t ng = 0; ng < gridWidth; ++ng) {
          const uint32_t bit = (row[ng >> 3] >> (7 - (ng & 7))) & 1u;
          value[ng] = (value[ng] << 1) | ((value[ng] & 1u) ^ bit);
        }
      }
    }
  }

  // Rendering.
  for (int64_t mg = 0; mg < gridHeight; ++mg)
    for (int64_t ng = 0; ng < gridWidth; ++ng) {
      if (enableSkip && skip->GetPixel(static_cast<int32_t>(ng), static_cast<int32_t>(mg))) continue;
      int64_t x, y;
      CellPosition(gridX, gridY, vectorX, vectorY, mg, ng, &x, &y);
      // A pattern placed beyond 32-bit coordinates lies wholly outside the region.
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
      uint32_t value = gray.values[static_cast<size_t>(mg) * gridWidth + static_cast<size_t>(ng)];
      if (value >= patternCount) value = patternCount - 1;
      region->Compose(*patterns->GetPattern(value), static_cast<int32_t>(x), static_cast<int32_t>(y),
                      combinationOperator);
    }

  if (immediate) {
    AddPageResult(*region.get(), segment->GetPageAssociation() - 1, info.x, info.y, info.combinationOperator);
  } else {
    if (segment->GetResult() != nullptr) static_cast<JBIG2Bitmap*>(segment->GetResult())->Dispose();
    segment->SetResult(region.Release());
  }
}

}  // namespace tn::jbig2

// Generic region and generic refinement region segments: the region segment information,
// the decoding of the region and its composition onto the page or its keeping as the
// segment's result.
#include <new>

#include "imageplug/jbig2/jbig2_decoder.h"
#include "imageplug/jbig2/jbig2_generic_region.h"
#include "imageplug/jbig2/jbig2_mmr_decoder.h"
#include "imageplug/jbig2/jbig2_refinement_region.h"

namespace tn::jbig2 {

namespace {

// T.88 types of the intermediate regions a refinement may refine.
bool IsIntermediateRegionType(uint8_t flags) {
  switch (flags & 0x3F) {
    case 4:
    case 20:
    case 36:
    case 40:
      return true;
    default:
      return false;
  }
}

}  // namespace

void JBIG2Decoder::ReadGenericRegionSegInfo(Jbig2GenericRegionInfo& info) {
  info.width = static_cast<int32_t>(ReadU32());
  info.height = static_cast<int32_t>(ReadU32());
  info.x = static_cast<int32_t>(ReadU32());
  info.y = static_cast<int32_t>(ReadU32());
  info.combinationOperator = ReadU8() & 7;
  info.regionFlags = ReadU8();
}

void JBIG2Decoder::ReadGenericRegionSeg(int immediate) {
  JBIG2Segment* segment = currentSegment_;
  Jbig2GenericRegionInfo info;
  ReadGenericRegionSegInfo(info);
  // A region of unknown data length has as many rows as its row count says, when that is
  // fewer than its height.
  const int64_t codedRows = segment->GetCodedRows();
  if (codedRows >= 0 && codedRows < static_cast<uint32_t>(info.height)) info.height = static_cast<int32_t>(codedRows);
  const int mmr = info.regionFlags & 1;
  const uint8_t gbTemplate = (info.regionFlags >> 1) & 3;
  const int tpgdon = (info.regionFlags >> 3) & 1;
  const int extTemplate = (info.regionFlags >> 4) & 1;
  // The extended template (twelve AT pixels) is not decoded: reading it as template 0
  // would give a wrong page with no error.
  if (!mmr && gbTemplate == 0 && extTemplate) {
    SetError(kStatusUnsupported);
    return;
  }
  ATPixels at{};
  if (!mmr) {
    const int pairs = gbTemplate != 0 ? 1 : 4;
    for (int i = 0; i < pairs; ++i) {
      at.x[i] = static_cast<int8_t>(ReadU8());
      at.y[i] = static_cast<int8_t>(ReadU8());
    }
  }
  auto* region = new (std::nothrow) JBIG2Bitmap(info.width, info.height, true);
  if (region == nullptr) {
    SetError(kStatusNoMemory);
    return;
  }
  if (region->GetStat() != 0) {
    SetError(region->GetStat());
    region->Dispose();
    return;
  }
  status_ = 0;
  if (mmr) {
    if (region->HasStorage()) {
      JBIG2MMRDecoder decoder(info.width, info.height, GetDataPointer(), SegmentBytesLeft());
      decoder.Decode(region->GetStride(), region->GetScan0());
    }
  } else {
    ResetGenericArithDecoderStats(gbTemplate);
    if (status_ != 0) {
      region->Dispose();
      return;
    }
    StartArithmetic();
    JBIG2GenericRegion procedure(genericStats_, region, arithmeticDecoder_, at, tpgdon, gbTemplate);
    JBIG2Bitmap* decoded = procedure.DecodeRegion(&status_);
    region->Dispose();
    region = decoded;
    if (status_ != 0) {
      if (region != nullptr) region->Dispose();
      return;
    }
  }
  if (immediate) {
    AddPageResult(*region, segment->GetPageAssociation() - 1, info.x, info.y, info.combinationOperator);
    region->Dispose();
  } else {
    segment->SetResult(region);
  }
}

void JBIG2Decoder::ReadRefinementRegionSeg(int immediate) {
  JBIG2Segment* segment = currentSegment_;
  Jbig2GenericRegionInfo info;
  ReadGenericRegionSegInfo(info);
  const uint8_t grTemplate = info.regionFlags & 1;
  const int tpgron = (info.regionFlags >> 1) & 1;
  ATPixels at{};
  if (grTemplate == 0) {
    at.x[0] = static_cast<int8_t>(ReadU8());
    at.y[0] = static_cast<int8_t>(ReadU8());
    at.x[1] = static_cast<int8_t>(ReadU8());
    at.y[1] = static_cast<int8_t>(ReadU8());
  }

  // The reference: the last intermediate region referred to, or the page area under the
  // region.
  const JBIG2Bitmap* reference = nullptr;
  JBIG2Bitmap* pageArea = nullptr;
  if (segment->GetReferredCount() > 0) {
    for (int32_t i = 0; i < segment->GetReferredCount(); ++i) {
      JBIG2Segment* target = GetSegmentFromID(static_cast<uint32_t>(segment->GetReferredSegments()[i]), 1);
      if (target != nullptr && IsIntermediateRegionType(target->GetFlags()) && target->GetResult() != nullptr)
        reference = static_cast<const JBIG2Bitmap*>(target->GetResult());
    }
    if (reference == nullptr) {
      SetError(kStatusInvalid);
      return;
    }
  } else {
    const int32_t pageIndex = segment->GetPageAssociation() - 1;
    if (GetPage(pageIndex) == nullptr || pages_[pageIndex].bitmap == nullptr) {
      SetError(kStatusInvalid);
      return;
    }
    JBIG2Page* page = &pages_[pageIndex];
    if (!GrowStripedPage(*page, info.y, info.height)) return;
    pageArea = new (std::nothrow) JBIG2Bitmap(info.width, info.height, true);
    if (pageArea == nullptr) {
      SetError(kStatusNoMemory);
      return;
    }
    if (pageArea->GetStat() != 0) {
      SetError(pageArea->GetStat());
      pageArea->Dispose();
      return;
    }
    // Rows the page does not have cannot be refined.
    const int64_t top = info.y;
    if (info.height > 0 && (top < 0 || top + info.height > page->bitmap->GetHeight())) {
      pageArea->Dispose();
      throw JBIG2Error(kScanlineError);
    }
    if (pageArea->HasStorage()) pageArea->Compose(*page->bitmap, -info.x, -info.y, kComposeReplace);
    reference = pageArea;
  }

  auto* region = new (std::nothrow) JBIG2Bitmap(info.width, info.height, false);
  if (region == nullptr || region->GetStat() != 0) {
    SetError(region == nullptr ? kStatusNoMemory : region->GetStat());
    if (region != nullptr) region->Dispose();
    if (pageArea != nullptr) pageArea->Dispose();
    return;
  }
  status_ = 0;
  ResetRefinementArithDecoderStats(grTemplate);
  if (status_ == 0) {
    StartArithmetic();
    JBIG2GenericRefinementRegion procedure(at, refinementStats_, region, reference, arithmeticDecoder_, tpgron,
                                           grTemplate, 0, 0);
    const int32_t exhausted = procedure.DecodeRegion();
    if (immediate) {
      AddPageResult(*region, segment->GetPageAssociation() - 1, info.x, info.y, info.combinationOperator);
      region->Dispose();
    } else {
      segment->SetResult(region);
    }
    region = nullptr;
    // Data that ran out long before the region did: what was decoded stays, the stream
    // goes no further.
    if (exhausted != 0) SetError(kStatusInvalid);
  }
  if (region != nullptr) region->Dispose();
  if (pageArea != nullptr) pageArea->Dispose();
}

}  // namespace tn::jbig2

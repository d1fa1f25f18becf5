// Walking a JBIG2 byte stream: the file header, segment headers in the sequential and
// random-access organisations, the dispatch of segment data to the segment readers, the
// page information, end-of-page and end-of-file segments, and page selection.
#include <cstring>
#include <new>

#include "imageplug/jbig2/jbig2_decoder.h"

namespace tn::jbig2 {

namespace {

// Every header has at least a number, a flags byte, a referred-to count byte, a one-byte
// page association and a data length.
constexpr uint64_t kMinHeaderBytes = 11;
// A page needs at least a page information segment: a header and 19 data bytes.
constexpr uint64_t kMinPageBytes = kMinHeaderBytes + 19;

constexpr uint8_t kTypeEndOfFile = 51;

}  // namespace

void JBIG2Decoder::ReadHeader() {
  if (status_ != 0) return;
  if (dataSize_ < 8 || std::memcmp(data_, kFileId, 8) != 0) {
    SetError(kStatusBadHeader);
    return;
  }
  // The table the constructor made (no page yet) is replaced once the count is known.
  FreePages();
  position_ = 8;
  const uint8_t flags = ReadU8();
  sequential_ = flags & 1;
  pageCount_ = 0;
  if ((flags & 2) == 0) {
    const int32_t count = static_cast<int32_t>(ReadU32());
    if (count > 0) pageCount_ = count;
  }
  firstSegmentPosition_ = position_;
  // A count the data cannot hold is not trusted: the pages are counted instead.
  if (static_cast<uint64_t>(pageCount_) > BytesLeft() / kMinPageBytes) pageCount_ = 0;
  if (pageCount_ == 0) {
    const int32_t found = GetPageCountFromSegments();
    if (status_ != 0) return;
    if (found == 0) {
      SetError(kStatusInvalid);
      return;
    }
    pageCount_ = found;
    Rewind();
  }
  CheckEndOfPageSegments();
  if (status_ != 0) return;
  pages_ = new (std::nothrow) JBIG2Page[static_cast<size_t>(pageCount_)];
  if (pages_ == nullptr) {
    pageCount_ = 0;
    SetError(kStatusNoMemory);
  }
}

int32_t JBIG2Decoder::GetPageCountFromSegments() {
  int32_t found = 0;
  while (moreSegments_ == 1 && endOfFile_ == 0 && status_ == 0) {
    if (BytesLeft() < kMinHeaderBytes) {
      moreSegments_ = 0;
      break;
    }
    const uint8_t flags = ReadNextSegment(0, -1);
    if (status_ == 0 && ClassifySegmentType(flags).kind == kSegmentPageInformation) ++found;
  }
  return found;
}

void JBIG2Decoder::CheckEndOfPageSegments() {
  if (status_ != 0) return;
  delete[] endOfPageMap_;
  endOfPageMap_ = new (std::nothrow) uint32_t[static_cast<size_t>(pageCount_)]();
  if (endOfPageMap_ == nullptr) {
    SetError(kStatusNoMemory);
    return;
  }
  Rewind();
  int32_t i = 0;
  while (endOfFile_ == 0 && status_ == 0 && i < pageCount_) {
    if (BytesLeft() < kMinHeaderBytes) {
      moreSegments_ = 0;
      break;
    }
    const uint8_t flags = ReadNextSegment(0, -1);
    if (status_ == 0 && ClassifySegmentType(flags).kind == kSegmentEndOfPage) {
      endOfPageMap_[i] = static_cast<uint32_t>(lastPageAssociation_);
      ++i;
      if (i != lastPageAssociation_) remapEndOfPage_ = 1;
    }
    if (moreSegments_ == 0) break;
  }
}

void JBIG2Decoder::Rewind() {
  position_ = firstSegmentPosition_;
  endOfFile_ = 0;
  nextSegment_ = 0;
  headerPhase_ = 1;
  moreSegments_ = 1;
  headerIndex_ = 0;
}

void JBIG2Decoder::CompletePage(int page) {
  if (status_ != 0 || pages_ == nullptr || page < 1 || page > pageCount_) return;
  pages_[page - 1].complete = 1;
}

void JBIG2Decoder::Decode(int page) {
  if (dataSize_ == 0) {
    SetError(kStatusNoData);
    return;
  }
  while (moreSegments_ == 1 && endOfFile_ == 0 && status_ == 0) {
    if (headerPhase_) {
      if (BytesLeft() < kMinHeaderBytes) {
        moreSegments_ = 0;
        endOfFile_ = 1;
        break;
      }
      ReadNextSegment(1, page);
    } else {
      // A segment whose data is cut off (an unknown length whose end was not found always
      // is) ends the pass; no later pass can get further, so the stream counts as ended.
      const JBIG2Segment* segment = GetSegment(nextSegment_);
      if (segment == nullptr || segment->GetSize() < 0 || static_cast<uint64_t>(segment->GetSize()) > BytesLeft()) {
        moreSegments_ = 0;
        endOfFile_ = 1;
        break;
      }
      ReadNextSegment(1, page);
      if (!sequential_ && nextSegment_ >= GetSegmentCount()) moreSegments_ = 0;
    }
  }
}

uint8_t JBIG2Decoder::ReadNextSegment(int create, int page) {
  if (status_ != 0) return 0;
  if (headerPhase_ || !create) return ReadSegmentHeader(create);
  return ProcessSegmentData(page);
}

uint8_t JBIG2Decoder::ReadSegmentHeader(int create) {
  if (create) {
    // After a rewind, headers already parsed are stepped over and their records reused.
    if (sequential_ && nextSegment_ < GetSegmentCount()) {
      const JBIG2Segment* segment = segments_[static_cast<size_t>(nextSegment_)];
      position_ = static_cast<uint64_t>(segment->GetDataOffset());
      headerPhase_ = 0;
      return segment->GetFlags();
    }
    if (!sequential_ && headerIndex_ < GetSegmentCount()) {
      const JBIG2Segment* segment = segments_[static_cast<size_t>(headerIndex_++)];
      position_ = static_cast<uint64_t>(segment->GetDataOffset());
      if ((segment->GetFlags() & 0x3F) == kTypeEndOfFile) headerPhase_ = 0;
      return segment->GetFlags();
    }
  }

  const uint32_t number = ReadU32();
  const uint8_t flags = ReadU8();
  uint32_t referredCount;
  uint64_t retentionBytes = 0;
  if ((PeekU8() >> 5) != 7) {
    referredCount = ReadU8() >> 5;
  } else {
    referredCount = ReadU32() & 0x1FFFFFFFu;
    retentionBytes = (static_cast<uint64_t>(referredCount) + 1 + 7) / 8;
    // A long list must lie inside the data; its numbers are read one by one.
    const uint64_t numberBytes = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    if (retentionBytes + numberBytes * referredCount > BytesLeft()) {
      SetError(kStatusInvalid);
      return 0;
    }
    position_ += retentionBytes;
  }
  int32_t* referred = nullptr;
  if (create && referredCount > 0) {
    referred = new (std::nothrow) int32_t[referredCount];
    if (referred == nullptr) {
      SetError(kStatusNoMemory);
      return 0;
    }
  }
  for (uint32_t i = 0; i < referredCount; ++i) {
    uint32_t value;
    if (number <= 256)
      value = ReadU8();
    else if (number <= 65536)
      value = ReadU16();
    else
      value = ReadU32();
    if (referred != nullptr) referred[i] = static_cast<int32_t>(value);
  }
  const uint32_t association = (flags & 0x40) ? ReadU32() : ReadU8();
  lastPageAssociation_ = static_cast<int32_t>(association);
  const uint32_t length = ReadU32();
  const uint8_t type = flags & 0x3F;
  // A region written before its size was known ends where its data say (sequential
  // organisation: the data follow the header). Without such an end it keeps the unknown
  // length.
  UnknownLengthEnd found;
  const bool endFound = sequential_ && FindUnknownLengthEnd(flags, length, data_ + position_, BytesLeft(), &found);

  if (create) {
    auto* segment = new (std::nothrow) JBIG2Segment(static_cast<int32_t>(number), flags, static_cast<int32_t>(referredCount));
    if (segment == nullptr) {
      delete[] referred;
      SetError(kStatusNoMemory);
      return 0;
    }
    segment->SetReferredSegments(referred);
    segment->SetDataLength(length);
    if (endFound) segment->SetFoundEnd(found);
    segment->SetDataOffset(static_cast<int32_t>(position_));
    segment->SetPageAssociation(static_cast<int32_t>(association));
    try {
      segments_.push_back(segment);
    } catch (const std::bad_alloc&) {
      delete segment;
      SetError(kStatusNoMemory);
      return 0;
    }
    if (sequential_) {
      headerPhase_ = 0;
    } else {
      headerIndex_ = GetSegmentCount();
      if (type == kTypeEndOfFile) headerPhase_ = 0;
    }
    return flags;
  }

  // Header scans: they end at the end-of-file header, and at a segment of unknown length
  // whose end is not found (its data cannot be stepped over).
  if (type == kTypeEndOfFile) {
    moreSegments_ = 0;
  } else if (sequential_) {
    if (length == kUnknownDataLength && !endFound) {
      moreSegments_ = 0;
    } else {
      const uint64_t step = endFound ? found.length : length;
      position_ = step < BytesLeft() ? position_ + step : dataSize_;
    }
  }
  return flags;
}

uint8_t JBIG2Decoder::ProcessSegmentData(int page) {
  JBIG2Segment* segment = GetSegment(nextSegment_);
  if (segment == nullptr) {
    moreSegments_ = 0;
    endOfFile_ = 1;
    return 0;
  }
  const uint64_t start = position_;
  const int64_t length = segment->GetSize();
  const uint64_t end = length < 0 || static_cast<uint64_t>(length) > BytesLeft() ? dataSize_ : start + static_cast<uint64_t>(length);
  if (!segment->IsProcessed()) {
    int32_t association = segment->GetPageAssociation();
    const int32_t kind = segment->GetType();
    if (kind == kSegmentEndOfPage && remapEndOfPage_ && endOfPageMap_ != nullptr) {
      for (int32_t i = 0; i < pageCount_; ++i)
        if (endOfPageMap_[i] == static_cast<uint32_t>(association)) {
          association = i + 1;
          break;
        }
    }
    // Segments of other pages are left for the pass that asks for their page.
    if (page == -1 || association == 0 || association == page) {
      currentSegment_ = segment;
      segmentEnd_ = end;
      switch (kind) {
        case kSegmentSymbolDictionary: ReadSymboleDictSeg(); break;
        case kSegmentPatternDictionary: ReadPatternDictSeg(); break;
        case kSegmentTables: SetError(kStatusUnsupported); break;
        case kSegmentTextRegion: ReadTextRegionSeg(segment->IsImmediate()); break;
        case kSegmentHalftoneRegion: ReadHalfToneRegionSeg(segment->IsImmediate()); break;
        case kSegmentGenericRegion: ReadGenericRegionSeg(segment->IsImmediate()); break;
        case kSegmentRefinementRegion: ReadRefinementRegionSeg(segment->IsImmediate()); break;
        case kSegmentPageInformation: ReadPageInformation(); break;
        case kSegmentEndOfPage:
          CompletePage(association);
          moreSegments_ = 0;
          break;
        case kSegmentEndOfFile:
          moreSegments_ = 0;
          endOfFile_ = 1;
          break;
        case kSegmentEndOfStripe:
        case kSegmentProfiles:
        case kSegmentExtension:
          break;
        default:
          SetError(kStatusInvalid);
          break;
      }
      currentSegment_ = nullptr;
      segment->SetProcessed();
    }
  }
  position_ = end;
  ++nextSegment_;
  if (sequential_) headerPhase_ = 1;
  return segment->GetFlags();
}

void JBIG2Decoder::ReadPageInformation() {
  const int32_t association = currentSegment_->GetPageAssociation();
  if (pages_ == nullptr || association < 1 || association > pageCount_) return;
  JBIG2Page& page = pages_[association - 1];
  if (page.complete) return;
  const uint32_t width = ReadU32();
  const uint32_t height = ReadU32();
  const uint32_t xResolution = ReadU32();
  const uint32_t yResolution = ReadU32();
  const uint8_t flags = ReadU8();
  const uint16_t striping = ReadU16();
  const int32_t striped = striping >> 15;
  const int32_t maxStripe = striped ? striping & 0x7FFF : 0;
  // A page whose height is given has that height, whatever its stripes. While the height
  // is unknown (0xFFFFFFFF, kept as -1) the page starts as high as a stripe may be and
  // grows with the regions of its stripes.
  const int32_t signedHeight = static_cast<int32_t>(height);
  const int32_t rows = height == kUnknownPageHeight ? maxStripe : signedHeight;
  auto* bitmap = new (std::nothrow) JBIG2Bitmap(static_cast<int32_t>(width), rows, false);
  if (bitmap == nullptr) {
    SetError(kStatusNoMemory);
    return;
  }
  status_ = bitmap->GetStat();
  if (status_ != 0) {
    bitmap->Dispose();
    return;
  }
  bitmap->SetBgColor((flags >> 2) & 1);
  bitmap->FillBackground();
  if (page.bitmap != nullptr) page.bitmap->Dispose();
  page.bitmap = bitmap;
  page.width = static_cast<int32_t>(width);
  page.height = signedHeight;
  page.xResolution = xResolution;
  page.yResolution = yResolution;
  page.pageFlags = flags;
  page.striped = striped;
}

int JBIG2Decoder::SelectPage(int index) {
  if (index < 0 || index >= pageCount_ || pages_ == nullptr) return 2;
  if (!pages_[index].complete) {
    // Only the page right after the last one completed continues the forward walk.
    if (!(pageSelected_ && index == lastSelectedPage_ + 1)) Rewind();
    do {
      if (endOfFile_ == 1) return 1;
      moreSegments_ = 1;
      Decode(index + 1);
      if (status_ != 0) return 1;
    } while (!pages_[index].complete);
    lastSelectedPage_ = index;
    pageSelected_ = true;
  }
  if (pages_[index].bitmap == nullptr) return 1;
  currentPage_ = index;
  return 0;
}

void JBIG2Decoder::AddPageResult(JBIG2Bitmap region, int pageIndex, int x, int y, uint8_t op) {
  if (pages_ == nullptr || pageIndex < 0 || pageIndex >= pageCount_) return;
  JBIG2Page& page = pages_[pageIndex];
  if (page.bitmap == nullptr || !GrowStripedPage(page, y, region.GetHeight())) return;
  page.bitmap->Compose(region, x, y, op);
}

bool JBIG2Decoder::GrowStripedPage(JBIG2Page& page, int32_t y, int32_t height) {
  // Only a striped page of unknown height grows; any other page clips its regions.
  if (!page.striped || page.height != -1 || page.bitmap == nullptr) return true;
  const int64_t bottom = static_cast<int64_t>(y) + height;
  if (bottom <= page.bitmap->GetHeight()) return true;
  if (bottom > static_cast<int64_t>(kMaxBitmapSide)) {
    SetError(kStatusTooLarge);
    return false;
  }
  const int32_t grown = page.bitmap->SetNewHeight(static_cast<int32_t>(bottom));
  if (grown != 0) {
    SetError(grown);
    return false;
  }
  return true;
}

}  // namespace tn::jbig2

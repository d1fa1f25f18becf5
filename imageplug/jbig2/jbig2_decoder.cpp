// The decoder object: life, data copy, context tables, segment look-up and the decoding of
// an embedded stream.
#include "imageplug/jbig2/jbig2_decoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tn::jbig2 {

namespace {

// Context table size of a generic or refinement template.
int32_t TemplateContextSize(uint8_t templateNumber) {
  switch (templateNumber) {
    case 0: return 1 << 16;
    case 1: return 1 << 13;
    default: return 1 << 10;
  }
}

// Longest symbol code whose IAID table the decoder makes (2^25 entries).
constexpr int kMaxSymbolCodeLength = 24;

}  // namespace

JBIG2Decoder::JBIG2Decoder(int mode) : embedded_(mode != kFileMode) {
  arithmeticDecoder_ = new JBIG2Arithmetic();
  genericStats_ = new ArithmeticDecoderStats(0);
  refinementStats_ = new ArithmeticDecoderStats(0);
  for (auto*& table : intStats_) {
    table = new ArithmeticDecoderStats(512);
    table->Reset();
  }
  iaidStats_ = new ArithmeticDecoderStats(0);
  Restart();
}

void JBIG2Decoder::Restart() {
  for (JBIG2Segment* segment : segments_) delete segment;
  segments_.clear();
  FreePages();
  std::free(data_);
  data_ = nullptr;
  dataSize_ = 0;
  position_ = 0;
  firstSegmentPosition_ = 0;
  pageCount_ = embedded_ ? 1 : 0;
  sequential_ = embedded_ ? 1 : 0;
  remapEndOfPage_ = 0;
  currentPage_ = -1;
  lastSelectedPage_ = 0;
  nextSegment_ = 0;
  lastPageAssociation_ = 0;
  headerPhase_ = 1;
  moreSegments_ = 1;
  endOfFile_ = 0;
  headerIndex_ = 0;
  pageSelected_ = false;
  currentSegment_ = nullptr;
  segmentEnd_ = 0;
  keptContextBytes_ = 0;
  imageDecoded_ = false;
  {
    const std::lock_guard<std::mutex> lock(globalsLock_);
    decodedAsGlobals_ = false;
  }
  status_ = 0;
  pages_ = new (std::nothrow) JBIG2Page[1];
  if (pages_ == nullptr) status_ = kStatusNoMemory;
  for (const auto* table : intStats_)
    if (!table->IsValid()) SetError(kStatusNoMemory);
}

JBIG2Decoder::~JBIG2Decoder() {
  for (JBIG2Segment* segment : segments_) delete segment;
  FreePages();
  std::free(data_);
  delete arithmeticDecoder_;
  delete genericStats_;
  delete refinementStats_;
  for (auto* table : intStats_) delete table;
  delete iaidStats_;
}

void JBIG2Decoder::FreePages() {
  if (pages_ != nullptr)
    for (int32_t i = 0; i < pageCount_; ++i)
      if (pages_[i].bitmap != nullptr) pages_[i].bitmap->Dispose();
  delete[] pages_;
  pages_ = nullptr;
  delete[] endOfPageMap_;
  endOfPageMap_ = nullptr;
}

void JBIG2Decoder::SetData(const uint8_t* bytes, uint64_t size) {
  // New data are a new stream: what an earlier one left (segments, pages, status) goes.
  Restart();
  if (bytes == nullptr) size = 0;
  // Positions inside the data are 32-bit in the segment records and the MQ decoder.
  if (size > static_cast<uint64_t>(INT32_MAX)) {
    SetError(kStatusNoMemory);
    return;
  }
  uint8_t* copy = nullptr;
  if (size > 0) {
    copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (copy == nullptr) {
      SetError(kStatusNoMemory);
      return;
    }
    std::memcpy(copy, bytes, static_cast<size_t>(size));
  }
  std::free(data_);
  data_ = copy;
  dataSize_ = size;
}

uint8_t JBIG2Decoder::ReadU8() {
  if (BytesLeft() < 1) return 0;
  return data_[position_++];
}

uint16_t JBIG2Decoder::ReadU16() {
  if (BytesLeft() < 2) return 0;
  const uint8_t* p = data_ + position_;
  position_ += 2;
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t JBIG2Decoder::ReadU32() {
  if (BytesLeft() < 4) return 0;
  const uint8_t* p = data_ + position_;
  position_ += 4;
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

int32_t JBIG2Decoder::SegmentBytesLeft() const {
  const uint64_t end = segmentEnd_ < dataSize_ ? segmentEnd_ : dataSize_;
  return position_ < end ? static_cast<int32_t>(end - position_) : 0;
}

void JBIG2Decoder::StartArithmetic() {
  arithmeticDecoder_->Init(data_ != nullptr ? data_ + position_ : nullptr, SegmentBytesLeft());
}

void JBIG2Decoder::ResetGenericArithDecoderStats(uint8_t gbTemplate) {
  genericStats_->Reset(TemplateContextSize(gbTemplate));
  if (!genericStats_->IsValid()) SetError(kStatusNoMemory);
}

void JBIG2Decoder::ResetRefinementArithDecoderStats(uint8_t grTemplate) {
  refinementStats_->Reset(TemplateContextSize(grTemplate));
  if (!refinementStats_->IsValid()) SetError(kStatusNoMemory);
}

bool JBIG2Decoder::ResetIntArithDecoderStats(int symbolCodeLength) {
  for (auto* table : intStats_) table->Reset();
  if (symbolCodeLength < 0 || symbolCodeLength > kMaxSymbolCodeLength) {
    SetError(kStatusInvalid);
    return false;
  }
  iaidStats_->Reset(int32_t{1} << (symbolCodeLength + 1));
  if (!iaidStats_->IsValid()) {
    SetError(kStatusNoMemory);
    return false;
  }
  return true;
}

JBIG2Segment* JBIG2Decoder::GetSegmentFromID(uint32_t number, int searchGlobal) {
  for (JBIG2Segment* segment : segments_)
    if (static_cast<uint32_t>(segment->GetNumber()) == number) return segment;
  if (searchGlobal && globalDecoder_ != nullptr && globalDecoder_ != this)
    return globalDecoder_->GetSegmentFromID(number, 0);
  return nullptr;
}

JBIG2SymboleDict** JBIG2Decoder::GetRefferedSymboleDict(int& count) {
  count = 0;
  const JBIG2Segment* segment = currentSegment_ != nullptr ? currentSegment_ : GetSegment(nextSegment_);
  if (segment == nullptr || segment->GetReferredCount() <= 0 || segment->GetReferredSegments() == nullptr)
    return nullptr;
  const int32_t referred = segment->GetReferredCount();
  JBIG2SymboleDict** found = new (std::nothrow) JBIG2SymboleDict*[static_cast<size_t>(referred)];
  if (found == nullptr) {
    SetError(kStatusNoMemory);
    return nullptr;
  }
  for (int32_t i = 0; i < referred; ++i) {
    JBIG2Segment* target = GetSegmentFromID(static_cast<uint32_t>(segment->GetReferredSegments()[i]), 1);
    if (target != nullptr && target->GetType() == kSegmentSymbolDictionary && target->GetResult() != nullptr)
      found[count++] = static_cast<JBIG2SymboleDict*>(target->GetResult());
  }
  if (count == 0) {
    delete[] found;
    return nullptr;
  }
  return found;
}

int32_t JBIG2Decoder::DecodeAsGlobals() {
  const std::lock_guard<std::mutex> lock(globalsLock_);
  if (!decodedAsGlobals_) {
    decodedAsGlobals_ = true;
    try {
      Decode(1);
    } catch (const std::bad_alloc&) {
      SetError(kStatusNoMemory);
    } catch (...) {
      // A region of the global stream addressed rows outside its bitmap.
      SetError(kStatusInvalid);
    }
  }
  return status_;
}

void JBIG2Decoder::DecodeImage() {
  // A stream is decoded once: a repeated call changes nothing and answers as the first.
  if (imageDecoded_) return;
  imageDecoded_ = true;
  if (status_ != 0) return;
  if (globalDecoder_ != nullptr && globalDecoder_ != this) {
    // The global segments' failure is the page's; a failure of its own stays.
    SetError(globalDecoder_->DecodeAsGlobals());
    if (status_ != 0) return;
  }
  Decode(1);
  if (status_ != 0 || pageCount_ < 1 || pages_ == nullptr) return;
  if (!pages_[0].complete) {
    // A last segment of unknown length whose data hold no end sequence takes the rest of
    // the stream.
    JBIG2Segment* segment = GetSegment(nextSegment_);
    if (segment != nullptr && headerPhase_ == 0 && segment->GetSize() == -1) {
      const uint64_t left = BytesLeft();
      if (left != 0) {
        segment->SetSize(static_cast<int32_t>(left));
        ReadNextSegment(1, -1);
        // A failed decode hands out no page.
        if (status_ != 0) return;
      }
    }
    pages_[0].complete = 1;
  }
  // A stream that never gave page 1 its page information, or gave it a page without
  // pixels (a height or width of 0), ends without a picture: that is no success, and the
  // host must not go on to read page bits that do not exist.
  if (pages_[0].bitmap == nullptr || !pages_[0].bitmap->HasStorage()) {
    SetError(kStatusNoData);
    return;
  }
  currentPage_ = 0;
}

}  // namespace tn::jbig2

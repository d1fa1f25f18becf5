// Records of the JBIG2 decoder: exported symbols of a symbol dictionary, the patterns of
// a pattern dictionary, and one parsed segment header with what the segment produced.
#pragma once

#include <cstdint>

#include "imageplug/jbig2/jbig2_bitmap.h"

namespace tn::jbig2 {

class ArithmeticDecoderStats;

// Decoder kinds of the segment types.
enum SegmentKind : int32_t {
  kSegmentUnknown = -1,
  kSegmentSymbolDictionary = 1,
  kSegmentPatternDictionary = 2,
  kSegmentTables = 3,
  kSegmentTextRegion = 4,
  kSegmentHalftoneRegion = 5,
  kSegmentGenericRegion = 6,
  kSegmentRefinementRegion = 7,
  kSegmentPageInformation = 8,
  kSegmentEndOfStripe = 9,
  kSegmentEndOfPage = 10,
  kSegmentEndOfFile = 11,
  kSegmentProfiles = 12,
  kSegmentExtension = 13,
};

struct SegmentClass {
  int32_t kind;
  uint8_t immediate;
  uint8_t lossy;
};
// Kind and flags of the segment type in the low six bits of a header's flags byte.
SegmentClass ClassifySegmentType(uint8_t flags);

// Segment header data-length field of a segment written before its size was known.
inline constexpr uint32_t kUnknownDataLength = 0xFFFFFFFFu;
// Page information height of a page written before its height was known (a striped page).
inline constexpr uint32_t kUnknownPageHeight = 0xFFFFFFFFu;

// Whether a segment header with these flags is an immediate generic region (type 38, or 39
// when lossless): the only kind whose data length T.88 lets a header leave unknown.
inline bool IsImmediateGenericRegion(uint8_t flags) {
  const uint8_t type = flags & 0x3F;
  return type == 38 || type == 39;
}

// Where an immediate generic region of unknown data length ends: its data (region
// information, flags and AT pixels, coded rows) ends with 0x00 0x00 (MMR) or 0xFF 0xAC
// (arithmetic coding), then a 4-byte count of the rows it coded.
struct UnknownLengthEnd {
  uint64_t length = 0;  // data bytes, the end sequence and the row count included
  uint32_t rows = 0;    // the row count
};
// For a segment header with these flags and data-length field: when the field says unknown
// and the segment is an immediate generic region (the only type that may), looks for that
// end in the size bytes after the header. False for any other header, and when the data
// hold no such end.
bool FindUnknownLengthEnd(uint8_t flags, uint32_t lengthField, const uint8_t* data, uint64_t size,
                          UnknownLengthEnd* end);

class JBIG2SymboleDict {
 public:
  // count slots, all empty; status becomes 3 when the slots cannot be allocated.
  JBIG2SymboleDict(int32_t count, int32_t* status);
  virtual ~JBIG2SymboleDict();
  JBIG2SymboleDict(const JBIG2SymboleDict&) = delete;
  JBIG2SymboleDict& operator=(const JBIG2SymboleDict&) = delete;

  int32_t GetItemCount() const { return count_; }
  // The symbol in a slot (no holder added), null for an empty slot or a bad index.
  JBIG2Bitmap* GetItem(int32_t index) const;
  // Stores bitmap, taking over the caller's hold; a bad index does nothing.
  void SetItem(JBIG2Bitmap* bitmap, int32_t index);
  // Widens the dictionary to count slots, the new ones empty (a smaller count does
  // nothing); false when the slots cannot be allocated (the dictionary is then unchanged).
  bool Grow(int32_t count);

  // The bitmap coding contexts as they stood at the end of the dictionary's decoding, kept
  // when its flags ask for them to be retained: a later dictionary may start from them.
  // Takes over both tables (refinement may be null: the dictionary coded no refinement);
  // the templates are those the tables are numbered for.
  void KeepContexts(ArithmeticDecoderStats* generic, uint8_t genericTemplate, ArithmeticDecoderStats* refinement,
                    uint8_t refinementTemplate);
  const ArithmeticDecoderStats* GetKeptGenericContexts() const { return keptGeneric_; }
  const ArithmeticDecoderStats* GetKeptRefinementContexts() const { return keptRefinement_; }
  uint8_t GetKeptGenericTemplate() const { return keptGenericTemplate_; }
  uint8_t GetKeptRefinementTemplate() const { return keptRefinementTemplate_; }
  // Contexts the dictionary was to retain but which the decoder's bound on kept contexts
  // left out.
  void SetContextsDropped() { contextsDropped_ = true; }
  bool ContextsDropped() const { return contextsDropped_; }

 private:
  int32_t count_ = 0;
  JBIG2Bitmap** items_ = nullptr;
  ArithmeticDecoderStats* keptGeneric_ = nullptr;
  ArithmeticDecoderStats* keptRefinement_ = nullptr;
  uint8_t keptGenericTemplate_ = 0;
  uint8_t keptRefinementTemplate_ = 0;
  bool contextsDropped_ = false;
};

class JBIG2PatternDict {
 public:
  // count patterns of patternWidth x patternHeight, each with its own uncleared storage.
  JBIG2PatternDict(int32_t count, uint8_t patternWidth, uint8_t patternHeight);
  virtual ~JBIG2PatternDict();
  JBIG2PatternDict(const JBIG2PatternDict&) = delete;
  JBIG2PatternDict& operator=(const JBIG2PatternDict&) = delete;

  // Releases every pattern and the pattern array.
  void Dispose();
  uint32_t GetCount() const { return count_; }
  JBIG2Bitmap* GetPattern(uint32_t index) const {
    return patterns_ != nullptr && index < count_ ? patterns_[index] : nullptr;
  }
  uint8_t GetPatternWidth() const { return patternWidth_; }
  uint8_t GetPatternHeight() const { return patternHeight_; }

 private:
  uint32_t count_ = 0;
  JBIG2Bitmap** patterns_ = nullptr;
  uint8_t patternWidth_ = 0;
  uint8_t patternHeight_ = 0;
};

class JBIG2Segment {
 public:
  JBIG2Segment(int32_t number, uint8_t flags, int32_t referredCount);
  virtual ~JBIG2Segment();
  JBIG2Segment(const JBIG2Segment&) = delete;
  JBIG2Segment& operator=(const JBIG2Segment&) = delete;

  int64_t GetSize() const { return dataLength_; }
  void SetSize(int32_t n) {
    if (n != 0) dataLength_ = n;
  }
  // The header's length field: 0xFFFFFFFF (unknown) is kept as -1, any other value as is.
  void SetDataLength(uint32_t field) { dataLength_ = field == kUnknownDataLength ? -1 : static_cast<int64_t>(field); }
  // A region of unknown data length whose end was found: the length up to that end and
  // the rows its data say it coded.
  void SetFoundEnd(const UnknownLengthEnd& end) {
    dataLength_ = static_cast<int64_t>(end.length);
    codedRows_ = static_cast<int64_t>(end.rows);
  }
  // The row count of such a region; -1 for any other segment.
  int64_t GetCodedRows() const { return codedRows_; }
  int32_t GetType() const { return kind_; }
  uint8_t GetFlags() const { return flags_; }
  bool IsImmediate() const { return immediate_ != 0; }
  bool IsLossy() const { return lossy_ != 0; }
  int32_t GetStatus() const { return status_; }
  int32_t GetNumber() const { return number_; }

  bool IsProcessed() const { return processed_ != 0; }
  void SetProcessed() { processed_ = 1; }
  int32_t GetDataOffset() const { return dataOffset_; }
  void SetDataOffset(int32_t offset) { dataOffset_ = offset; }
  int32_t GetPageAssociation() const { return pageAssociation_; }
  void SetPageAssociation(int32_t page) { pageAssociation_ = page; }
  int32_t GetReferredCount() const { return referredCount_; }
  // Referred-to segment numbers: null until SetReferredSegments.
  const int32_t* GetReferredSegments() const { return referredSegments_; }
  // Takes a new[] array of GetReferredCount() numbers.
  void SetReferredSegments(int32_t* numbers);

  // What the segment produced, owned by the segment: a JBIG2SymboleDict (kind 1), a
  // JBIG2PatternDict (kind 2) or a JBIG2Bitmap (kinds 4 to 7).
  void* GetResult() const { return result_; }
  void SetResult(void* result) { result_ = result; }

 private:
  int64_t dataLength_ = 0;
  int64_t codedRows_ = -1;
  uint8_t flags_;
  uint8_t immediate_ = 0;
  uint8_t lossy_ = 0;
  int32_t status_ = 0;
  uint8_t processed_ = 0;
  int32_t kind_ = kSegmentUnknown;
  int32_t number_;
  int32_t dataOffset_ = 0;
  int32_t pageAssociation_ = 0;
  int32_t referredCount_;
  int32_t* referredSegments_ = nullptr;
  void* result_ = nullptr;
};

}  // namespace tn::jbig2

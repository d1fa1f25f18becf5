/*
 * Classifies segments by type number, finds where a generic region of undeclared length ends, and
 * holds what decoded segments leave behind. A segment works out its kind once, on construction,
 * and its destructor relies on that kind to release the untyped result. Both dictionaries hold
 * arrays of bitmap pointers and release the bitmaps through Dispose. Their arrays are allocated
 * without throwing, and the count is set only once the array exists, so a failed allocation leaves
 * an empty dictionary.
 */
#include "imageplug/jbig2/jbig2_records.h"

#include <new>

#include "imageplug/jbig2/jbig2_arithmetic.h"

namespace tn::jbig2 {

// The low six bits hold the type; the top two are other header flags and are masked off. The two
// numbers after the kind say whether the region is immediate and whether it may be lossy: flags
// 0x46 give type 6, an immediate lossy text region, while type 7 is its lossless form.
SegmentClass ClassifySegmentType(uint8_t flags) {
  switch (flags & 0x3F) {
    case 0: return {kSegmentSymbolDictionary, 0, 0};
    case 4: return {kSegmentTextRegion, 0, 1};
    case 6: return {kSegmentTextRegion, 1, 1};
    case 7: return {kSegmentTextRegion, 1, 0};
    case 16: return {kSegmentPatternDictionary, 0, 0};
    case 20: return {kSegmentHalftoneRegion, 0, 1};
    case 22: return {kSegmentHalftoneRegion, 1, 1};
    case 23: return {kSegmentHalftoneRegion, 1, 0};
    case 36: return {kSegmentGenericRegion, 0, 1};
    case 38: return {kSegmentGenericRegion, 1, 1};
    case 39: return {kSegmentGenericRegion, 1, 0};
    case 40: return {kSegmentRefinementRegion, 0, 1};
    case 42: return {kSegmentRefinementRegion, 1, 1};
    case 43: return {kSegmentRefinementRegion, 1, 0};
    case 48: return {kSegmentPageInformation, 0, 0};
    case 49: return {kSegmentEndOfPage, 0, 0};
    case 50: return {kSegmentEndOfStripe, 0, 0};
    case 51: return {kSegmentEndOfFile, 0, 0};
    case 52: return {kSegmentProfiles, 0, 0};
    case 53: return {kSegmentTables, 0, 0};
    case 62: return {kSegmentExtension, 0, 0};
    default: return {kSegmentUnknown, 0, 0};
  }
}

// Expects data to start at the segment's data part. Writes end only when it returns true; a known
// length, another segment type or data without an end marker gives false.
bool FindUnknownLengthEnd(uint8_t flags, uint32_t lengthField, const uint8_t* data, uint64_t size,
                          UnknownLengthEnd* end) {
  if (lengthField != kUnknownDataLength || !IsImmediateGenericRegion(flags)) return false;
  // Region information (17 bytes) and the region flags.
  constexpr uint64_t kFlagsAt = 17;
  if (data == nullptr || size <= kFlagsAt) return false;
  const uint8_t regionFlags = data[kFlagsAt];
  const bool mmr = (regionFlags & 1) != 0;
  uint64_t at = kFlagsAt + 1;
  if (!mmr) {
    // AT pixels: four pairs for template 0 (twelve with the extended template), else one.
    const int gbTemplate = (regionFlags >> 1) & 3;
    // The search has to start after these bytes, as pixel offsets could happen to look like the
    // end marker. Template 0 starts it at 18 + 8 = 26, or 42 when extended, and the other
    // templates at 20.
    at += gbTemplate != 0 ? 2 : (regionFlags & 0x10) ? 24 : 8;
  }
  const uint8_t first = mmr ? 0x00 : 0xFF;
  const uint8_t second = mmr ? 0x00 : 0xAC;
  // Neither sequence occurs inside coded data of its kind (the arithmetic coder stuffs a
  // bit after every 0xFF; MMR codes never hold sixteen 0 bits in a row), so the first one
  // ends the data.
  for (; at + 6 <= size; ++at) {
    if (data[at] != first || data[at + 1] != second) continue;
    // A four-byte big-endian row count follows the two marker bytes, and the loop bound keeps it
    // inside the data. With the marker at offset 100, the count is in bytes 102 to 105 and the
    // length is 106.
    const uint8_t* count = data + at + 2;
    end->length = at + 6;
    end->rows = (static_cast<uint32_t>(count[0]) << 24) | (static_cast<uint32_t>(count[1]) << 16) |
                (static_cast<uint32_t>(count[2]) << 8) | count[3];
    return true;
  }
  return false;
}

// Slots start out null. Status is written only on failure, so the caller must set it beforehand; a
// count of zero or less is no failure.
JBIG2SymboleDict::JBIG2SymboleDict(int32_t count, int32_t* status) {
  if (count <= 0) return;
  items_ = new (std::nothrow) JBIG2Bitmap*[static_cast<size_t>(count)]();
  if (items_ == nullptr) {
    if (status != nullptr) *status = kBitmapNoMemory;
    return;
  }
  count_ = count;
}

JBIG2SymboleDict::~JBIG2SymboleDict() {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i] != nullptr) items_[i]->Dispose();
  delete[] items_;
  items_ = nullptr;
  count_ = 0;
  delete keptGeneric_;
  delete keptRefinement_;
}

// Takes ownership of both context sets and deletes the pair held before, so the pointers passed
// must not be the ones already kept.
void JBIG2SymboleDict::KeepContexts(ArithmeticDecoderStats* generic, uint8_t genericTemplate,
                                    ArithmeticDecoderStats* refinement, uint8_t refinementTemplate) {
  delete keptGeneric_;
  delete keptRefinement_;
  keptGeneric_ = generic;
  keptRefinement_ = refinement;
  keptGenericTemplate_ = genericTemplate;
  keptRefinementTemplate_ = refinementTemplate;
}

// Null stands both for an index out of range and for a slot not filled yet.
JBIG2Bitmap* JBIG2SymboleDict::GetItem(int32_t index) const {
  return index >= 0 && index < count_ ? items_[index] : nullptr;
}

// A stored bitmap gets its Dispose call from the destructor. An index out of range is ignored, and
// the bitmap then stays with the caller.
void JBIG2SymboleDict::SetItem(JBIG2Bitmap* bitmap, int32_t index) {
  if (index >= 0 && index < count_) items_[index] = bitmap;
}

// Never shrinks. Growing from 3 to 5 moves the three pointers and leaves slots 3 and 4 null; the
// bitmaps themselves are not touched. On failure the old array stays in use.
bool JBIG2SymboleDict::Grow(int32_t count) {
  if (count <= count_) return true;
  auto* grown = new (std::nothrow) JBIG2Bitmap*[static_cast<size_t>(count)]();
  if (grown == nullptr) return false;
  for (int32_t i = 0; i < count_; ++i) grown[i] = items_[i];
  delete[] items_;
  items_ = grown;
  count_ = count;
  return true;
}

JBIG2PatternDict::JBIG2PatternDict(int32_t count, uint8_t patternWidth, uint8_t patternHeight)
    : patternWidth_(patternWidth), patternHeight_(patternHeight) {
  if (count <= 0) return;
  patterns_ = new (std::nothrow) JBIG2Bitmap*[static_cast<size_t>(count)]();
  if (patterns_ == nullptr) return;
  count_ = static_cast<uint32_t>(count);
  for (uint32_t i = 0; i < count_; ++i) patterns_[i] = new JBIG2Bitmap(patternWidth, patternHeight, false);
}

// Releases no patterns: Dispose must be called before the delete, as the segment destructor does.
JBIG2PatternDict::~JBIG2PatternDict() = default;

void JBIG2PatternDict::Dispose() {
  for (uint32_t i = 0; i < count_; ++i)
    if (patterns_[i] != nullptr) patterns_[i]->Dispose();
  delete[] patterns_;
  // Resetting pointer and count makes a second call harmless.
  patterns_ = nullptr;
  count_ = 0;
}

JBIG2Segment::JBIG2Segment(int32_t number, uint8_t flags, int32_t referredCount)
    : flags_(flags), number_(number), referredCount_(referredCount) {
  const SegmentClass c = ClassifySegmentType(flags);
  kind_ = c.kind;
  immediate_ = c.immediate;
  lossy_ = c.lossy;
}

// Takes over an array that must come from new[], since it is released with delete[].
void JBIG2Segment::SetReferredSegments(int32_t* numbers) {
  delete[] referredSegments_;
  referredSegments_ = numbers;
}

JBIG2Segment::~JBIG2Segment() {
  if (result_ != nullptr) {
    // The result must be of the type that belongs to the segment's kind, because the casts here
    // are unchecked. The four region kinds all leave a bitmap; for kinds outside this list nothing
    // is released.
    switch (kind_) {
      case kSegmentSymbolDictionary:
        delete static_cast<JBIG2SymboleDict*>(result_);
        break;
      case kSegmentPatternDictionary: {
        auto* dict = static_cast<JBIG2PatternDict*>(result_);
        dict->Dispose();
        delete dict;
        break;
      }
      case kSegmentTextRegion:
      case kSegmentHalftoneRegion:
      case kSegmentGenericRegion:
      case kSegmentRefinementRegion:
        static_cast<JBIG2Bitmap*>(result_)->Dispose();
        break;
      default:
        break;
    }
  }
  delete[] referredSegments_;
}

}  // namespace tn::jbig2

// The engine's own JBIG2 decoder: one object decodes one byte stream, either a stand-alone
// JBIG2 file (file mode, pages decoded on demand) or a stream embedded in a PDF file
// (embedded mode, one page, optionally linked to a decoder of the global segments).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "imageplug/jbig2/jbig2_arithmetic.h"
#include "imageplug/jbig2/jbig2_bitmap.h"
#include "imageplug/jbig2/jbig2_generic_region.h"
#include "imageplug/jbig2/jbig2_records.h"

namespace tn::jbig2 {

// Decoder statuses (also the results of the JBIG2DEC_ exports).
enum : int32_t {
  kStatusOk = 0,
  kStatusInvalid = 1,      // invalid or undecodable data
  kStatusTooLarge = 2,     // a bitmap side above 32768
  kStatusNoMemory = 3,     // an allocation failed
  kStatusUnsupported = 6,  // Huffman coding or custom tables
  kStatusNoData = 9,       // decoding an empty input, or a stream that gave no page
  kStatusBadHeader = 13,   // the file ID string does not match
};

// Decoder modes.
enum : int { kFileMode = 0, kEmbeddedMode = 1 };

// The eight bytes every stand-alone JBIG2 file starts with.
inline constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// Common base of the decoders handed to the host, so that any of them is released by one
// virtual delete (JBIG2DEC_ReleaseImage).
class JBIG2DecoderBase {
 public:
  virtual ~JBIG2DecoderBase() = default;
};

// One page of the stream, from its page information segment.
struct JBIG2Page {
  uint8_t complete = 0;
  int32_t height = 0;
  int32_t width = 0;
  uint32_t xResolution = 0;
  uint32_t yResolution = 0;
  int32_t striped = 0;
  uint8_t pageFlags = 0;
  JBIG2Bitmap* bitmap = nullptr;
};

// The region segment information field and the byte that follows it.
struct Jbig2GenericRegionInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint8_t regionFlags = 0;
  uint8_t combinationOperator = 0;
};

class JBIG2Decoder : public JBIG2DecoderBase {
 public:
  // mode 0: stand-alone file; any other value: embedded stream.
  explicit JBIG2Decoder(int mode);
  ~JBIG2Decoder() override;
  JBIG2Decoder(const JBIG2Decoder&) = delete;
  JBIG2Decoder& operator=(const JBIG2Decoder&) = delete;

  // Keeps a private copy of the stream (status 3 when it cannot be made). The data are a
  // new stream: segments, pages and status of an earlier one go first.
  void SetData(const uint8_t* bytes, uint64_t size);
  // Links the decoder of the global segments (not owned; must outlive this one).
  void SetGlobal(JBIG2Decoder* global) { globalDecoder_ = global; }

  int32_t GetStat() const { return status_; }
  int32_t GetPageCount() const { return pageCount_; }
  int32_t GetCurrentPage() const { return currentPage_; }
  const uint8_t* GetDataPointer() const { return data_ + position_; }

  // ---- Segment stream and pages ----
  // File mode: file header, page count, end-of-page map and page table.
  void ReadHeader();
  // One decoding pass over the segments of page (1-based; -1 for every page).
  void Decode(int page);
  // Reads one segment header (header phase) or processes one segment's data (data
  // phase); with create 0 only scans headers. Returns the segment's flags byte.
  uint8_t ReadNextSegment(int create, int page);
  // Makes page index (0-based) current, decoding it when needed: 0, 1 (not decodable or
  // no bitmap) or 2 (no such page).
  int SelectPage(int index);
  void Rewind();
  void CompletePage(int page);
  void CheckEndOfPageSegments();
  int32_t GetPageCountFromSegments();

  // Embedded mode: decodes the global decoder, then page 1 of this stream; once per
  // stream (a repeated call changes nothing).
  void DecodeImage();
  // Decodes this stream as the global segments of the page decoders linked to it, the
  // first time only, and returns the status. Page decoders on several threads may share
  // one globals decoder: the first of them decodes it while the others wait, after which
  // it is only read (its records, dictionaries and symbols, whose holder counts are
  // atomic).
  int32_t DecodeAsGlobals();

  // ---- Segment records ----
  JBIG2Segment* GetSegmentFromID(uint32_t number, int searchGlobal);
  // The dictionaries of the symbol dictionary segments the current segment refers to, in
  // the order of its references; a new[] array the caller deletes (null when none).
  JBIG2SymboleDict** GetRefferedSymboleDict(int& count);

  // ---- Segment readers (the read position at the segment's first data byte) ----
  void ReadSymboleDictSeg();
  void ReadTextRegionSeg(int immediate);
  void ReadGenericRegionSeg(int immediate);
  void ReadGenericRegionSegInfo(Jbig2GenericRegionInfo& info);
  void ReadRefinementRegionSeg(int immediate);
  void ReadPatternDictSeg();
  void ReadHalfToneRegionSeg(int immediate);
  // Composes a finished region onto page pageIndex (0-based) at (x, y), clipped to the
  // page; a striped page of unknown height first grows when the region reaches below it.
  void AddPageResult(JBIG2Bitmap region, int pageIndex, int x, int y, uint8_t op);

  // Text region decoding procedure (arithmetic-coded instances).
  void DecodeTextRegion(int32_t refine, int32_t defaultPixel, int32_t transposed, int32_t combinationOperator,
                        int32_t referenceCorner, int32_t dsOffset, uint32_t instanceCount, int32_t strips,
                        uint32_t symbolCodeLength, int32_t refinementTemplate, ATPixels refinementAtPixels,
                        JBIG2SymboleDict** dictionaries, int32_t dictionaryCount, JBIG2Bitmap region);

  // ---- Context tables ----
  void ResetGenericArithDecoderStats(uint8_t gbTemplate);
  void ResetRefinementArithDecoderStats(uint8_t grTemplate);
  // Clears the integer tables and sizes the symbol-ID table for codes of that length;
  // false (status 1) for a length whose table cannot exist.
  bool ResetIntArithDecoderStats(int symbolCodeLength);

  // ---- Inspection ----
  const JBIG2Page* GetPage(int index) const {
    return pages_ != nullptr && index >= 0 && index < pageCount_ ? &pages_[index] : nullptr;
  }
  JBIG2Bitmap* GetCurrentBitmap() const {
    const JBIG2Page* page = GetPage(currentPage_);
    return page != nullptr ? page->bitmap : nullptr;
  }
  int32_t GetSegmentCount() const { return static_cast<int32_t>(segments_.size()); }
  JBIG2Segment* GetSegment(int32_t index) const {
    return index >= 0 && index < GetSegmentCount() ? segments_[static_cast<size_t>(index)] : nullptr;
  }
  bool IsSequential() const { return sequential_ != 0; }
  // The MQ decoder of the arithmetic-coded segments (as the last one left it).
  const JBIG2Arithmetic* GetArithmeticDecoder() const { return arithmeticDecoder_; }
  // Sets the status when none is set yet (the first error stays).
  void SetError(int32_t status) {
    if (status_ == 0) status_ = status;
  }

  // Integer context tables, in T.88's order.
  enum IntTable {
    IADH, IADW, IAEX, IAAI, IADT, IAIT, IAFS, IADS, IARDX, IARDY, IARDW, IARDH, IARI, kIntTableCount
  };

 private:
  uint64_t BytesLeft() const { return position_ < dataSize_ ? dataSize_ - position_ : 0; }
  // Big-endian fields; one that does not fit reads as 0 and leaves the position alone.
  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  uint8_t PeekU8() const { return position_ < dataSize_ ? data_[position_] : 0; }
  // Bytes of the current segment's data from the read position on.
  int32_t SegmentBytesLeft() const;
  // Starts the shared MQ decoder on the rest of the current segment's data.
  void StartArithmetic();

  uint8_t ReadSegmentHeader(int create);
  uint8_t ProcessSegmentData(int page);
  void ReadPageInformation();
  // Grows a striped page of unknown height so that rows y .. y + height - 1 exist (other
  // pages keep their height): false (status 2 or 3) when it cannot.
  bool GrowStripedPage(JBIG2Page& page, int32_t y, int32_t height);
  // Frees the page table and the end-of-page map.
  void FreePages();
  // Drops the stream and all it left, back to the state of a new decoder of its mode.
  void Restart();

  const bool embedded_;
  JBIG2Page* pages_ = nullptr;
  std::vector<JBIG2Segment*> segments_;
  JBIG2Decoder* globalDecoder_ = nullptr;
  uint8_t* data_ = nullptr;
  uint32_t* endOfPageMap_ = nullptr;
  int32_t remapEndOfPage_ = 0;
  int32_t pageCount_ = 0;
  int32_t currentPage_ = -1;
  int32_t lastSelectedPage_ = 0;
  int32_t nextSegment_ = 0;
  int32_t lastPageAssociation_ = 0;
  int32_t status_ = 0;
  int32_t headerPhase_ = 1;
  int32_t moreSegments_ = 1;
  int32_t endOfFile_ = 0;
  int32_t sequential_ = 0;
  uint64_t dataSize_ = 0;
  uint64_t position_ = 0;
  uint64_t firstSegmentPosition_ = 0;

  JBIG2Arithmetic* arithmeticDecoder_ = nullptr;
  ArithmeticDecoderStats* genericStats_ = nullptr;
  ArithmeticDecoderStats* refinementStats_ = nullptr;
  ArithmeticDecoderStats* intStats_[kIntTableCount] = {};
  ArithmeticDecoderStats* iaidStats_ = nullptr;

  // Header index of the random-access organisation after a rewind: headers already read
  // are stepped over, their records reused.
  int32_t headerIndex_ = 0;
  // Whether a page has been completed through SelectPage (the first selection rewinds).
  bool pageSelected_ = false;
  // The segment whose data is being processed, and the end of that data.
  JBIG2Segment* currentSegment_ = nullptr;
  uint64_t segmentEnd_ = 0;
  // Bytes of the bitmap coding contexts that this decoder's symbol dictionaries keep for
  // later ones.
  uint64_t keptContextBytes_ = 0;
  // Guards the one decoding of this stream as global segments.
  std::mutex globalsLock_;
  bool decodedAsGlobals_ = false;
  // DecodeImage has run on this stream.
  bool imageDecoded_ = false;
};

}  // namespace tn::jbig2

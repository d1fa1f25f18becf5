// Readings of one detection pass kept for detections that repeat. Across a barcode the scan
// lines of a pass meet the same bars again and again, and many of these detections hand the
// reader exactly what an earlier one did: the same corners, run limits, polarity, reading
// directions, direction vectors and what the last reading left in the detection state, on
// the same unchanged page with the same scanner settings. Their reading is then the earlier
// one's, so its outcome is replayed instead of read again: the detection state it left, the
// recorded traces and, when it ran, the outcome of the second attempt before its verifying
// trace.
//
// The page is only changed between detections by blanking a stored or skipped area; every
// such change forgets all readings (Forget). Readings are kept only between Start and Stop
// of a pass over one page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/cBarcode.h"
#include "barcode/1d/reader/CTraceRecordSet.h"
#include "barcode/common/CBresenhamFourVectors.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/CRoi.h"

namespace tnbc {

class CReadingMemo {
 public:
  // What a reading step leaves in the detection state (the fields it writes, and those it
  // may leave as they came in).
  struct State {
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t type = 0;
    uint8_t reversed = 0;
    uint8_t checked = 0;
    uint16_t flags = 0;
    uint8_t polarity = 0;
    bool hasRuns = false;  // the normalized runs own a buffer
    std::string runs;
    std::string text;
    CBarcodePosition position;

    void Take(const cBarcode& barcode);
    void Give(cBarcode& barcode) const;
    bool operator==(const State& other) const;
  };

  // Everything the reading of a detection depends on.
  struct Key {
    const CImage* image = nullptr;
    const c1DBarcodeScanner* scanner = nullptr;
    // Scanner settings the reading consults.
    int32_t validCount = 0;
    uint32_t typeMask = 0;
    uint8_t performance = 0;
    bool slowPass = false;
    uint8_t rejectShortUnchecked = 0;
    // The detection: corners, colours, directions and the limits taken from its run means.
    uint8_t directions = 0;
    int32_t blackLimit = 0;
    int32_t whiteLimit = 0;
    double leftEdgeSteps = 0.0;
    State state;  // what the previous reading left (position and polarity included)
    std::vector<uint8_t> moves;  // the four vectors' move tables
    uint64_t hash = 0;

    bool operator==(const Key& other) const;
  };

  // A reading and, once it ran, the second attempt (without its verification).
  struct Entry {
    Key key;
    int32_t readStatus = 0;
    State afterRead;
    uint32_t recordCount = 0;
    std::vector<uint32_t> recordRuns;   // run count of each record
    std::vector<uint16_t> recordWidths;  // their runs one after another
    std::vector<int32_t> recordStarts;   // their start points (x, y), INT32_MIN when unplaced
    bool hasSecondAttempt = false;
    bool secondAttemptDecoded = false;
    unsigned typicalRunCount = 0;
    State afterSecondAttempt;
  };

  // Keeps readings from now on for passes over `image`.
  void Start(const CImage& image);
  // Forgets every reading and keeps no more.
  void Stop();
  bool Active() const { return active_; }
  // The page changed: earlier readings no longer hold.
  void Forget();

  // The inputs of the reading of `barcode` as it stands now.
  static void MakeKey(Key& key, const CImage& image, const c1DBarcodeScanner& scanner,
                      const cBarcode& barcode, const CBresenhamFourVectors& vectors,
                      int32_t blackLimit, int32_t whiteLimit, double leftEdgeSteps);
  // The reading kept for these inputs, or null.
  Entry* Find(const Key& key);
  // Keeps a reading's outcome; null when the memo is full (the reading is then not kept).
  Entry* Add(Key&& key, int32_t status, const cBarcode& barcode,
             const CTraceRecordSet& records);
  // Puts a kept reading's outcome into the detection and the trace records.
  static void ReplayRead(const Entry& entry, cBarcode& barcode, CTraceRecordSet& records);

  // What a decoding leaves in the detection: the fields the decoders write.
  struct Decoded {
    int32_t status = 0;
    unsigned typicalRunCount = 0;
    // Where the runs decoded begin among the runs read (the first run of a slice).
    uint32_t firstRun = 0;
    int32_t type = 0;
    uint8_t reversed = 0;
    uint8_t checked = 0;
    uint16_t flags = 0;
    std::string runs;
    std::string text;

    void Take(int32_t status_, const cBarcode& barcode);
    // The runs always hold a buffer after a decoding (it resizes them first).
    void Give(cBarcode& barcode) const;
  };
  // Decodings of run arrays do not depend on the page: a key names the runs and every
  // other input (see CBarcodeReader's callers), and holds for the whole pass.
  static void AppendDecodeInputs(std::string& key, const cBarcode& barcode);
  // Appends bytes, or a value's bytes as they lie in memory, to a key.
  static void AppendBytes(std::string& key, const void* data, size_t size) {
    key.append(static_cast<const char*>(data), size);
  }
  template <typename T>
  static void AppendValue(std::string& key, const T& value) {
    AppendBytes(key, &value, sizeof value);
  }
  const Decoded* FindDecoded(const std::string& key) const;
  // The decoding kept (null when the memo is full).
  const Decoded* AddDecoded(std::string&& key, int32_t status, unsigned typicalRunCount,
                            const cBarcode& barcode, uint32_t firstRun = 0);
  // The decoding of the runs of the trace last found or kept (FindTrace, AddTrace), noted
  // with the decoding's other inputs: found again when the trace holds those runs and
  // statistics and the other inputs are the same.
  const Decoded* FindTraceDecoding(const cTrace& trace, const std::string& otherInputs) const;
  void KeepTraceDecoding(const std::string& otherInputs, const Decoded* decoded);
  // The decoding kept under the key being built (scratch) put back into the detection, or
  // decode() run and its outcome kept under that key; firstRun is the decoding's (decode()
  // sets it).
  template <typename Decode>
  int32_t DecodeOrReplay(cBarcode& barcode, unsigned typicalRunCount, uint32_t& firstRun,
                         Decode decode) {
    if (const Decoded* d = FindDecoded(scratch)) {
      CountReplay();
      d->Give(barcode);
      firstRun = d->firstRun;
      return d->status;
    }
    const int32_t status = decode();
    AddDecoded(std::string(scratch), status, typicalRunCount, barcode, firstRun);
    return status;
  }

  // Column profiles of rectified areas of the page (see CBarcodeReader::DecodeUsingHistogram):
  // the profile kept for these corners and size, or null.
  const std::vector<uint32_t>* FindProfile(const CImage& image, const CBarcodePosition& p,
                                           int width, int height) const;
  void AddProfile(const CImage& image, const CBarcodePosition& p, int width, int height,
                  const uint32_t* columns);
  // The same areas widened by `margin` columns on either side, on any page of the pass
  // (the page read, the page its quiet zones are judged on, the page as the scan found it:
  // changed only with the page read, which forgets them): the kept profile with the widest
  // margin, or null.
  struct WidenedColumns {
    int margin = 0;
    std::vector<uint32_t> columns;
  };
  const WidenedColumns* FindWidenedProfile(const CImage& page, const CBarcodePosition& p,
                                           int width, int height) const;
  void AddWidenedProfile(const CImage& page, const CBarcodePosition& p, int width, int height,
                         int margin, const std::vector<uint32_t>& columns);

  // Traces read on the page as it is. A trace's outcome depends on its start, its run
  // limits and colours, its capacity, the walk bounds and the pixels it visits: those of the
  // first `moves` moves of its direction's move table (the moves it took and the one it
  // tried last). A later trace with the same start and inputs whose table begins with the
  // same moves visits the same pixels and reads the same trace, whatever the angle.
  struct TraceInputs {
    int32_t x = 0;
    int32_t y = 0;
    int32_t blackLimit = 0;
    int32_t whiteLimit = 0;
    uint32_t capacity = 0;
    bool lightBars = false;
    bool operator==(const TraceInputs& other) const {
      return x == other.x && y == other.y && blackLimit == other.blackLimit &&
             whiteLimit == other.whiteLimit && capacity == other.capacity &&
             lightBars == other.lightBars;
    }
  };
  struct TraceOutcome {
    uint32_t table = 0;  // the move table read along (an index into the memo's tables)
    uint32_t moves = 0;  // how many of its first moves the outcome depends on
    int32_t status = 0;
    uint32_t tracedLength = 0;
    uint16_t minWhite = 0, maxWhite = 0, minBlack = 0, maxBlack = 0;
    uint8_t firstColour = 0;
    bool ended = false;  // the walk set the trace's end
    int32_t endX = 0, endY = 0;
    uint32_t runCount = 0;
    const uint16_t* runs = nullptr;  // runCount runs (given to AddTrace; kept by the memo)
  };
  // Traces from now on go along this move table (CBresenhamVector::c_uiMovesCount moves)
  // within these walk bounds.
  void SetTraceDirection(const CImagePixel::MOVE* moves, const CRoi& bounds);
  // The outcome kept for a trace with these inputs along the current table, or null.
  const TraceOutcome* FindTrace(const TraceInputs& inputs);
  // Keeps the outcome of a trace read along the current table (its runs copied).
  void AddTrace(const TraceInputs& inputs, const TraceOutcome& outcome);

  // Window walks of the corner slides (CBarcodeDetector::BAR_DetectCorners): at each cursor
  // position a walk across the bars either passes both windows (the slide goes on) or meets
  // the quiet zone. Where the walk's pixels are read at fixed offsets from the cursor, that
  // depends on the position, the window, the quiet colour and the first moves of the table
  // across (those of the offsets) alone, on the page as it is.
  class SlideCells {
   public:
    // The cell of the position (x, y >= 0): 0 not known yet, 1 slides on, 2 stops; null
    // when nothing more is kept.
    uint8_t* At(int64_t x, int64_t y);

   private:
    friend class CReadingMemo;
    CReadingMemo* memo_ = nullptr;
    uint64_t tag_ = 0;  // the class in the tile keys' top bits
    uint64_t lastKey_ = ~uint64_t{0};
    uint8_t* lastTile_ = nullptr;
  };
  // The cells of walks with this window and quiet colour whose offsets follow the first
  // `moves` moves of the table across (no cells when the memo is not active).
  SlideCells SlideCellsFor(int64_t window, bool quietWhite, const CImagePixel::MOVE* across,
                           size_t moves);

  size_t EntryCount() const { return entries_.size(); }
  // A key being built (kept between calls for its buffer).
  std::string scratch;
  // Readings, decodings, traces and slide walks replayed since the memo was made (over all
  // its passes).
  uint64_t Replays() const { return replays_; }
  void CountReplay() { ++replays_; }

 private:
  // Empties the memo; it is active while it has a page.
  void Reset(const CImage* image);
  // Bound of the memory the kept readings take (a pass over a busy page sees many areas).
  static constexpr size_t c_uiMaxBytes = size_t{32} << 20;

  bool active_ = false;
  const CImage* image_ = nullptr;
  size_t bytes_ = 0;
  uint64_t replays_ = 0;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unordered_multimap<uint64_t, Entry*> byHash_;  // the entries by their key's hash
  std::unordered_map<std::string, Decoded> decoded_;
  std::unordered_map<std::string, std::vector<uint32_t>> profiles_;  // of the page as it is
  std::unordered_map<std::string, WidenedColumns> widened_;
  size_t decodedBytes_ = 0;

  // The traces of the page as it is, and the move tables they went along: the outcomes in
  // one array chained (traceLinks_) by bucket of a table of 2^n heads, their runs in
  // another (the arrays keep their storage when forgotten).
  struct KeptTrace {
    TraceInputs inputs;
    TraceOutcome outcome;  // its runs in a block of traceRuns_
    // The decoding of its runs and its other inputs (those that fit here).
    const Decoded* decoded = nullptr;
    uint8_t decodingInputsSize = 0;
    char decodingInputs[47] = {};
  };
  // An array grown a block at a time: what it holds never moves, and it keeps its blocks
  // when cleared.
  template <class T>
  class BlockArray {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    T& operator[](size_t i) { return blocks_[i >> c_uiShift][i & (c_uiBlock - 1)]; }
    const T& operator[](size_t i) const { return blocks_[i >> c_uiShift][i & (c_uiBlock - 1)]; }
    T& back() { return (*this)[size_ - 1]; }
    void push_back(const T& value) {
      if ((size_ >> c_uiShift) == blocks_.size()) blocks_.emplace_back(new T[c_uiBlock]);
      (*this)[size_] = value;
      ++size_;
    }

   private:
    static constexpr size_t c_uiShift = 10;
    static constexpr size_t c_uiBlock = size_t{1} << c_uiShift;
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
  };
  int64_t lastTrace_ = -1;  // the trace last found or kept
  static size_t TraceHash(const TraceInputs& k);
  BlockArray<KeptTrace> traces_;
  // The bucket chains apart from the outcomes, so that a search reads only these.
  struct TraceLink {
    TraceInputs inputs;
    uint32_t next = 0;  // the next of the bucket, plus 1 (0: none)
  };
  BlockArray<TraceLink> traceLinks_;  // one for each of traces_
  std::vector<uint32_t> traceHeads_;  // the first of each bucket, plus 1
  static constexpr size_t c_uiRunBlock = size_t{1} << 15;
  std::vector<std::unique_ptr<uint16_t[]>> traceRuns_;  // blocks of c_uiRunBlock runs
  size_t runBlock_ = 0;  // the block being filled
  size_t runBlockUsed_ = 0;
  std::vector<std::string> tables_;
  std::vector<int32_t> commonMoves_;  // moves the current table shares with each (-1: unknown)
  uint32_t currentTable_ = 0;
  bool haveTable_ = false;
  CRoi traceBounds_;
  size_t traceBytes_ = 0;
  void ForgetTraces();

  // The slide cells: classes (window, quiet colour, moves) and tiles of 16 x 16 cells.
  static constexpr int c_iTileShift = 4;
  static constexpr size_t c_uiMaxSlideBytes = size_t{8} << 20;
  std::vector<std::string> slideClasses_;
  std::unordered_map<uint64_t, uint8_t*> slideTiles_;
  std::vector<std::unique_ptr<uint8_t[]>> slideTilePool_;  // kept when forgotten
  size_t slideTilesUsed_ = 0;
  size_t slideBytes_ = 0;
  uint8_t* SlideTile(uint64_t key);
};

}  // namespace tnbc

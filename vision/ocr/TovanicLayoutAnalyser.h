// The layout analyser engine behind a LAYOUTANALYSIS_ handle: one list of TovanicBox records
// that every step of a run edits in place, the image the run works on, a sticky status, the
// OCR library's API object (made for page-block and page-layout runs) and the page-layout
// result arrays.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/tn_export.h"
#include "vision/ocr/CTesseractResult.h"
#include "vision/ocr/LayoutAnalysis.h"

namespace tn::ocr {
class TessBaseAPIEx;
}

class TovanicLayoutAnalyser {
 public:
  // Held while a run creates the OCR object and for the whole of an engine's deletion.
  static std::mutex m_tesseractAllocatorLockerLA;

  TovanicLayoutAnalyser() = default;
  ~TovanicLayoutAnalyser();
  TovanicLayoutAnalyser(const TovanicLayoutAnalyser&) = delete;
  TovanicLayoutAnalyser& operator=(const TovanicLayoutAnalyser&) = delete;

  // Set-up of every run: empties the box list, the status and the layout arrays, stores the
  // image and, for page blocks and page layout, prepares the OCR object for page analysis
  // and gives it the whole image (3 when that image cannot be made). Returns the status.
  TN_EXPORT int32_t init(LayoutAnalysisContext context, int32_t width, int32_t height,
                         const unsigned char* bits, int32_t stride, float xDpi, float yDpi);
  // The engine's OCR object; null before the first page-block or page-layout run.
  TN_EXPORT tn::ocr::TessBaseAPIEx* GetAPI();

  // -- the box list (status-testing operations do nothing once the status is non-zero) --

  // Appends a box (other fields 0); 5 when the array is full.
  TN_EXPORT int32_t addBox(int32_t index, int32_t line, int32_t left, int32_t top, int32_t right,
                           int32_t bottom, float aspect);
  // Inserts a copy at `position` (clamped to 0..count), growing the array when full
  // (capacity × 1.3 + 1); 3 when it cannot grow (nothing inserted).
  TN_EXPORT int32_t insertBox(int32_t position, const TovanicBox* box);
  TN_EXPORT int32_t insertBox(int32_t position, int32_t index, int32_t line, int32_t left,
                              int32_t top, int32_t right, int32_t bottom, float aspect);
  // Removes the record at `position`; 2 when it is not a live record.
  TN_EXPORT int32_t removeBoxEntry(int32_t position);
  TN_EXPORT int32_t getBoxCount();
  TN_EXPORT TovanicBox* getBoxesRef();
  // A calloc'd copy of max(count, 1) records (owned by the caller) and the count; null and 0
  // when it cannot be allocated.
  TN_EXPORT TovanicBox* copyBoxes(int32_t* count);
  // Replaces the list with a copy of n records (none for n < 1); 3 when memory runs out.
  TN_EXPORT int32_t setBoxes(const TovanicBox* boxes, int32_t n);
  // Replaces the array with n zeroed records (none for n < 1); the count stays, limited to n.
  TN_EXPORT int32_t AllocateBoxes(int32_t n);
  // Divides every edge by the factors (single precision), truncating.
  TN_EXPORT int32_t scaleBoxes(float fx, float fy);
  // Stable sort of the records first..last (inclusive, limited to the live records) by left
  // edge.
  TN_EXPORT void hBoxesSorter(int32_t first, int32_t last);
  // Replaces the list with the candidate boxes of the rectangle; returns the status.
  TN_EXPORT int32_t AnalyseLayoutEx(int32_t left, int32_t top, int32_t width, int32_t height,
                                    bool singleSort);

  // -- line finding and candidate clean-up (status-testing, except the pixel probes) --

  // In the E-13B contexts assembles the special symbols from their pieces (field 12 'A'..'D'),
  // then removes boxes outside the size limits.
  int32_t EliminateFixedSizeDirtyCandidates(int32_t minWidth, int32_t maxWidth, int32_t minHeight,
                                            int32_t maxHeight);
  // Picks the line with the most qualifying symbol boxes and its band; line -1 when there is
  // no choice to make.
  int32_t CheckFindLine(LayoutAnalysisContext context, int32_t& line, int32_t& left,
                        int32_t& top, int32_t& width, int32_t& height, bool& exact);
  // Keeps the boxes of one line (all with exact, else those meeting the band).
  int32_t RetainLine(int32_t line, int32_t left, int32_t top, int32_t width, int32_t height,
                     bool exact);
  // Separates overlapping neighbours by `gap` pixels; removes boxes lying inside another.
  void DisconnectBoxes(int32_t gap, bool splitEvenly);
  // Fits every box (or one box, between its neighbours) to its ink within the reaches.
  void RefineBoxBounds(int32_t reachX, int32_t reachY);
  void RefineBoxBounds(int32_t reachX, int32_t reachY, TovanicBox* box, const TovanicBox* previous,
                       const TovanicBox* next);
  // No black pixel on the one-pixel frame around the rectangle (corners excluded), each side
  // tested where it lies inside the image.
  bool HasQuietZone(int32_t left, int32_t top, int32_t width, int32_t height);
  // Black pixels of the rectangle, row by row, stopping at `limit` (none below 1); pixels
  // outside the image count as white.
  int32_t CountBlackPixels(int32_t left, int32_t top, int32_t width, int32_t height,
                           int32_t limit);
  // 0 unless the rectangle lies inside the image short of its last column and row.
  int32_t CountBlackPixelsSafe(int32_t left, int32_t top, int32_t width, int32_t height,
                               int32_t limit);

  // -- fixed-size symbol repair --

  float ComputeAverageHeight();
  float ComputeAverageWidth();  // the nominal width: 34 (CMC-7) or 29 (E-13B) in their contexts
  float ComputeAverageTop();
  float ComputeAverageBottom();
  void FixFixedSizeSymbolsHeight();
  void FixFixedSizeSymbolsWidth();
  int32_t SplitFixedSizeMergedBoxes(int32_t gap);
  int32_t MergeFixedSizeSplittedBoxes(bool e13b);
  int32_t EliminateInvalidFixedSizeSymbols(bool cmc7, bool isolationTest, int32_t factor,
                                           int32_t minimumInk, int32_t spacing,
                                           int32_t& removed);
  bool MayBeSkewedLine(bool strict);
  // True when the box stays, false when it was (or, with the status set, would be) removed.
  bool DoAggressiveCheck(int32_t index);
  // The removal score of DoAggressiveCheck (5 or more removes); in context 3 it may fit the
  // last box. -1 for an index outside the list.
  int32_t AggressiveScore(int32_t index);

  // -- missing and unexpected symbols (line contexts) --

  // Adds boxes where symbol-sized ink stands in the gaps of the line, in front of its first box
  // and after its last (up to the expected count, or while the ink reads above 90 when no
  // count is expected), and drops fragments squeezed between two close neighbours. narrow: the
  // symbol width is one less than the nominal one; minimumInk: black pixels a new box needs;
  // spacing: the gap between symbols.
  int32_t LineFindMissingSymbols(bool narrow, int32_t expectedCount, int32_t minimumInk,
                                 bool skipGapScan, int32_t spacing, const int32_t* expected);
  // Removes boxes that do not belong to the line: weak or isolated boxes at its ends (edge
  // pass) and a weak group after a wide gap, ink outliers when their number is the excess
  // (boxes over the expected count, -1 when none is expected), a weak last box more than
  // 3 gap units away, and boxes off the line's band on both edges.
  int32_t TryRemoveUnexpectedSymbols(int32_t excess, int32_t gapUnit, bool inkTest,
                                     bool weakTailTest, bool bandTest, bool edgePass);

  // -- glyph recognition --

  // Scores the box against the font's glyph templates (expected: zero-terminated codes, null
  // or empty for all) and writes the best and second codes and scores into it. Returns the
  // status of the last comparison (3 when the box's template cannot be made).
  int32_t RecognizeBox(TovanicBox* box, const int32_t* expected, int32_t scaledWidth,
                       int32_t scaledHeight);

  // Second look at a read line: boxes of the wrong height re-fitted, two symbols in one box
  // split, boxes wider than a symbol trimmed, look-alike glyphs and specks settled. Returns the
  // status (that of a failed re-read, 3 when a split cannot grow the list).
  int32_t RefineRecognition(const int32_t* expected);

  // -- life cycle --

  // init's first step: boxes, status, OCR initialisation and layout arrays discarded.
  void reset();
  // Frees the layout arrays and clears the OCR library's results.
  void clearBuffers();
  // The page layout export behind LAYOUTANALYSIS_DoLayoutAnalysis2 (outputs non-null).
  int32_t DoLayoutAnalysis2(bool includeDots, const unsigned char* bits, Int32Pair size,
                            int32_t stride, Int32Pair resolution, Int32Rect region,
                            TESSERACT_BLOCK** blocks, int32_t* blockCount,
                            TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines,
                            TESSERACT_WORD** words, TESSERACT_CHARACTER** characters);

  // The fixed-font run behind LAYOUTANALYSIS_DoLayoutAnalysis (outputs non-null).
  int32_t DoLayoutAnalysis(const unsigned char* bits, Int32Pair size, int32_t stride,
                           Int32Pair resolution, LayoutAnalysisContext context,
                           int32_t expectedCount, const uint16_t* expectedCharacters,
                           Int32Rect region, TovanicBox** boxes, int32_t* count);

  int32_t status() const { return m_status; }
  float xDpi() const { return m_xDpi; }
  float yDpi() const { return m_yDpi; }
  LayoutAnalysisContext context() const { return m_context; }
  int32_t imageWidth() const { return m_width; }
  int32_t imageHeight() const { return m_height; }
  const tn::ocr::CTesseractResult& result() const { return m_result; }

 protected:
  // Grows a full array; false (status 3) when it cannot.
  bool growIfFull();
  int32_t candidatesFromComponents(int32_t left, int32_t top, int32_t width, int32_t height,
                                   bool singleSort);
  int32_t candidatesFromPageBlocks(int32_t left, int32_t top, int32_t width, int32_t height,
                                   bool singleSort);
  // Restricts the OCR object to the part of the rectangle inside the image; false when no
  // part is inside.
  bool setApiRectangle(int32_t left, int32_t top, int32_t width, int32_t height);
  void freeBoxes();
  void endOcrInitialisation();
  bool isCmc7() const {
    return m_context == LayoutContextCmc7Symbols || m_context == LayoutContextCmc7Line;
  }
  bool isE13b() const {
    return m_context == LayoutContextE13bSymbols || m_context == LayoutContextE13bLine;
  }
  // Black pixel at (x, y); outside the image white.
  bool blackAt(int64_t x, int64_t y) const;
  // More than 5 black pixels in column x over rows top..bottom-1 / row y over left..right-1.
  bool columnInked(int32_t x, int32_t top, int32_t bottom);
  bool rowInked(int32_t y, int32_t left, int32_t right);
  // Replaces the list with `boxes` (malloc'd, `capacity` records, `count` live).
  void adoptBoxes(TovanicBox* boxes, int32_t count, int32_t capacity);
  // Removes the records whose flag is 0, keeping the order; returns how many went.
  int32_t removeUnflagged(const std::vector<char>& keep);

  tn::ocr::CTesseractResult m_result;
  tn::ocr::TessBaseAPIEx* m_api = nullptr;
  TovanicBox* m_boxes = nullptr;
  LayoutAnalysisContext m_context = LayoutContextPageBlocks;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  const unsigned char* m_bits = nullptr;
  int32_t m_stride = 0;
  int32_t m_status = 0;
  float m_yDpi = 0.0f;
  float m_xDpi = 0.0f;
  bool m_ocrInitialised = false;
};

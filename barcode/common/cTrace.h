// cTrace: the run lengths of black and white pixels along a row, a column or a straight
// line, with the walk's start and end, its limits and the run statistics.
#pragma once

#include <cstdint>

#include "barcode/common/CBresenhamVector.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CImagePixel.h"
#include "barcode/common/CWhiteBands.h"

namespace tnbc {

class cTrace {
 public:
  // Orientation masks: a kind with bit 0 or 1 set runs along a row.
  static constexpr unsigned char c_ucHorizontal = 3;
  static constexpr unsigned char c_ucVertical = 12;

  // Results of the per-pixel step.
  enum PixelStep { kPixelContinue = 0, kPixelCapacity = 1, kPixelGap = 2, kPixelTooLong = 3 };

  cTrace() = default;
  // Zero-filled run buffer of `capacity` runs; throws CBarcodeNgException 10 when the
  // buffer cannot be allocated.
  cTrace(unsigned char kind, int maximumLength, int capacity);
  cTrace(const cTrace&) = delete;
  cTrace& operator=(const cTrace&) = delete;
  virtual ~cTrace();

  // Sets kind and limit, run count 0, a zero-filled buffer of `capacity` runs; 0 or 10.
  int InitializeTrace(unsigned char kind, int maximumLength, int capacity);
  // Detaches the runs pointer; the owned buffer is kept until destruction.
  void ClearWidth() { m_pRuns = nullptr; }
  void ResetStatistics();
  bool IsHorizontal() const { return (m_ucKind & 3u) != 0; }

  // The validated row or column trace from the start point to the region's far edge:
  // 0 (run array filled), 5009 (cut short), 5010 or 5011 (region edge reached). With the
  // image's white bands (the image only whitened since they were taken), a column trace in
  // a white run passes over the rest of a band where its column is white.
  int DoTrace(const CImage& image, int step, const CWhiteBands* bands = nullptr);
  void HorizontalTrace(const CImage& image, unsigned y, unsigned x, unsigned maximumLength);
  void VerticalTrace(const CImage& image, unsigned x, unsigned y, unsigned maximumLength);
  void DoBresenhamTrace(const CImage& image, int x1, int y1, int x2, int y2);
  bool DoTraceFixLength(unsigned x, unsigned y, unsigned steps, const CImage& image,
                        const CBresenhamVector& vector);
  static unsigned GetWhiteRunMaxLength(unsigned x, unsigned y, unsigned steps,
                                       const CImage& image, const CBresenhamVector& vector);
  void GetSmallerTrace(cTrace& other, int firstRun, int runCount, unsigned char kind) const;

  static int GetQuadrant(int x1, int y1, int x2, int y2);
  static void GetMoves(int x1, int y1, int x2, int y2, CImagePixel::MOVE& mainMove,
                       CImagePixel::MOVE& diagonalMove);

  // The per-pixel step of a trace loop. `colour` is the current run's colour (1 white).
  int ProcessCurrentPixel(unsigned& runIndex, unsigned char& colour, const unsigned char* byte,
                          int x, int y, unsigned char mask);
  int UpdateTraceInfoFromPixel(unsigned& runIndex, unsigned char& colour, int x, int y,
                               unsigned char newColour);

  uint32_t m_uiCapacity = 0;
  int32_t m_iStartX = 0;
  int32_t m_iStartY = 0;
  int32_t m_iEndX = 0;
  int32_t m_iEndY = 0;
  unsigned char m_ucKind = 0;
  uint32_t m_uiMaximumLength = 0;
  uint32_t m_uiTracedLength = 0;
  uint32_t m_uiRunCount = 0;
  uint16_t m_usMinWhite = 0;
  uint16_t m_usMaxWhite = 0;
  uint16_t m_usMinBlack = 0;
  uint16_t m_usMaxBlack = 0;
  uint16_t* m_pRuns = nullptr;
  unsigned char m_ucFirstColour = 0;  // 1 when the start pixel is white
  uint16_t* m_pOwnedRuns = nullptr;

 private:
  void StartRuns(unsigned char firstColour);
  void FinishRun(unsigned runIndex, unsigned char colour);
  // Adds one pixel of the straight traces to the runs; false when a new run does not fit.
  bool AppendToRuns(unsigned char pixel, unsigned char& colour, unsigned& runIndex);
};

}  // namespace tnbc

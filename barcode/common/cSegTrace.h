// cSegTrace: the black bars of one row of the segmentation as run records (the row read a
// word at a time; CSegTraceParserEventHandler collects the same runs from CPixelsParser).
#pragma once

#include <cstdint>

#include "barcode/common/CImage.h"
#include "barcode/common/CPixelsParser.h"

namespace tnbc {

class cBlob;

// Run record of segmentation: first and last x (inclusive) and the blob the run belongs to
// (null until assigned).
struct SegmentationRun {
  uint32_t firstX;
  uint32_t lastX;
  cBlob* blob;
};

class CSegTraceParserEventHandler : public CPixelsParserEventHandler {
 public:
  CSegTraceParserEventHandler(SegmentationRun* records, uint32_t capacity)
      : m_uiCapacity(capacity), m_pRecords(records) {}
  // Appends {start, start + length - 1, null}; runs beyond the capacity are dropped.
  void OnBlackRun(unsigned start, unsigned length) override;
  void OnWhiteRun(unsigned, unsigned) override {}

  uint32_t m_uiCapacity;
  uint32_t m_uiCount = 0;
  SegmentationRun* m_pRecords;
};

// The run bounds of image row `row` between left and right inclusive (right < image width):
// the x of every black run's first pixel and of the pixel after its last, in order, written to
// `bounds`, which must have room for right - left + 11 values (the last eight are scratch).
// Answers the number of bounds (twice the number of runs). The row is read 64 pixels at a
// time and the bounds are the set bits of the word's changes from one pixel to the next.
uint32_t FindRowRunBounds(const CImage& image, uint32_t row, uint32_t left, uint32_t right, uint32_t* bounds);
// The ways of finding the bounds, all with the same answers: in plain operations, with the
// processor's bit-count instructions, and with those and its 512-bit vector instructions
// (bits reversed by one affine transformation, bounds gathered 16 at a time).
// FindRowRunBounds takes the last route the processor can take.
enum class RowRunRoute { Portable, BitCount, Wide };
bool RowRunRouteAvailable(RowRunRoute route);
// FindRowRunBounds on the given route (on the portable one when the processor cannot take it).
uint32_t FindRowRunBoundsOnRoute(RowRunRoute route, const CImage& image, uint32_t row, uint32_t left,
                                 uint32_t right, uint32_t* bounds);
// The same without the processor's bit-count instructions (FindRowRunBounds takes this route
// on processors that lack them).
uint32_t FindRowRunBoundsPortable(const CImage& image, uint32_t row, uint32_t left, uint32_t right,
                                  uint32_t* bounds);

class cSegTrace {
 public:
  // Stores the row, collects the black runs between left and right and appends the
  // sentinel {right + 2, right + 2}; the record count is the number of runs + 1. One record
  // is kept for the sentinel: runs beyond capacity - 1 are dropped.
  void FindBlackBarsInLine(const CImage& image, uint32_t row);

  uint32_t m_uiRow = 0;
  uint32_t m_uiLeft = 0;
  uint32_t m_uiRight = 0;
  uint32_t m_uiCapacity = 0;
  uint32_t m_uiRecordCount = 0;
  SegmentationRun* m_pRecords = nullptr;
};

}  // namespace tnbc

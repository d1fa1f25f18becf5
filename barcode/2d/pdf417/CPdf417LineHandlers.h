// Line walk handlers of the PDF417 reader: the runs of a symbol line up to its quiet zone,
// and the first pixel of the bar a walk starts in.
#pragma once

#include <cstdint>
#include <memory>

#include "barcode/common/CBresenhamParser.h"
#include "barcode/common/CRoi.h"

namespace tnbc {

// Run capacity of a walk inside a region: its diagonal in pixels (185,364 when a side
// reaches 46,341 pixels).
uint32_t Pdf417RunCapacity(const CRoi& roi);

// Collects the runs of a line from its first symbol-coloured pixel until a background run
// reaches the quiet length. States: 0 waiting, 1 in a symbol run, 2 in a background run,
// 3 stopped.
class CLookForQuietZoneOnPDF417 : public CBresenhamParserEventHandler {
 public:
  // Throws CBarcodeNgException 10 when the run array cannot be allocated.
  CLookForQuietZoneOnPDF417(bool blackSymbol, uint32_t quietLength, uint32_t capacity);
  void OnBlackPixel(unsigned x, unsigned y) override { OnPixel(m_bBlackSymbol, x, y); }
  void OnWhitePixel(unsigned x, unsigned y) override { OnPixel(!m_bBlackSymbol, x, y); }
  bool IsStopParsing() override { return m_uiState == 3; }

  // The runs with the unfinished symbol run (not an unfinished background run).
  uint32_t GetRunCount() const;
  uint32_t GetRun(uint32_t index) const;
  bool FoundSymbol() const { return m_uiState != 0; }

  bool m_bBlackSymbol;
  uint32_t m_uiState = 0;
  uint32_t m_uiQuietLength;
  int32_t m_iFirstX = 0, m_iFirstY = 0, m_iLastX = 0, m_iLastY = 0;
  std::unique_ptr<uint32_t[]> m_puiRuns;
  uint32_t m_uiCapacity;
  uint32_t m_uiRunCount = 0;
  uint32_t m_uiCurrentRun = 0;
  uint32_t m_uiPixelsSeen = 0;

 private:
  void OnPixel(bool symbol, unsigned x, unsigned y);
  void StoreRun();
};

// Walking backwards from a pixel: the first pixel of the bar it lies in (or the start
// pixel itself when it is background).
class CFirstBlackPixelBackwardEventHandler : public CBresenhamParserEventHandler {
 public:
  explicit CFirstBlackPixelBackwardEventHandler(bool blackSymbol) : m_bBlackSymbol(blackSymbol) {}
  void OnBlackPixel(unsigned x, unsigned y) override { OnPixel(m_bBlackSymbol, x, y); }
  void OnWhitePixel(unsigned x, unsigned y) override { OnPixel(!m_bBlackSymbol, x, y); }
  bool IsStopParsing() override { return m_uiState == 1 || m_uiState == 3; }
  bool GetStartCoordinates(unsigned& x, unsigned& y) const;

  bool m_bBlackSymbol;
  uint32_t m_uiState = 0;
  unsigned m_uiFirstX = 0, m_uiFirstY = 0, m_uiLastX = 0, m_uiLastY = 0;

 private:
  void OnPixel(bool symbol, unsigned x, unsigned y);
};

}  // namespace tnbc

// Line walk handlers of the PDF417 reader: the runs of a symbol line up to its quiet zone,
// and the first pixel of the bar a walk starts in.
#pragma once

#include <algorithm>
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

  // The same as the pixels of a stretch one by one (CPdf417LineWalker's sink): n pixels of
  // one colour from (x, y) in steps of (dx, dy). True once the walk should stop.
  bool OnStretch(bool black, uint32_t n, int32_t x, int32_t y, int32_t dx, int32_t dy);
  bool operator()(bool black, uint32_t n, int32_t x, int32_t y, int32_t dx, int32_t dy) {
    return OnStretch(black, n, x, y, dx, dy);
  }

  // Stop as soon as the line can no longer be a PDF417 row: its symbol runs already differ
  // by more than the widest ratio a row allows (the ratio only grows with more runs), and
  // its symbol pixels already lie on more than one row and column, so a caller testing for
  // a straight row or column learns nothing from the rest. The walk then ends cut short.
  void StopWhenNoRow() { m_bStopWhenNoRow = true; }
  bool IsCutShort() const { return m_bCutShort; }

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

 private:
  void OnPixel(bool symbol, unsigned x, unsigned y);
  void StoreRun();
  // k more background pixels in state 2; true when the quiet length is reached.
  bool BackgroundPixels(uint32_t k);
  void CheckRow();

  bool m_bStopWhenNoRow = false;
  bool m_bCutShort = false;
  bool m_bRatioFailed = false;  // the symbol runs' max / min already exceeds 23
  uint16_t m_usMinSymbolRun = 0xFFFF;
  uint16_t m_usMaxSymbolRun = 0;
};

// The same walk as CLookForQuietZoneOnPDF417 when only where the symbol ends matters: first
// and last symbol pixels and the state, without the runs. Row pieces are taken a word at a
// time: a background run that reaches the quiet length is found with shifted masks instead
// of run by run.
class CQuietZoneEdge {
 public:
  CQuietZoneEdge(bool blackSymbol, uint32_t quietLength)
      : m_bBlackSymbol(blackSymbol), m_uiQuietLength(quietLength < 1 ? 1 : quietLength) {}
  bool FoundSymbol() const { return m_uiState != 0; }
  // CPdf417LineWalker's sinks: a stretch, or up to 64 pixels of a row piece (highest bit
  // first, 1 = white) from (x, y) in steps of dx.
  bool operator()(bool black, uint32_t n, int32_t x, int32_t y, int32_t dx, int32_t dy);
  bool Chunk(uint64_t whiteBits, int count, int32_t x, int32_t y, int32_t dx);

  bool m_bBlackSymbol;
  uint32_t m_uiQuietLength;  // a quiet length of 0 acts as 1: the first background pixel ends
  uint32_t m_uiState = 0;    // as CLookForQuietZoneOnPDF417
  uint32_t m_uiBackground = 0;  // pixels of the background run in state 2
  int32_t m_iFirstX = 0, m_iFirstY = 0, m_iLastX = 0, m_iLastY = 0;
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
  // CPdf417LineWalker's sink, as OnPixel over the stretch's pixels.
  bool operator()(bool black, uint32_t n, int32_t x, int32_t y, int32_t dx, int32_t dy);

  bool m_bBlackSymbol;
  uint32_t m_uiState = 0;
  unsigned m_uiFirstX = 0, m_uiFirstY = 0, m_uiLastX = 0, m_uiLastY = 0;

 private:
  void OnPixel(bool symbol, unsigned x, unsigned y);
};

inline bool CQuietZoneEdge::Chunk(uint64_t whiteBits, int count, int32_t x, int32_t y, int32_t dx) {
  if (m_uiState == 3) return true;
  if (count <= 0) return false;
  const uint64_t valid = count >= 64 ? ~0ull : ~(~0ull >> count);  // the highest `count` bits
  const uint64_t symbol = (m_bBlackSymbol ? ~whiteBits : whiteBits) & valid;
  const uint64_t background = ~symbol & valid;
  auto at = [&](int j) { return x + dx * j; };
  const uint32_t quiet = m_uiQuietLength;
  if (quiet > 64) {
    // Runs this long do not fit a word: stretch by stretch.
    for (int i = 0; i < count;) {
      const bool isSymbol = ((symbol << i) >> 63) != 0;
      const uint64_t rest = (isSymbol ? ~symbol : symbol) << i;
      const int n = std::min(count - i, rest == 0 ? 64 : __builtin_clzll(rest));
      if ((*this)(isSymbol == m_bBlackSymbol, static_cast<uint32_t>(n), at(i), y, dx, 0)) return true;
      i += n;
    }
    return false;
  }
  int i = 0;  // the next pixel to look at
  if (m_uiState == 0) {
    if (symbol == 0) return false;
    i = __builtin_clzll(symbol);
    m_iFirstX = at(i);
    m_iFirstY = y;
    m_iLastX = at(i);
    m_iLastY = y;
    m_uiState = 1;
  } else if (m_uiState == 2) {
    const uint64_t notBackground = ~background;
    const int lead = notBackground == 0 ? 64 : __builtin_clzll(notBackground);
    if (m_uiBackground + static_cast<uint32_t>(lead) >= quiet) {
      m_uiState = 3;
      return true;
    }
    if (lead >= count) {
      m_uiBackground += static_cast<uint32_t>(count);
      return false;
    }
    i = lead;  // a symbol pixel
    m_uiState = 1;
  }
  // State 1 from pixel i on: the first background run of `quiet` pixels that starts at or
  // after i (windows of `quiet` background pixels, found by and-ing shifted masks).
  const uint64_t from = i == 0 ? ~0ull : (~0ull >> i);
  uint64_t window = background & from;
  uint32_t have = 1;
  while (have * 2 <= quiet) {
    window &= window << have;
    have *= 2;
  }
  if (have < quiet) window &= window << (quiet - have);
  if (window != 0) {
    const int start = __builtin_clzll(window);
    if (start > 0 && ((symbol >> (63 - (start - 1))) & 1u) != 0) {
      m_iLastX = at(start - 1);
      m_iLastY = y;
    }
    m_uiState = 3;
    return true;
  }
  const uint64_t symbols = symbol & from;
  if (symbols == 0) {
    // Only background from i on (i is 0 here): the run goes on into the next piece.
    m_uiBackground = m_uiState == 2 ? m_uiBackground + static_cast<uint32_t>(count) : static_cast<uint32_t>(count);
    m_uiState = 2;
    return false;
  }
  const int lastSymbol = 63 - __builtin_ctzll(symbols);
  m_iLastX = at(lastSymbol);
  m_iLastY = y;
  const int trailing = count - 1 - lastSymbol;
  if (trailing > 0) {
    m_uiState = 2;
    m_uiBackground = static_cast<uint32_t>(trailing);
  } else {
    m_uiState = 1;
  }
  return false;
}

}  // namespace tnbc

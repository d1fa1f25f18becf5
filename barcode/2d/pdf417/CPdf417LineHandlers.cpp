/*
 * Small state machines take an image line as single pixels or as equal-coloured stretches and find
 * where symbol runs begin, end and give way to a quiet zone. One stores the run lengths and can
 * give up early when the symbol runs differ too much, one keeps only the end pixels, and one finds
 * the edge of the bar under the start pixel. Where a handler has both a pixel and a stretch entry,
 * they share its state, so a change to one must be mirrored in the other. Nothing here resets a
 * handler, so each walk starts with a fresh one and its results are read afterwards.
 */
#include "barcode/2d/pdf417/CPdf417LineHandlers.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CTraceComputation.h"

namespace tnbc {

// Region bounds are inclusive, hence the + 1: left 0 and right 299 give 300 pixels, and with 400
// rows the capacity is 500. Widening to 64 bits first keeps the differences and squares from
// overflowing, and an empty region still yields 1.
uint32_t Pdf417RunCapacity(const CRoi& roi) {
  const int64_t w = static_cast<int64_t>(roi.right) - roi.left + 1;
  const int64_t h = static_cast<int64_t>(roi.bottom) - roi.top + 1;
  if (w >= 46341 || h >= 46341) return 185364;
  if (w <= 0 || h <= 0) return 1;
  const uint32_t d = static_cast<uint32_t>(std::sqrt(static_cast<double>(w * w + h * h)));
  return d < 1 ? 1 : d;
}

CLookForQuietZoneOnPDF417::CLookForQuietZoneOnPDF417(bool blackSymbol, uint32_t quietLength, uint32_t capacity)
    : m_bBlackSymbol(blackSymbol), m_uiQuietLength(quietLength), m_uiCapacity(capacity == 0 ? 1 : capacity) {
  m_puiRuns.reset(new (std::nothrow) uint32_t[m_uiCapacity]);
  if (!m_puiRuns) throw CBarcodeNgException(kStatusOutOfMemory);
}

void CLookForQuietZoneOnPDF417::StoreRun() {
  // Runs beyond the capacity are dropped and the count stays put, so the walk can still go on to
  // find the last symbol pixel.
  if (m_uiRunCount < m_uiCapacity) m_puiRuns[m_uiRunCount++] = m_uiCurrentRun;
}

void CLookForQuietZoneOnPDF417::OnPixel(bool symbol, unsigned x, unsigned y) {
  switch (m_uiState) {
    case 0:
      if (symbol) {
        m_iFirstX = m_iLastX = static_cast<int32_t>(x);
        m_iFirstY = m_iLastY = static_cast<int32_t>(y);
        m_uiCurrentRun = 1;
        m_uiState = 1;
      }
      break;
    case 1:
      if (symbol) {
        m_iLastX = static_cast<int32_t>(x);
        m_iLastY = static_cast<int32_t>(y);
        ++m_uiCurrentRun;
      } else {
        StoreRun();
        m_uiCurrentRun = 1;
        m_uiState = 2;
        // A quiet length of 0 or 1 has to end here, because state 2 relies on the current run
        // being shorter than the quiet length.
        if (m_uiCurrentRun >= m_uiQuietLength) m_uiState = 3;
      }
      break;
    case 2:
      if (symbol) {
        StoreRun();
        m_uiCurrentRun = 1;
        m_iLastX = static_cast<int32_t>(x);
        m_iLastY = static_cast<int32_t>(y);
        m_uiState = 1;
      } else if (m_uiCurrentRun + 1 == m_uiQuietLength) {
        m_uiState = 3;
      } else {
        ++m_uiCurrentRun;
      }
      break;
    default:
      break;
  }
}

// The subtraction is unsigned and needs the current run to be below the quiet length. With quiet
// length 10 and 4 pixels counted, room is 5: k = 5 leaves 9 and goes on, while k = 6 also leaves 9
// but stops.
bool CLookForQuietZoneOnPDF417::BackgroundPixels(uint32_t k) {
  // A background run of c pixels grows while c + 1 is below the quiet length; the pixel
  // that would make it the quiet length stops the walk.
  const uint32_t room = m_uiQuietLength - 1 - m_uiCurrentRun;
  if (k <= room) {
    m_uiCurrentRun += k;
    return false;
  }
  m_uiCurrentRun += room;
  m_uiState = 3;
  return true;
}

void CLookForQuietZoneOnPDF417::CheckRow() {
  // Called after a symbol run was stored: runs 0, 2, 4, ... are symbol runs.
  const uint16_t run = static_cast<uint16_t>(std::min<uint32_t>(m_puiRuns[m_uiRunCount - 1], 0xFFFF));
  if (!m_bRatioFailed && (run < m_usMinSymbolRun || run > m_usMaxSymbolRun)) {
    m_usMinSymbolRun = std::min(m_usMinSymbolRun, run);
    m_usMaxSymbolRun = std::max(m_usMaxSymbolRun, run);
    // max / min > 23 for runs below 2^16 (the quotient is never within rounding of 23).
    static_assert(CTraceValidationSettings::c_dPdf417MaxBlackRatio == 23.0, "the ratio test below");
    // Multiplying avoids a division: with a narrowest run of 2, a widest of 46 still passes and 47
    // fails.
    m_bRatioFailed = static_cast<uint32_t>(m_usMaxSymbolRun) > 23u * m_usMinSymbolRun;
  }
  if (!m_bRatioFailed) return;
  // The failed ratio is remembered, so a line still confined to one row or column goes on and this
  // test is repeated after each later symbol run.
  if (m_iLastY == m_iFirstY || m_iLastX == m_iFirstX) return;
  m_bCutShort = true;
  // State 3 also keeps GetRunCount from counting the run just stored a second time as unfinished.
  m_uiState = 3;
}

bool CLookForQuietZoneOnPDF417::OnStretch(bool black, uint32_t n, int32_t x, int32_t y, int32_t dx, int32_t dy) {
  const bool symbol = black == m_bBlackSymbol;
  // The stretch needs at least one pixel; five pixels from x = 10 with dx = -1 end at 6.
  const int32_t lastX = x + dx * static_cast<int32_t>(n - 1), lastY = y + dy * static_cast<int32_t>(n - 1);
  switch (m_uiState) {
    case 0:
      if (symbol) {
        m_iFirstX = x;
        m_iFirstY = y;
        m_iLastX = lastX;
        m_iLastY = lastY;
        m_uiCurrentRun = n;
        m_uiState = 1;
      }
      return false;
    case 1: {
      if (symbol) {
        m_iLastX = lastX;
        m_iLastY = lastY;
        m_uiCurrentRun += n;
        return false;
      }
      const uint32_t stored = m_uiRunCount;
      StoreRun();
      // Comparing with the earlier count skips the check when a full array dropped the run, since
      // CheckRow would otherwise read an older one.
      if (m_bStopWhenNoRow && m_uiRunCount != stored && m_uiRunCount % 2 == 1) {
        CheckRow();
        if (m_uiState == 3) return true;
      }
      m_uiCurrentRun = 1;
      m_uiState = 2;
      if (m_uiCurrentRun >= m_uiQuietLength) {
        m_uiState = 3;
        return true;
      }
      // The stretch's first background pixel is already counted above, so only n - 1 remain.
      return BackgroundPixels(n - 1);
    }
    case 2:
      if (symbol) {
        StoreRun();
        m_uiCurrentRun = n;
        m_iLastX = lastX;
        m_iLastY = lastY;
        m_uiState = 1;
        return false;
      }
      return BackgroundPixels(n);
    default:
      return true;
  }
}

uint32_t CLookForQuietZoneOnPDF417::GetRunCount() const {
  // In state 1 the last symbol run has not been stored yet, as when the line ends inside a bar; it
  // counts only if the array would have had room for it.
  return m_uiRunCount + (m_uiState == 1 && m_uiRunCount < m_uiCapacity ? 1 : 0);
}

uint32_t CLookForQuietZoneOnPDF417::GetRun(uint32_t index) const {
  if (index < m_uiRunCount) return m_puiRuns[index];
  // An index past the stored runs yields the run in progress, which makes the extra run counted by
  // GetRunCount readable.
  return m_uiCurrentRun;
}

void CFirstBlackPixelBackwardEventHandler::OnPixel(bool symbol, unsigned x, unsigned y) {
  if (m_uiState == 0) {
    if (symbol) {
      m_uiLastX = x;
      m_uiLastY = y;
      m_uiState = 2;
    } else {
      m_uiFirstX = x;
      m_uiFirstY = y;
      m_uiState = 1;
    }
  } else if (m_uiState == 2) {
    if (symbol) {
      m_uiLastX = x;
      m_uiLastY = y;
    } else {
      m_uiState = 3;
    }
  }
}

bool CQuietZoneEdge::operator()(bool black, uint32_t n, int32_t x, int32_t y, int32_t dx, int32_t dy) {
  const bool symbol = black == m_bBlackSymbol;
  const int32_t lastX = x + dx * static_cast<int32_t>(n - 1), lastY = y + dy * static_cast<int32_t>(n - 1);
  switch (m_uiState) {
    case 0:
      if (symbol) {
        m_iFirstX = x;
        m_iFirstY = y;
        m_iLastX = lastX;
        m_iLastY = lastY;
        m_uiState = 1;
      }
      return false;
    case 1:
    case 2:
      if (symbol) {
        m_iLastX = lastX;
        m_iLastY = lastY;
        m_uiState = 1;
        return false;
      }
      // The count restarts only after a symbol run; in state 2 it carries over, so a background
      // run split over several stretches still adds up. With quiet length 10, a stretch of 4
      // followed by one of 6 ends the walk.
      if (m_uiState == 1) m_uiBackground = 0;
      m_uiState = 2;
      // The run's pixel number m_uiQuietLength ends the walk.
      if (m_uiBackground + n >= m_uiQuietLength) {
        m_uiState = 3;
        return true;
      }
      m_uiBackground += n;
      return false;
    default:
      return true;
  }
}

bool CFirstBlackPixelBackwardEventHandler::operator()(bool black, uint32_t n, int32_t x, int32_t y, int32_t dx,
                                                      int32_t dy) {
  const bool symbol = black == m_bBlackSymbol;
  if (m_uiState == 0) {
    if (!symbol) {
      m_uiFirstX = static_cast<unsigned>(x);
      m_uiFirstY = static_cast<unsigned>(y);
      m_uiState = 1;
      // A background start pixel is itself the answer, so the walk ends at once.
      return true;
    }
    m_uiState = 2;
  } else if (m_uiState == 2) {
    if (!symbol) {
      m_uiState = 3;
      return true;
    }
  } else {
    return true;
  }
  // Each further symbol stretch moves the result to its far end, so when background or the end of
  // the line comes, it holds the bar pixel farthest back.
  m_uiLastX = static_cast<unsigned>(x + dx * static_cast<int32_t>(n - 1));
  m_uiLastY = static_cast<unsigned>(y + dy * static_cast<int32_t>(n - 1));
  return false;
}

bool CFirstBlackPixelBackwardEventHandler::GetStartCoordinates(unsigned& x, unsigned& y) const {
  if (m_uiState == 1) {
    x = m_uiFirstX;
    y = m_uiFirstY;
    return true;
  }
  if (m_uiState == 2 || m_uiState == 3) {
    x = m_uiLastX;
    y = m_uiLastY;
    return true;
  }
  // Only a walk that delivered no pixel gets here; x and y are then left unchanged.
  return false;
}

}  // namespace tnbc

#include "barcode/2d/pdf417/CPdf417LineHandlers.h"

#include <cmath>
#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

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
  if (m_uiRunCount < m_uiCapacity) m_puiRuns[m_uiRunCount++] = m_uiCurrentRun;
}

void CLookForQuietZoneOnPDF417::OnPixel(bool symbol, unsigned x, unsigned y) {
  ++m_uiPixelsSeen;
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

uint32_t CLookForQuietZoneOnPDF417::GetRunCount() const {
  return m_uiRunCount + (m_uiState == 1 && m_uiRunCount < m_uiCapacity ? 1 : 0);
}

uint32_t CLookForQuietZoneOnPDF417::GetRun(uint32_t index) const {
  if (index < m_uiRunCount) return m_puiRuns[index];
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
  return false;
}

}  // namespace tnbc

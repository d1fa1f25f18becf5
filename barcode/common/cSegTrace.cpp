#include "barcode/common/cSegTrace.h"

namespace tnbc {

void CSegTraceParserEventHandler::OnBlackRun(unsigned start, unsigned length) {
  if (m_uiCount >= m_uiCapacity) return;
  m_pRecords[m_uiCount++] = SegmentationRun{start, start + length - 1, nullptr};
}

void cSegTrace::FindBlackBarsInLine(const CImage& image, uint32_t row) {
  m_uiRow = row;
  m_uiRecordCount = 0;
  if (m_pRecords == nullptr || m_uiCapacity == 0) return;
  CSegTraceParserEventHandler handler(m_pRecords, m_uiCapacity - 1);
  CPixelsParser::ParseLine(handler, image, row, m_uiLeft, m_uiRight);
  m_pRecords[handler.m_uiCount] = SegmentationRun{m_uiRight + 2, m_uiRight + 2, nullptr};
  m_uiRecordCount = handler.m_uiCount + 1;
}

}  // namespace tnbc

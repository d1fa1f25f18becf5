// Reuse of a trace's run buffer: a trace made new again without giving back its storage.
#pragma once

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

// Makes `trace` what cTrace(kind, maximumLength, capacity) constructs: every run 0, no
// statistics, start and end at 0.
inline cTrace& FreshTrace(cTrace& trace, unsigned char kind, int maximumLength, int capacity) {
  if (trace.InitializeTrace(kind, maximumLength, capacity) != kStatusOk) {
    throw CBarcodeNgException(kStatusOutOfMemory);
  }
  trace.m_iStartX = 0;
  trace.m_iStartY = 0;
  trace.m_iEndX = 0;
  trace.m_iEndY = 0;
  trace.m_uiTracedLength = 0;
  return trace;
}

}  // namespace tnbc

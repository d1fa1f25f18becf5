/*
 * Lengthens a stored reading when a second one continues it at either end, and tells by false that
 * the second stands on its own. Merge tries the records in order and stops at the first that
 * accepts, so stored records are not joined with each other. Both corners of an end have to meet.
 */
#include "barcode/1d/detector/CBarcodeMerger.h"

#include <cmath>
#include <cstring>

namespace tnbc {

namespace {

// Euclidean distance truncated to an integer (64-bit differences).
int64_t Distance(int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
  const double dx = static_cast<double>(static_cast<int64_t>(xb) - xa);
  const double dy = static_cast<double>(static_cast<int64_t>(yb) - ya);
  return static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
}

bool Near(int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
  return static_cast<double>(Distance(xa, ya, xb, yb)) < CBarcodeMerger::c_dDistanceThreshold;
}

}  // namespace

bool CBarcodeMerger::MergeBarcodes(BARCODE& a, const BARCODE& b) {
  if (a.type != b.type || a.polarity != b.polarity || a.hasChecksum != b.hasChecksum) {
    return false;
  }
  // The comparison ends at the first NUL, so bytes left behind the text do not matter.
  if (strncmp(a.value, b.value, sizeof(a.value)) != 0) return false;
  if (Near(a.x3, a.y3, b.x2, b.y2) && Near(a.x4, a.y4, b.x1, b.y1)) {
    a.x3 = b.x3;
    a.y3 = b.y3;
    a.x4 = b.x4;
    a.y4 = b.y4;
    return true;
  }
  if (Near(a.x1, a.y1, b.x4, b.y4) && Near(a.x2, a.y2, b.x3, b.y3)) {
    a.x1 = b.x1;
    a.y1 = b.y1;
    a.x2 = b.x2;
    a.y2 = b.y2;
    return true;
  }
  return false;
}

bool CBarcodeMerger::Merge(BARCODE* array, uint32_t count, const BARCODE& b) {
  if (array == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (MergeBarcodes(array[i], b)) return true;
  }
  return false;
}

}  // namespace tnbc

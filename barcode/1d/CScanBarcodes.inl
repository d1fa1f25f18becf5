// Template part of CScanBarcodes.h.
#pragma once

#include <new>

#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

template <typename Body>
int32_t RunGuarded(Body&& body) {
  try {
    return body();
  } catch (const CBarcodeNgException& e) {
    return e.GetCode();
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  } catch (...) {
    return kStatusUnexpected;
  }
}

}  // namespace tnbc

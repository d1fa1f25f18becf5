// What the readers' export shells share: turning what a scan throws into a status, and the
// calls on a scanner behind an opaque handle. A Scanner has the members m_pDibSource (the
// host's bitmap), m_pResults and m_uiResultCount (the records of the last scan).
#pragma once

#include <cstdint>
#include <new>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/DibSource.h"

namespace tnbc {

// Runs `body` and turns what it throws into the scan exports' statuses.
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

namespace exports {

template <class Scanner>
Scanner* ScannerOf(void* handle) {
  return static_cast<Scanner*>(handle);
}

// A new scanner, or null when it cannot be made.
template <class Scanner>
void* NewScanner() {
  try {
    return new Scanner();
  } catch (...) {
    return nullptr;
  }
}

template <class Scanner>
void SetDibSource(void* handle, DibSource* source) {
  if (handle != nullptr) ScannerOf<Scanner>(handle)->m_pDibSource = source;
}

template <class Scanner>
DibSource* GetDibSource(void* handle) {
  return handle == nullptr ? nullptr : static_cast<DibSource*>(ScannerOf<Scanner>(handle)->m_pDibSource);
}

// Runs scan(scanner) guarded. Without a handle or a bitmap, or with a malformed bitmap, the
// scan is refused before any pixel is read or written.
template <class Scanner, typename Scan>
int32_t GuardedScan(void* handle, Scan scan) {
  if (handle == nullptr) return kStatusMissingSource;
  Scanner* scanner = ScannerOf<Scanner>(handle);
  if (scanner->m_pDibSource == nullptr) return kStatusMissingSource;
  if (ValidateDibSource(scanner->m_pDibSource) != kStatusOk) return kStatusMissingSource;
  return RunGuarded([&] { return scan(*scanner); });
}

template <class Scanner>
uint32_t ResultCount(void* handle) {
  return handle == nullptr ? 0u : ScannerOf<Scanner>(handle)->m_uiResultCount;
}

// Record `index` of the last scan, or null.
template <class Scanner>
auto Result(void* handle, uint32_t index) -> decltype(&ScannerOf<Scanner>(handle)->m_pResults[0]) {
  if (handle == nullptr) return nullptr;
  Scanner* s = ScannerOf<Scanner>(handle);
  if (s->m_pResults == nullptr || index >= s->m_uiResultCount) return nullptr;
  return &s->m_pResults[index];
}

}  // namespace exports
}  // namespace tnbc

// Status codes of the barcode readers and the exception that carries one out of the
// imaging library to a reader's entry point.
#pragma once

#include <cstdint>

namespace tnbc {

enum BarcodeStatus : int32_t {
  kStatusOk = 0,
  kStatusOutOfMemory = 10,
  kStatusMissingSource = 15,
  kStatusBufferFull = 16,
  kStatusUnexpected = 999,
  kStatusDetectionFailed = 5001,
  kStatusNoCandidate = 5003,
  kStatusReadFailed = 5004,
  kStatusSkewFailed = 5005,
  kStatusTraceNotPlaced = 5006,
  kStatusCornersTooClose = 5007,
  kStatusNoValidDecode = 5008,
  kStatusTraceCut = 5009,
};

// Thrown by value, caught by reference; holds nothing but the status code.
class CBarcodeNgException {
 public:
  explicit CBarcodeNgException(int32_t code) : code_(code) {}
  int32_t GetCode() const { return code_; }

 private:
  int32_t code_;
};

}  // namespace tnbc

// Status codes of the barcode readers and the exception that carries one out of the
// imaging library to a reader's entry point.
#pragma once

#include <cstdint>

namespace tnbc {

// The codes every barcode reader (2D and linear) reports or passes between its stages.
enum BarcodeStatus : int32_t {
  kStatusOk = 0,                  // success; for a stage: this candidate or pass worked
  kStatusOutOfMemory = 10,        // allocation of a buffer or object failed
  kStatusMissingSource = 15,      // scanner handle or source bitmap missing (or malformed)
  kStatusBufferFull = 16,         // a decoded value does not fit its result buffer
  kStatusUnexpected = 999,        // any other exception, or a failed median filter
  kStatusDetectionFailed = 5001,  // PDF417 and 1D detection failed at this candidate
  // 5002 is not used.
  kStatusNoCandidate = 5003,      // no candidate left in the image: stop searching it
  kStatusReadFailed = 5004,       // located, but reading modules or bars failed
  kStatusSkewFailed = 5005,       // skew detection failed
  kStatusTraceNotPlaced = 5006,   // trace start outside the region / no barcode pixel met;
                                  // 1D: edge or quiet zone not found
  kStatusCornersTooClose = 5007,  // 1D corner points too close together
  kStatusNoValidDecode = 5008,    // error correction or data decoding failed
  kStatusTraceCut = 5009,         // trace longer than its limit, or a white gap too long
  kStatusRegionUsedUp = 5010,     // trace reached the region edge, next parallel trace
                                  // would lie outside; 1D: region empty
  kStatusRegionEdge = 5011,       // trace reached the region edge, next parallel trace
                                  // still inside; 1D: a point lies outside the region
  kStatusTooFewRuns = 5012,       // PDF417 trace across the symbol has fewer than 17 runs
  kStatusPatternMismatch = 5013,  // 1D: runs do not match the symbology's patterns
  kStatusNoCheckCharacter = 5014, // 1D: decoded without a verified check character
  kStatusDataEndsInSegment = 5015,   // QR / Micro QR: data bits end inside a segment
  kStatusSegmentValueInvalid = 5016, // QR / Micro QR: a value its mode does not allow
  kStatusTimingNotFound = 5017,   // QR: timing patterns not found (position not forced)
  kStatusNoCandidateBlob = 5018,  // DataMatrix: the pass found no candidate blob
  kStatusNoRightQuietZone = 5019, // 1D: no right quiet zone within the searched length
};

// Thrown by value, caught by reference; holds nothing but the status code.
class CBarcodeNgException {
 public:
  explicit CBarcodeNgException(int32_t code) : code_(code) {}
  int32_t GetCode() const { return code_; }

 private:
  int32_t code_;
};

static_assert(sizeof(CBarcodeNgException) == 4, "the exception is one 32-bit status");

}  // namespace tnbc

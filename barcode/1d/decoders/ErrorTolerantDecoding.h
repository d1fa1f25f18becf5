// Error-tolerant decoding of raw runs: the run widths of a trace in pixels, as measured,
// matched group by group to the nearest pattern of each symbology. Per symbology a cheap
// test of the run count and of the start and stop shapes (0 accepts, 5013 rejects), and a
// decode function that runs the decoder's raw route on runs its test accepted.
#pragma once

#include <cstdint>

#include "barcode/1d/cBarcode.h"
#include "barcode/1d/decoders/CResult.h"
#include "barcode/common/cTrace.h"

namespace tnbc {

class c1DBarcodeScanner;

using RawTestFunction = int32_t (*)(const unsigned short* runs, unsigned count);
using RawDecodeFunction = int32_t (*)(const unsigned short* runs, unsigned count,
                                      CResult& result, unsigned short* flags);

int32_t BAR_TestIndustrial2of5_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestInverted2Of5_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestInter2Of5_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestMatrix2Of5_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestCode39_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestCodabar_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestBCDMatrix_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestCode128A_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestCode128B_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestCode128C_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestCode93_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestEAN13_Error(const unsigned short* runs, unsigned count);  // also UPC-A
int32_t BAR_TestEAN8_Error(const unsigned short* runs, unsigned count);
int32_t BAR_TestUPCE_Error(const unsigned short* runs, unsigned count);

// Each answers 0, 5014 or 5013; runs a test function would refuse (null, or a count out of
// its window) give 5013 without being read.
int32_t BAR_DecodeIndustrial2of5_Error(const unsigned short* runs, unsigned count,
                                       CResult& result, unsigned short* flags);
int32_t BAR_DecodeInverted2Of5_Error(const unsigned short* runs, unsigned count,
                                     CResult& result, unsigned short* flags);
int32_t BAR_DecodeInter2Of5_Error(const unsigned short* runs, unsigned count, CResult& result,
                                  unsigned short* flags);
int32_t BAR_DecodeMatrix2Of5_Error(const unsigned short* runs, unsigned count, CResult& result,
                                   unsigned short* flags);
int32_t BAR_DecodeCode39_Error(const unsigned short* runs, unsigned count, CResult& result,
                               unsigned short* flags);
int32_t BAR_DecodeCodabar_Error(const unsigned short* runs, unsigned count, CResult& result,
                                unsigned short* flags);
int32_t BAR_DecodeBCDMatrix_Error(const unsigned short* runs, unsigned count, CResult& result,
                                  unsigned short* flags);
// Code 128: the check symbol must verify (5013 otherwise, the read's text kept).
int32_t BAR_DecodeCode128_TypeA_Error(const unsigned short* runs, unsigned count,
                                      CResult& result, unsigned short* flags);
int32_t BAR_DecodeCode128_TypeB_Error(const unsigned short* runs, unsigned count,
                                      CResult& result, unsigned short* flags);
int32_t BAR_DecodeCode128_TypeC_Error(const unsigned short* runs, unsigned count,
                                      CResult& result, unsigned short* flags);
int32_t BAR_DecodeCode93_Error(const unsigned short* runs, unsigned count, CResult& result,
                               unsigned short* flags);
int32_t BAR_DecodeEAN13_Error(const unsigned short* runs, unsigned count, CResult& result,
                              unsigned short* flags);
int32_t BAR_DecodeUPCA_Error(const unsigned short* runs, unsigned count, CResult& result,
                             unsigned short* flags);
int32_t BAR_DecodeEAN8_Error(const unsigned short* runs, unsigned count, CResult& result,
                             unsigned short* flags);
int32_t BAR_DecodeUPCE_Error(const unsigned short* runs, unsigned count, CResult& result,
                             unsigned short* flags);

// One entry of the error-tolerant table. The Code 39 entry decodes through
// BAR_DecodeCode39_Error and then refuses a value whose start or stop runs do not hold the
// start and stop character (elements of the wrong class, an outer bar cut short), which the
// summed cost of the test lets through. No value of the table is a 2 of 5 family or BCD
// Matrix text of one character (its check digit alone).
struct ErrorTolerantEntry {
  int32_t type;  // BarcodeType1D bit
  RawTestFunction test;
  RawDecodeFunction decode;
};
constexpr unsigned kErrorTolerantEntryCount = 15;
extern const ErrorTolerantEntry c_xErrorTolerantEntries[kErrorTolerantEntryCount];

// Decodes the runs of a recorded trace, forwards and reversed as the barcode's directions
// allow, into the barcode: 0, 5014 (Code 128 and Matrix 2 of 5 without a verified check)
// or 5008 (an EAN/UPC read whose check digit fails counts as no decode). Throws
// CBarcodeNgException 10 when the reversed copy cannot be allocated. The
// scanner is not read.
int32_t DecodeWithErrorCheck(cBarcode& barcode, const c1DBarcodeScanner* scanner,
                             const cTrace& trace);

}  // namespace tnbc

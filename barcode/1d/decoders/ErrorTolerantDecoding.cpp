/*
 * Turns the measured run widths of one trace into a decoded barcode by trying symbology decoders
 * in turn. DecodeWithErrorCheck walks c_xErrorTolerantEntries and offers each row the runs as
 * recorded, then a reversed copy, as far as the allowed directions permit; a row's test must
 * accept before its decode function runs. The BAR_ functions choose a decoder class for the
 * TestWith and DecodeWith templates, which build the decoder locally, so no decoder instance
 * outlives a call. The first value to pass the check and content rules ends the search, which
 * makes the row order significant.
 */
#include "barcode/1d/decoders/ErrorTolerantDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/decoders/CBarcodeDecoders.h"
#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

// The count window and congruence of the decoder, then its start and stop shapes.
template <class Decoder>
int32_t TestWith(const unsigned short* runs, unsigned count) {
  const Decoder decoder;
  // The null and count tests come first because the shape comparison reads the runs.
  if (runs == nullptr || !decoder.PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  return decoder.HasCorrectFixedPatterns(runs, count) ? kDecodeOk : kDecodeInvalidSymbol;
}

// The decoder's raw route, on runs its test would accept by count.
template <class Decoder>
int32_t DecodeWith(const unsigned short* runs, unsigned count, CResult& result,
                   unsigned short* flags) {
  const Decoder decoder;
  // Repeats the count test so that a direct call, made without the matching test function, cannot
  // hand DecodeRuns a count outside the decoder's window.
  if (runs == nullptr || !decoder.PassesRunCountTest(count)) return kDecodeInvalidSymbol;
  return decoder.DecodeRuns(runs, count, result, flags);
}

// A copy of the runs in reverse order (freed by its destructor).
class ReversedRuns {
 public:
  ReversedRuns(const unsigned short* runs, unsigned count) {
    // An empty input leaves get() null, which TestWith and DecodeWith refuse before reading.
    // Otherwise runs 3, 1, 2 are held as 2, 1, 3.
    if (count == 0 || runs == nullptr) return;
    runs_ = static_cast<unsigned short*>(std::malloc(count * sizeof(unsigned short)));
    if (runs_ == nullptr) throw CBarcodeNgException(kStatusOutOfMemory);
    for (unsigned i = 0; i < count; ++i) runs_[i] = runs[count - 1 - i];
  }
  ReversedRuns(const ReversedRuns&) = delete;
  ReversedRuns& operator=(const ReversedRuns&) = delete;
  ~ReversedRuns() { std::free(runs_); }
  const unsigned short* get() const { return runs_; }

 private:
  unsigned short* runs_ = nullptr;
};

// Code 39's start and stop character, narrow (1) and wide (2) elements.
const unsigned kCode39Star[9] = {1, 2, 1, 1, 2, 1, 2, 1, 1};

// Sorts the caller's array in place, so its order is lost, and needs n of at least 1. For the six
// narrow runs of a star it averages the third and fourth; for the three wide ones it takes the
// second.
double Median(double* values, unsigned n) {
  std::sort(values, values + n);
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Whether nine runs (`outerFirst`: the first of them is the symbol's outer bar, else the
// last) hold Code 39's start and stop. The test before the raw route bounds only the summed
// cost of both, within which two elements of the wrong width class, or an outer bar cut
// short by a cover, pass: the end is then part of a character where the symbol was cut or
// covered, and Code 39 has no check character to tell. With the typical narrow and wide
// runs of the nine, the edges between them may stray by half a narrow run at one place (a
// mark moves one edge, and two runs with it), and the outer bar must be half a narrow run
// at least.
bool HoldsCode39Star(const unsigned short* runs, bool outerFirst) {
  // The sizes follow from kCode39Star, which has six narrow and three wide elements; a change to
  // that pattern must change them too.
  double narrow[6], wide[3];
  unsigned n = 0, w = 0;
  for (unsigned k = 0; k < 9; ++k) {
    if (kCode39Star[k] > 1) {
      wide[w++] = runs[k];
    } else {
      narrow[n++] = runs[k];
    }
  }
  const double N = Median(narrow, n);
  const double W = Median(wide, w);
  // Medians keep one damaged run from setting the scale. If wide is not above narrow, the nine
  // runs show no two width classes and cannot be the star.
  if (!(W > N)) return false;
  // With a narrow median of 4, an outer bar of 2 passes and one of 1 fails.
  if (!(2.0 * runs[outerFirst ? 0 : 8] >= N)) return false;
  // Compares running sums, that is edge positions, rather than single widths. With N = 4 and W =
  // 10, runs starting 4, 13, 1 put the second edge at 17 instead of 14, but the third is back at
  // 18, so only one edge strays. A first run of 10 instead of 4 shifts all eight edges by 6 and
  // fails.
  double expected = 0.0, actual = 0.0;
  unsigned strays = 0;
  for (unsigned k = 0; k + 1 < 9; ++k) {
    expected += kCode39Star[k] > 1 ? W : N;
    actual += runs[k];
    if (std::fabs(actual - expected) > 0.5 * N) ++strays;
  }
  return strays <= 1;
}

// Code 39's raw route; a value needs its start and stop character (HoldsCode39Star).
int32_t DecodeCode39HoldingEnds(const unsigned short* runs, unsigned count, CResult& result,
                                unsigned short* flags) {
  const int32_t status = BAR_DecodeCode39_Error(runs, count, result, flags);
  // At 18 runs or more the first nine and the last nine do not overlap, and the count is tested
  // before runs + count - 9 is formed. The last nine have their outer bar at the end, hence false.
  if ((status == kDecodeOk || status == kDecodeCheckNotVerified) &&
      !(count >= 18 && HoldsCode39Star(runs, true) &&
        HoldsCode39Star(runs + count - 9, false))) {
    // The decoder has already stored its text by now, so a refused value must be cleared from the
    // result.
    result.EmptyText();
    return kDecodeInvalidSymbol;
  }
  return status;
}

}  // namespace

// The test wrappers give each TestWith instantiation the plain signature of RawTestFunction, so
// that the table can point to it.
int32_t BAR_TestIndustrial2of5_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CIndustrial2Of5Decoder>(runs, count);
}
int32_t BAR_TestInverted2Of5_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CInverted2Of5Decoder>(runs, count);
}
int32_t BAR_TestInter2Of5_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CInterleaved2Of5Decoder>(runs, count);
}
int32_t BAR_TestMatrix2Of5_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CMatrix2Of5Decoder>(runs, count);
}
int32_t BAR_TestCode39_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CCode39Decoder>(runs, count);
}
int32_t BAR_TestCodabar_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CCodabarDecoder>(runs, count);
}
int32_t BAR_TestBCDMatrix_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CBcdMatrixDecoder>(runs, count);
}
int32_t BAR_TestCode128A_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CCode128TypeAFormatDecoder>(runs, count);
}
int32_t BAR_TestCode128B_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CCode128TypeBFormatDecoder>(runs, count);
}
int32_t BAR_TestCode128C_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CCode128TypeCFormatDecoder>(runs, count);
}
int32_t BAR_TestCode93_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CCode93Decoder>(runs, count);
}
int32_t BAR_TestEAN13_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CEan13Decoder>(runs, count);
}
int32_t BAR_TestEAN8_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CEan8Decoder>(runs, count);
}
int32_t BAR_TestUPCE_Error(const unsigned short* runs, unsigned count) {
  return TestWith<CUpceDecoder>(runs, count);
}

// The decode wrappers do the same for DecodeWith, answering 5013 for a refused count or else the
// status of DecodeRuns.
int32_t BAR_DecodeIndustrial2of5_Error(const unsigned short* runs, unsigned count,
                                       CResult& result, unsigned short* flags) {
  return DecodeWith<CIndustrial2Of5Decoder>(runs, count, result, flags);
}
int32_t BAR_DecodeInverted2Of5_Error(const unsigned short* runs, unsigned count,
                                     CResult& result, unsigned short* flags) {
  return DecodeWith<CInverted2Of5Decoder>(runs, count, result, flags);
}
int32_t BAR_DecodeInter2Of5_Error(const unsigned short* runs, unsigned count, CResult& result,
                                  unsigned short* flags) {
  return DecodeWith<CInterleaved2Of5Decoder>(runs, count, result, flags);
}
int32_t BAR_DecodeMatrix2Of5_Error(const unsigned short* runs, unsigned count, CResult& result,
                                   unsigned short* flags) {
  return DecodeWith<CMatrix2Of5Decoder>(runs, count, result, flags);
}
int32_t BAR_DecodeCode39_Error(const unsigned short* runs, unsigned count, CResult& result,
                               unsigned short* flags) {
  return DecodeWith<CCode39Decoder>(runs, count, result, flags);
}
int32_t BAR_DecodeCodabar_Error(const unsigned short* runs, unsigned count, CResult& result,
                                unsigned short* flags) {
  return DecodeWith<CCodabarDecoder>(runs, count, result, flags);
}
int32_t BAR_DecodeBCDMatrix_Error(const unsigned short* runs, unsigned count, CResult& result,
                                  unsigned short* flags) {
  return DecodeWith<CBcdMatrixDecoder>(runs, count, result, flags);
}
int32_t BAR_DecodeCode128_TypeA_Error(const unsigned short* runs, unsigned count,
                                      CResult& result, unsigned short* flags) {
  return DecodeWith<CCode128TypeAFormatDecoder>(runs, count, result, flags);
}
int32_t BAR_DecodeCode128_TypeB_Error(const unsigned short* runs, unsigned count,
                                      CResult& result, unsigned short* flags) {
  return DecodeWith<CCode128TypeBFormatDecoder>(runs, count, result, flags);
}
int32_t BAR_DecodeCode128_TypeC_Error(const unsigned short* runs, unsigned count,
                                      CResult& result, unsigned short* flags) {
  return DecodeWith<CCode128TypeCFormatDecoder>(runs, count, result, flags);
}
int32_t BAR_DecodeCode93_Error(const unsigned short* runs, unsigned count, CResult& result,
                               unsigned short* flags) {
  return DecodeWith<CCode93Decoder>(runs, count, result, flags);
}
int32_t BAR_DecodeEAN13_Error(const unsigned short* runs, unsigned count, CResult& result,
                              unsigned short* flags) {
  return DecodeWith<CEan13Decoder>(runs, count, result, flags);
}
// UPC-A has no test wrapper of its own: its table row uses BAR_TestEAN13_Error, while the count
// test made here is that of CUpcaDecoder.
int32_t BAR_DecodeUPCA_Error(const unsigned short* runs, unsigned count, CResult& result,
                             unsigned short* flags) {
  return DecodeWith<CUpcaDecoder>(runs, count, result, flags);
}
int32_t BAR_DecodeEAN8_Error(const unsigned short* runs, unsigned count, CResult& result,
                             unsigned short* flags) {
  return DecodeWith<CEan8Decoder>(runs, count, result, flags);
}
int32_t BAR_DecodeUPCE_Error(const unsigned short* runs, unsigned count, CResult& result,
                             unsigned short* flags) {
  return DecodeWith<CUpceDecoder>(runs, count, result, flags);
}

// Rows are tried from top to bottom and the first accepted value wins, so UPC-A, which shares the
// EAN-13 test, gets its turn only when the EAN-13 row gave no value. The number of rows must equal
// kErrorTolerantEntryCount: with fewer, the remaining entries would hold null function pointers
// that the search loop calls.
const ErrorTolerantEntry c_xErrorTolerantEntries[kErrorTolerantEntryCount] = {
    {Code39, BAR_TestCode39_Error, DecodeCode39HoldingEnds},
    {Code128, BAR_TestCode128A_Error, BAR_DecodeCode128_TypeA_Error},
    {Code128, BAR_TestCode128B_Error, BAR_DecodeCode128_TypeB_Error},
    {Code128, BAR_TestCode128C_Error, BAR_DecodeCode128_TypeC_Error},
    {Code93, BAR_TestCode93_Error, BAR_DecodeCode93_Error},
    {Ean13, BAR_TestEAN13_Error, BAR_DecodeEAN13_Error},
    {Ean8, BAR_TestEAN8_Error, BAR_DecodeEAN8_Error},
    {Upca, BAR_TestEAN13_Error, BAR_DecodeUPCA_Error},
    {Upce, BAR_TestUPCE_Error, BAR_DecodeUPCE_Error},
    {Industrial2Of5, BAR_TestIndustrial2of5_Error, BAR_DecodeIndustrial2of5_Error},
    {Inverted2Of5, BAR_TestInverted2Of5_Error, BAR_DecodeInverted2Of5_Error},
    {Interleaved2Of5, BAR_TestInter2Of5_Error, BAR_DecodeInter2Of5_Error},
    {Matrix2Of5, BAR_TestMatrix2Of5_Error, BAR_DecodeMatrix2Of5_Error},
    {Codabar, BAR_TestCodabar_Error, BAR_DecodeCodabar_Error},
    {BcdMatrix, BAR_TestBCDMatrix_Error, BAR_DecodeBCDMatrix_Error},
};

int32_t DecodeWithErrorCheck(cBarcode& barcode, const c1DBarcodeScanner*,
                             const cTrace& trace) {
  const unsigned short* runs = trace.m_pRuns;
  // Null runs count as zero runs, so nothing is copied and the tests refuse each attempt.
  const unsigned count = runs != nullptr ? trace.m_uiRunCount : 0;
  // One copy serves all rows. It is made before the directions are looked at, so running out of
  // memory can throw even for a forward-only barcode.
  const ReversedRuns reversed(runs, count);
  // With neither direction allowed, no test runs and the search ends in kStatusNoValidDecode.
  const bool tryForward = (barcode.directions & kForwardDirections) != 0;
  const bool tryReversed = (barcode.directions & kReversedDirections) != 0;

  for (const ErrorTolerantEntry& entry : c_xErrorTolerantEntries) {
    // Both directions of a row come before the next row, so a reversed match of an earlier
    // symbology beats a forward match of a later one.
    for (int direction = 0; direction < 2; ++direction) {
      const bool isReversed = direction == 1;
      if (isReversed ? !tryReversed : !tryForward) continue;
      const unsigned short* tried = isReversed ? reversed.get() : runs;
      if (entry.test(tried, count) != kDecodeOk) continue;
      // Bit 0x4000 tells the decode function that the runs are reversed. It is masked off before
      // the flags are stored, as barcode.reversed carries the direction.
      unsigned short flags = isReversed ? 0x4000 : 0;
      int32_t status = entry.decode(tried, count, barcode.result, &flags);
      barcode.checked = 0;
      // A decoded value still counts as a miss when its symbology demands a verified check it
      // lacks, or when HoldsData refuses its text. The text is then cleared so that it does not
      // linger while the search goes on.
      if ((status == kDecodeCheckNotVerified &&
           CBarcodeDecoders::RequiresVerifiedCheck(entry.type)) ||
          ((status == kDecodeOk || status == kDecodeCheckNotVerified) &&
           !CBarcodeDecoders::HoldsData(entry.type, barcode.result))) {
        barcode.result.EmptyText();
        status = kDecodeInvalidSymbol;
      }
      // Type, direction and flags are written only past this point, so failed attempts leave those
      // fields as they were.
      if (status != kDecodeOk && status != kDecodeCheckNotVerified) continue;
      barcode.type = entry.type;
      barcode.reversed = isReversed ? 1 : 0;
      barcode.flags = static_cast<uint16_t>(flags & ~0x4000u);
      if (status == kDecodeOk) {
        barcode.checked = 1;
        return kDecodeOk;
      }
      // Other symbologies accepted without a verified check also return 0, so a caller that needs
      // the difference must read barcode.checked, which stays 0 for them.
      return (entry.type == Code128 || entry.type == Matrix2Of5) ? kDecodeCheckNotVerified
                                                                 : kDecodeOk;
    }
  }
  return kStatusNoValidDecode;
}

}  // namespace tnbc

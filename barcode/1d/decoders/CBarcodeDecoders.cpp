#include "barcode/1d/decoders/CBarcodeDecoders.h"

#include <cstring>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/common/CBarcodeNgException.h"

namespace tnbc {

namespace {

// Digit sums of an intact Code 128 character (6 runs, 11 modules) and of the stop
// (7 runs, 13 modules), the digits being '0' + modules - 1.
constexpr unsigned kCode128CharacterSum = 6 * '0' + 5;
constexpr unsigned kCode128StopSum = 7 * '0' + 6;

unsigned DigitSum(const char* digits, unsigned count) {
  unsigned sum = 0;
  for (unsigned k = 0; k < count; ++k) sum += static_cast<unsigned char>(digits[k]);
  return sum;
}

// The first three digits of the stop (2, 3, 3 modules).
constexpr char kCode128StopHead[3] = {'1', '2', '2'};

// Code set (1 A, 2 B, 3 C) of the start character in the first six digits, 0 when they are
// no start character.
unsigned KeptStartSet(const char* digits) {
  const char* starts[3] = {CCode128TypeAFormatDecoder::c_xucStartPattern,
                           CCode128TypeBFormatDecoder::c_xucStartPattern,
                           CCode128TypeCFormatDecoder::c_xucStartPattern};
  if (digits[0] != '1') return 0;
  for (unsigned set = 0; set < 3; ++set) {
    if (std::memcmp(digits + 1, starts[set], 5) == 0) return set + 1;
  }
  return 0;
}

const unsigned* StartWidths(unsigned set) {
  return set == 1 ? CCode128TypeAFormatDecoder::c_xuiStartPattern
                  : set == 2 ? CCode128TypeBFormatDecoder::c_xuiStartPattern
                             : CCode128TypeCFormatDecoder::c_xuiStartPattern;
}

// Code set of the start whose remains, after losing two runs, are the four digits: its last
// four elements (the first bar and space lost) or its first three elements run together
// followed by the other three. 0 when no start leaves them.
unsigned RemnantStartSet(const char* digits) {
  for (unsigned set = 1; set <= 3; ++set) {
    const unsigned* w = StartWidths(set);
    const char tail[4] = {static_cast<char>('0' + w[2] - 1), static_cast<char>('0' + w[3] - 1),
                          static_cast<char>('0' + w[4] - 1), static_cast<char>('0' + w[5] - 1)};
    const char merged[4] = {static_cast<char>('0' + w[0] + w[1] + w[2] - 1), tail[1], tail[2],
                            tail[3]};
    if (std::memcmp(digits, tail, 4) == 0 || std::memcmp(digits, merged, 4) == 0) return set;
  }
  return 0;
}

// Whether `type` keeps 5014 as its final status.
bool KeepsUnverifiedStatus(unsigned entry) {
  return entry == CBarcodeDecoders::kCode128A || entry == CBarcodeDecoders::kCode128B ||
         entry == CBarcodeDecoders::kCode128C || entry == CBarcodeDecoders::kMatrix2Of5;
}

}  // namespace

bool CBarcodeDecoders::RequiresVerifiedCheck(int32_t type) {
  return type == Ean13 || type == Upca || type == Ean8 || type == Upce || type == Add5 ||
         type == Add2;
}

bool CBarcodeDecoders::HoldsData(int32_t type, const CResult& result) {
  switch (type) {
    case Industrial2Of5:
    case Inverted2Of5:
    case Interleaved2Of5:
    case Iata2Of5:
    case Matrix2Of5:
    case BcdMatrix: {
      const char* text = result.GetText();
      return text != nullptr && text[0] != '\0' && text[1] != '\0';
    }
    default:
      return true;
  }
}

const DecodeEntryPoint CBarcodeDecoders::xpfnDecode[kEntryCount] = {
    BAR_DecodeCode39,        BAR_DecodeCode128A,       BAR_DecodeCode128B,
    BAR_DecodeCode128C,      BAR_DecodeCode93,         BAR_DecodeEAN13,
    BAR_DecodeEAN8,          BAR_DecodeUPCA,           BAR_DecodeUPCE,
    BAR_DecodeAdd5,          BAR_DecodeAdd2,           BAR_DecodeIndustrial2of5,
    BAR_DecodeInverted2Of5,  BAR_DecodeInter2Of5,      BAR_DecodeIATA2Of5,
    BAR_DecodeMatrix2Of5,    BAR_DecodeCodabar,        BAR_DecodeBCDMatrix,
    BAR_DecodeDatalogic2Of5,
};

const int32_t CBarcodeDecoders::c_xiTypes[kEntryCount] = {
    Code39,          Code128,  Code128,      Code128,   Code93,         Ean13,
    Ean8,            Upca,     Upce,         Add5,      Add2,           Industrial2Of5,
    Inverted2Of5,    Interleaved2Of5, Iata2Of5, Matrix2Of5, Codabar,   BcdMatrix,
    Datalogic2Of5,
};

CBarcodeDecoders::CBarcodeDecoders()
    : decoders_{&code39_,         &code128A_,     &code128B_,        &code128C_, &code93_,
                &ean13_,          &ean8_,         &ean13_,           &upce_,     &add5_,
                &add2_,           &industrial2Of5_, &inverted2Of5_,  &interleaved2Of5_,
                &iata2Of5_,       &matrix2Of5_,   &codabar_,         &bcdMatrix_, &datalogic_} {}

int CBarcodeDecoders::Decode(unsigned entry, const CNormalizedRuns& runs, CResult& result,
                             unsigned short& flags) const {
  if (entry >= kEntryCount) return kDecodeInvalidSymbol;
  return xpfnDecode[entry](runs, result, flags);
}

void CBarcodeDecoders::OnValidChecksumBarcode(cBarcode& barcode, int type, unsigned flags) {
  barcode.type = type;
  barcode.reversed = 0;
  barcode.checked = 1;
  barcode.flags = static_cast<uint16_t>(flags);
}

void CBarcodeDecoders::OnNoValidChecksumBarcode(cBarcode& barcode, int type, unsigned flags) {
  barcode.type = type;
  barcode.reversed = 0;
  barcode.flags = static_cast<uint16_t>(flags);
}

int CBarcodeDecoders::DecodeBarcode(cBarcode& barcode, bool reconstructCode128) const {
  const CNormalizedRuns& forward = barcode.runs;
  const unsigned n = forward.count;
  const bool tryForward = (barcode.directions & kForwardDirections) != 0;
  const bool tryReversed = (barcode.directions & kReversedDirections) != 0;
  CNormalizedRuns& reversed = reversed_;
  if (tryReversed && forward.digits != nullptr) {
    reversed.Resize(n);
    for (unsigned k = 0; k < n; ++k) reversed.digits[k] = forward.digits[n - 1 - k];
  } else {
    reversed.Free();
  }

  for (unsigned entry = 0; entry < kEntryCount; ++entry) {
    const CFormatDecoder& decoder = *decoders_[entry];
    for (int direction = 0; direction < 2; ++direction) {
      const bool isReversed = direction == 1;
      if (isReversed ? !tryReversed : !tryForward) continue;
      const CNormalizedRuns& runs = isReversed ? reversed : forward;
      if (runs.digits == nullptr || !decoder.PassesRunCountTest(runs.count) ||
          !decoder.HasFixedPatterns(runs)) {
        continue;
      }
      unsigned short flags = 0;
      int status = xpfnDecode[entry](runs, barcode.result, flags);
      barcode.checked = 0;
      if ((status == kDecodeCheckNotVerified && RequiresVerifiedCheck(c_xiTypes[entry])) ||
          ((status == kDecodeOk || status == kDecodeCheckNotVerified) &&
           !HoldsData(c_xiTypes[entry], barcode.result))) {
        barcode.result.EmptyText();
        status = kDecodeInvalidSymbol;
      }
      if (status == kDecodeOk || status == kDecodeCheckNotVerified) {
        barcode.type = c_xiTypes[entry];
        barcode.reversed = isReversed ? 1 : 0;
        barcode.flags = flags;
        if (status == kDecodeOk) {
          barcode.checked = 1;
          return kDecodeOk;
        }
        return KeepsUnverifiedStatus(entry) ? kDecodeCheckNotVerified : kDecodeOk;
      }
    }
  }

  if (!reconstructCode128) return kStatusNoValidDecode;
  CNormalizedRuns rebuilt;
  if (!TryReconstructCode128(forward, rebuilt)) return kStatusNoValidDecode;
  return DecodeRebuiltCode128(barcode, rebuilt);
}

int CBarcodeDecoders::DecodeRebuiltCode128(cBarcode& barcode,
                                           const CNormalizedRuns& rebuilt) const {
  const unsigned characters = (rebuilt.count - 13) / 6;
  if (characters <= kMaxDecodedCharacters) {
    // The start the rebuilt runs hold (kept or rebuilt) names the code set.
    const unsigned keptSet = KeptStartSet(rebuilt.digits);
    const CCode128Decoder* sets[3] = {&code128A_, &code128B_, &code128C_};
    for (const CCode128Decoder* decoder : sets) {
      if (decoder->startSet != keptSet) continue;
      unsigned indexes[kMaxDecodedCharacters];
      bool all = true;
      for (unsigned j = 0; j < characters && all; ++j) {
        all = decoder->GetIndexFromHashCode(
            CFormatDecoder::GetHashCodeForPattern(rebuilt.digits + 6 + 6 * j, 6), indexes[j]);
      }
      if (!all) continue;
      unsigned short flags = 0;
      if (decoder->DecodeIndexes(indexes, characters, barcode.result, flags) == kDecodeOk) {
        OnValidChecksumBarcode(barcode, Code128, flags);
        return kDecodeOk;
      }
    }
  }
  barcode.result.EmptyText();
  return kStatusNoValidDecode;
}

bool CBarcodeDecoders::DecodeBarcode(int& status, cBarcode& barcode,
                                     const CFormatDecoder& decoder, unsigned entry,
                                     const CNormalizedRuns& runs) const {
  if (entry >= kEntryCount || runs.digits == nullptr || !decoder.PassesRunCountTest(runs.count)) {
    return false;
  }
  if (!decoder.HasFixedPatterns(runs)) {
    status = kDecodeInvalidSymbol;
    return false;
  }
  unsigned short flags = 0;
  status = xpfnDecode[entry](runs, barcode.result, flags);
  barcode.checked = 0;
  if ((status == kDecodeCheckNotVerified && RequiresVerifiedCheck(c_xiTypes[entry])) ||
      ((status == kDecodeOk || status == kDecodeCheckNotVerified) &&
       !HoldsData(c_xiTypes[entry], barcode.result))) {
    barcode.result.EmptyText();
    status = kDecodeInvalidSymbol;
  }
  if (status == kDecodeCheckNotVerified) {
    OnNoValidChecksumBarcode(barcode, c_xiTypes[entry], 0);
    if (!KeepsUnverifiedStatus(entry)) status = kDecodeOk;
    return true;
  }
  if (status == kDecodeOk) {
    OnValidChecksumBarcode(barcode, c_xiTypes[entry], 0);
    return true;
  }
  return false;
}

bool CBarcodeDecoders::TryReconstructCode128(const CNormalizedRuns& runs,
                                             CNormalizedRuns& rebuilt) {
  const int n = static_cast<int>(runs.count);
  const char* d = runs.digits;
  if (d == nullptr || n < 59 || (n + 1) % 6 != 0) return false;

  // Front scan: the first group of six digits that is not a whole character.
  int front = 0;
  while (front < n - 6 && DigitSum(d + front, 6) == kCode128CharacterSum) front += 6;

  // Back scan: from the stop backwards over whole characters.
  int end = n - 1;
  if (DigitSum(d + n - 7, 7) == kCode128StopSum) {
    end = n - 8;
    if (DigitSum(d + end - 5, 6) == kCode128CharacterSum) {
      end -= 6;
      while (end > 5 && DigitSum(d + end - 5, 6) == kCode128CharacterSum) end -= 6;
      end += 1;
    }
  }

  const auto at = [d](int k) { return static_cast<unsigned char>(d[k]); };
  // Where the rebuilt runs keep the read's first six digits, they must be a start character:
  // a read that begins inside a symbol is no Code 128 that lost two runs.
  const auto keepsStart = [d]() { return KeptStartSet(d) != 0; };
  if (front == 0 && end == 4) {
    // Broken start: the four digits left of it are dropped.
    const bool wideInFirstThree = at(0) >= '2' || at(1) >= '2' || at(2) >= '2';
    const bool accept = n != 59 && (wideInFirstThree || at(3) >= '2');
    if (!accept) return false;
    // Only the check character would then stand between a piece of a symbol and a wrong
    // text: the stop must be whole (not just thirteen modules), and the four digits must be
    // what a start leaves when it loses two runs, which names the code set. That start is
    // written where the start stood.
    if (std::memcmp(d + n - 7, CCode128Decoder::c_xucStopPattern, 6) != 0) return false;
    const unsigned set = RemnantStartSet(d);
    if (set == 0) return false;
    rebuilt.Resize(static_cast<uint32_t>(n + 2));
    WriteWidthDigits(rebuilt.digits, StartWidths(set), 6);
    std::memcpy(rebuilt.digits + 6, d + 4, static_cast<size_t>(n - 11));
    return true;
  }
  if (end == n - 1 && front == n - 5) {
    // Broken stop: the characters before it are kept. What is left of the stop must begin
    // with its first three elements (2, 3, 3 modules): a read that ends inside a character
    // is a truncated symbol, not a damaged stop.
    if (!keepsStart() || std::memcmp(d + front, kCode128StopHead, 3) != 0) return false;
    rebuilt.Resize(static_cast<uint32_t>(n + 2));
    std::memcpy(rebuilt.digits, d, static_cast<size_t>(front));
    return true;
  }
  if (front != 0 && end - front == 9) {
    // Broken last two characters: each identified from its four outer elements.
    if (!keepsStart()) return false;
    unsigned first = 0;
    unsigned last = 0;
    if (!CCode128Decoder::HasValidFirst4Bars(d + front, first) ||
        !CCode128Decoder::HasValidLast4Bars(d + end - 3, last)) {
      return false;
    }
    rebuilt.Resize(static_cast<uint32_t>(n + 2));
    std::memcpy(rebuilt.digits, d, static_cast<size_t>(front));
    WriteWidthDigits(rebuilt.digits + front, CCode128Decoder::c_xxuiPatterns[first], 6);
    WriteWidthDigits(rebuilt.digits + front + 6, CCode128Decoder::c_xxuiPatterns[last], 6);
    return true;
  }
  return false;
}

}  // namespace tnbc

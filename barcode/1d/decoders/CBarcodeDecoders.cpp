#include "barcode/1d/decoders/CBarcodeDecoders.h"

#include "barcode/1d/BarcodeRecords.h"

namespace tnbc {

const DecodeEntryPoint CBarcodeDecoders::xpfnDecode[kEntryCount] = {
    BAR_DecodeCode39,
    nullptr,  // Code 128 A
    nullptr,  // Code 128 B
    nullptr,  // Code 128 C
    BAR_DecodeCode93,
    nullptr,  // EAN-13
    nullptr,  // EAN-8
    nullptr,  // UPC-A
    nullptr,  // UPC-E
    nullptr,  // 5-digit add-on
    nullptr,  // 2-digit add-on
    BAR_DecodeIndustrial2of5,
    BAR_DecodeInverted2Of5,
    BAR_DecodeInter2Of5,
    BAR_DecodeIATA2Of5,
    BAR_DecodeMatrix2Of5,
    BAR_DecodeCodabar,
    BAR_DecodeBCDMatrix,
    BAR_DecodeDatalogic2Of5,
};

const int32_t CBarcodeDecoders::c_xiTypes[kEntryCount] = {
    Code39,          Code128,  Code128,      Code128,   Code93,         Ean13,
    Ean8,            Upca,     Upce,         Add5,      Add2,           Industrial2Of5,
    Inverted2Of5,    Interleaved2Of5, Iata2Of5, Matrix2Of5, Codabar,   BcdMatrix,
    Datalogic2Of5,
};

CBarcodeDecoders::CBarcodeDecoders()
    : decoders_{&code39_,          nullptr,     nullptr,     nullptr,    &code93_,
                nullptr,           nullptr,     nullptr,     nullptr,    nullptr,
                nullptr,           &industrial2Of5_, &inverted2Of5_, &interleaved2Of5_,
                &iata2Of5_,        &matrix2Of5_, &codabar_,  &bcdMatrix_, &datalogic_} {}

int CBarcodeDecoders::Decode(unsigned entry, const CNormalizedRuns& runs, CResult& result,
                             unsigned short& flags) const {
  if (entry >= kEntryCount || xpfnDecode[entry] == nullptr) return kDecodeInvalidSymbol;
  return xpfnDecode[entry](runs, result, flags);
}

}  // namespace tnbc

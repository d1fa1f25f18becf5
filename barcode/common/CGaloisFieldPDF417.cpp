/*
 * Defines the constant GF(929) tables and the shared field object.
 */
#include "barcode/common/CGaloisFieldPDF417.h"

namespace tnbc {

const std::array<uint32_t, 929> CGaloisFieldPDF417::c_xuiBasePowerN =
    gf_tables::PrimePowers<929>(929, 3);
// Leaving out 3^928 = 1 keeps log 1 at 0.
const std::array<uint32_t, 929> CGaloisFieldPDF417::c_xuiLog =
    gf_tables::Logarithms<929>(gf_tables::PrimePowers<929>(929, 3), 928);

const CGaloisFieldPDF417 CPgzDecoderPDF417::m_objGaloisFieldPDF417;

}  // namespace tnbc

/*
 * Builds the QR field's power and logarithm tables; the logarithms recompute the powers instead of
 * reading the other table, so neither depends on it.
 */
#include "barcode/common/CGaloisFieldQR.h"

namespace tnbc {

const std::array<uint32_t, 256> CGaloisFieldQR::c_xuiBasePowerN =
    gf_tables::BinaryPowers<256>(256, CGaloisFieldQR::c_uiPrimitive);
const std::array<uint32_t, 256> CGaloisFieldQR::c_xuiLog =
    gf_tables::Logarithms<256>(gf_tables::BinaryPowers<256>(256, CGaloisFieldQR::c_uiPrimitive), 256);

const CGaloisFieldQR CPgzDecoderQR::m_objGaloisFieldQR;

}  // namespace tnbc

/*
 * Computes the field's tables with constexpr helpers, ready before any run-time initialisation,
 * and defines the field object shared by users of the decoder settings.
 */
#include "barcode/common/CGaloisFieldDM.h"

namespace tnbc {

const std::array<uint32_t, 288> CGaloisFieldDM::c_xuiBasePowerN =
    gf_tables::BinaryPowers<288>(256, CGaloisFieldDM::c_uiPrimitive);
const std::array<uint32_t, 256> CGaloisFieldDM::c_xuiLog =
    gf_tables::Logarithms<256>(gf_tables::BinaryPowers<288>(256, CGaloisFieldDM::c_uiPrimitive), 256);

const CGaloisFieldDM CPgzDecoderDM::m_objGaloisFieldDM;

}  // namespace tnbc

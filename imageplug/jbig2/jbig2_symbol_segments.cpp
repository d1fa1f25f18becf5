// Symbol dictionary, text region, pattern dictionary and halftone region segments.
#include "imageplug/jbig2/jbig2_decoder.h"

namespace tn::jbig2 {

void JBIG2Decoder::ReadSymboleDictSeg() { SetError(kStatusUnsupported); }
void JBIG2Decoder::ReadTextRegionSeg(int) { SetError(kStatusUnsupported); }
void JBIG2Decoder::ReadPatternDictSeg() { SetError(kStatusUnsupported); }
void JBIG2Decoder::ReadHalfToneRegionSeg(int) { SetError(kStatusUnsupported); }
void JBIG2Decoder::DecodeTextRegion(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, uint32_t,
                                    int32_t, ATPixels, JBIG2SymboleDict**, int32_t, JBIG2Bitmap) {
  SetError(kStatusUnsupported);
}

}  // namespace tn::jbig2

// The fixed-font run of the layout analyser: candidate boxes of a region, and in the E-13B and
// CMC-7 contexts the symbols of one line found, repaired and read.
#pragma once

#include <cstdint>

#include "vision/ocr/TovanicLayoutAnalyser.h"

namespace tn::ocr {

// Called with the number of each step of the run as it begins; null outside tests (which use
// it to raise exceptions inside the run).
extern void (*g_fixedFontStepHook)(int step);

// A copy of a 1-bit image (rows `stride` bytes apart, in the caller's row order) whose rows
// 1..height-2 are rebuilt top to bottom: a black pixel with no black 4-neighbour vanishes, any
// other black pixel in columns 2..width-3 becomes a horizontal run (2 left, 1 right for E-13B;
// 2 on each side for CMC-7), which closes the bars of CMC-7 glyphs. Below width 5 those rows
// turn white. *block receives the allocation (freed with free); the result points at row 0.
// Null when memory runs out.
unsigned char* NormaliseStrokes(const unsigned char* bits, int32_t width, int32_t height,
                                int32_t stride, bool cmc7, unsigned char** block);

// The resolution the glyph rasters and the analyser's pixel limits are drawn for.
inline constexpr float kMicrDpi = 300.0f;

// The factor that brings a resolution to 300 dpi: 300 / dpi for 100 to 1200 dpi other than
// 300, else 1 (an unknown or implausible resolution is taken as it is).
float MicrScale(int32_t dpi);

// A top-down copy of a 1-bit image (rows `stride` bytes apart, in the caller's row order)
// resampled by the factors sx and sy: outWidth = round(width x sx), outHeight likewise, rows of
// *outStride bytes (a multiple of 4). A pixel is black when the bilinear (tent) weights of the
// black source pixels around its centre, the tent widened to the factor when shrinking, reach
// one half. Null when memory runs out or the result would not fit in 2^31 bytes; the caller
// frees it with free.
unsigned char* ResampleBitonal(const unsigned char* bits, int32_t width, int32_t height,
                               int32_t stride, float sx, float sy, int32_t* outWidth,
                               int32_t* outHeight, int32_t* outStride);

// The median length of the horizontal black runs in columns left..right-1 of rows
// top..bottom-1 (row y at bits + y x stride), runs cut at the rectangle's sides; 0 without ink.
int32_t MedianRunLength(const unsigned char* bits, int32_t stride, int32_t left, int32_t top,
                        int32_t right, int32_t bottom);

// A top-down copy of a 1-bit image (row y at bits + y x stride) whose strokes are made one
// pixel wider and taller (`thicker`: every black pixel also blackens its right and lower
// neighbours and the one diagonally between, and then in every column a white gap of at most
// `gap` pixels between two black pixels is closed) or one pixel narrower and shorter (a pixel
// stays black only when its left, upper and upper-left neighbours are black). Rows of
// *outStride bytes (a multiple of 4). Null when memory runs out or the copy would not fit in
// 2^31 bytes; the caller frees it with free.
unsigned char* MendStrokes(const unsigned char* bits, int32_t width, int32_t height,
                           int32_t stride, bool thicker, int32_t gap, int32_t* outStride);

// Lines whose median stroke run (MedianRunLength, at 300 dpi) is below kCmc7ThinStroke (CMC-7)
// are read with their strokes made thicker, closing bar gaps of up to kThinBarGap pixels; lines
// whose median reaches kCmc7ThickStroke (CMC-7) or kE13bThickStroke (E-13B) with them made
// thinner. The glyph rasters' own strokes lie between.
inline constexpr int32_t kCmc7ThinStroke = 3;
inline constexpr int32_t kCmc7ThickStroke = 11;
inline constexpr int32_t kE13bThickStroke = 10;
inline constexpr int32_t kThinBarGap = 3;

// The run on one rectangle of the engine's image (init done): candidates; in the symbol
// contexts 2 and 4 size filter, repair and reading; in the line contexts 3 and 5 the line,
// missing and unexpected symbols, reading and refinement, with limits from the resolution.
// `status` receives the status of the latest step; any exception ends the run (1, or 3 for an
// allocation failure).
void AnalyseFixedFontLine(TovanicLayoutAnalyser& engine, LayoutAnalysisContext context,
                          const int32_t* expected, int32_t expectedCount, int32_t& status,
                          float xDpi, float yDpi, int32_t left, int32_t top, int32_t width,
                          int32_t height, bool partialRegion);

}  // namespace tn::ocr

// Word segmentation refinement: one box per character of a recognised word, from its
// connected components (when they fall one per character) or from an alignment of the word
// with a picture drawn from the host's glyph templates (histograms of gradient orientations
// per column, aligned by dynamic time warping in a band).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>

#include "common/tn_export.h"

// One entry of the host's glyph table, indexed by UTF-16 code unit. A template is `width`
// bytes a row, row 0 at the top, rows 0 to `bottom`; values 0 to 255, ink high. The table
// must hold every code of the word and code 45, whose entry stands in for codes without a
// template (`present` 0). The table has no length: the caller vouches for it.
struct GlyphInfo {
  int32_t width;
  int32_t reserved0;
  int32_t reserved1;
  int32_t reserved2;
  int32_t top;
  int32_t bottom;
  int32_t present;
  const unsigned char* pixels;
};

// One character box of a word, inclusive, relative to the word's top-left corner.
struct GlyphBox {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  float score;
  int32_t code;
};

static_assert(sizeof(GlyphBox) == 24 && offsetof(GlyphBox, score) == 16 &&
                  offsetof(GlyphBox, code) == 20,
              "GlyphBox layout");
static_assert(offsetof(GlyphInfo, present) == 24 && offsetof(GlyphInfo, pixels) == 32 &&
                  sizeof(GlyphInfo) == 40,
              "GlyphInfo layout");

// Refines the character boxes of one word. `boxes`: its connected components relative to the
// word's top-left corner, each cut to the word (one empty or wholly outside it is left out).
// Page: 1 bit a pixel, most significant bit first, rows `stride` bytes apart; polarity 1: a
// set bit is background, else a clear bit is. Status 0 (success and method tell the outcome:
// method 1 components, 2 alignment; every box lies within 0 and the maximum right and
// bottom), 2 empty or invalid UTF-8 text, 3 out of memory, 9 a size argument out of range
// (maximum right outside 0..999998, maximum bottom outside 3..999998, word width or height
// <= 0 with a component given, a scaled word 1 pixel wide or high,
// no glyph table or page when the alignment needs them). On status 0 with success 1, the
// malloc'd array (one box per UTF-16 unit of the text, released with TOVANICTESS_Free), the
// count and the score are stored. Null out arguments are skipped.
TN_EXTERN_C TN_EXPORT int32_t TOVANICTESS_RefineWordSegmentation(
    const GlyphInfo* glyphs, Boxa* boxes, const unsigned char* bits, int32_t stride,
    int32_t polarity, int32_t maximumRight, int32_t maximumBottom, int32_t wordLeft,
    int32_t wordTop, int32_t wordWidth, int32_t wordHeight, const char* text,
    int32_t useComponents, int32_t* boxCount, GlyphBox** glyphBoxes, int32_t* success,
    int32_t* method, float* score);

// Releases an array of TOVANICTESS_RefineWordSegmentation (null is ignored).
TN_EXTERN_C TN_EXPORT void TOVANICTESS_Free(void* array);

namespace tn::ocr {

// UTF-8 to UTF-16 code units, one per element (a character beyond the Basic Multilingual
// Plane takes two). Throws std::range_error on invalid UTF-8.
std::wstring convertToWString(const std::string& text);

// Turns a column-major picture (W columns of H values) into gradient-orientation codes
// (0..255, -1 where flat) after two smoothing passes; the border keeps its values. Status 0,
// or 3 when its working copy cannot be allocated.
int OrientationTransform(std::vector<int32_t>& picture, int W, int H);

class WordSegmentationRefiner {
 public:
  // A box of the refinement (inclusive edges), with what the alignment assigns to it.
  struct Record {
    int32_t left, right, top, bottom;
    bool valid = true;
    int32_t assignedCount = -1;
    std::vector<int32_t> assigned;
  };

  // Runs the whole refinement; success and method are written as the outcome decides.
  WordSegmentationRefiner(const GlyphInfo* glyphs, Boxa* boxes, const unsigned char* bits,
                          int32_t stride, int32_t polarity, int32_t maximumRight,
                          int32_t maximumBottom, int32_t wordLeft, int32_t wordTop,
                          int32_t wordWidth, int32_t wordHeight, const std::wstring& text,
                          bool useComponents, int32_t& success, int32_t& method);

  int32_t getStat() const { return m_status; }
  float Score() const { return m_score; }
  const std::vector<Record>& Boxes() const { return m_results; }
  // Scaled word bitmap (0 ink, 255 background), its size and scale.
  const std::vector<uint8_t>& Bitmap() const { return m_bitmap; }
  int BitmapWidth() const { return m_bitmapWidth; }
  int BitmapHeight() const { return m_bitmapHeight; }
  float Scale() const { return m_scale; }
  int Band() const { return m_bitmapWidth < 5 ? 1 : m_bitmapWidth / 5; }

  // Shrinks the result boxes on the page while their chosen sides are all background.
  void cropCharBoxes(bool left, bool top, bool right, bool bottom);

 private:
  bool IsBackground(long long x, long long y) const;
  bool tryConnectedComponentsSeg();
  int setupBitmap();
  float segmentCharByDynamicProgramingHOG();
  void refineBoxes();
  // Brings every edge of the result boxes within 0 and the maximum right or bottom.
  void KeepWithinLimits();

  std::vector<Record> m_results;
  std::vector<uint8_t> m_bitmap;
  int m_bitmapWidth = 0;
  int m_bitmapHeight = 0;
  int32_t m_maximumRight;
  int32_t m_maximumBottom;
  int32_t m_wordLeft;
  int32_t m_wordTop;
  int32_t m_wordWidth;
  int32_t m_wordHeight;
  int32_t m_status = 0;
  int32_t m_stride;
  std::wstring m_text;
  const unsigned char* m_bits;
  int32_t m_polarity;
  bool m_useComponents;
  int m_characters;
  float m_score = 0.0f;
  std::vector<Record> m_components;
  const GlyphInfo* m_glyphs;
  float m_scale = 1.0f;
};

}  // namespace tn::ocr

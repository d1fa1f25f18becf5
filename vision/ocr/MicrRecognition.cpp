// Reading one symbol box: a template of the box is searched in every glyph raster of the
// font, the two best kept, and two shape rules separate look-alike E-13B glyphs.
#include <algorithm>
#include <cstring>

#include "vision/ocr/AnchorTemplate.h"
#include "vision/ocr/MicrGlyphs.h"
#include "vision/ocr/TovanicLayoutAnalyser.h"

E13BGlyph E13BGlyphTable[kE13BGlyphCount];
CMC7Glyph CMC7GlyphTable[kCMC7GlyphCount];

// Pairs each raster with the code a match reports. The order of the pointer lists has to agree
// with the code formulas, as nothing else ties a raster to its code.
void InitMicrGlyphTables() {
  const E13BRaster* e13b[kE13BGlyphCount] = {&E13B_0, &E13B_1, &E13B_2, &E13B_3, &E13B_4,
                                             &E13B_5, &E13B_6, &E13B_7, &E13B_8, &E13B_9,
                                             &E13B__A, &E13B__B, &E13B__C, &E13B__D};
  for (int i = 0; i < kE13BGlyphCount; ++i) {
    // Index 12 gives 'A' + 2 = 'C', the raster E13B__C. These are the letters that joined pieces
    // carry in assembledCode.
    E13BGlyphTable[i].code = i < 10 ? '0' + i : 'A' + (i - 10);
    std::memcpy(&E13BGlyphTable[i].raster, e13b[i], sizeof(E13BRaster));
  }
  const CMC7Raster* cmc7[kCMC7GlyphCount] = {
      &CMC7_0,   &CMC7_1,   &CMC7_2,   &CMC7_3,   &CMC7_4,   &CMC7_5,   &CMC7_6, &CMC7_7,
      &CMC7_8,   &CMC7_9,   &CMC7__s1, &CMC7__s2, &CMC7__s3, &CMC7__s4, &CMC7__s5, &CMC7_a,
      &CMC7_b,   &CMC7_c,   &CMC7_d,   &CMC7_e,   &CMC7_f,   &CMC7_g,   &CMC7_h, &CMC7_i,
      &CMC7_j,   &CMC7_k,   &CMC7_l,   &CMC7_m,   &CMC7_n,   &CMC7_o,   &CMC7_p, &CMC7_q,
      &CMC7_r,   &CMC7_s,   &CMC7_t,   &CMC7_u,   &CMC7_v,   &CMC7_w,   &CMC7_x, &CMC7_y,
      &CMC7_z};
  const char specials[] = {'/', '<', '#', '>', '^'};
  for (int i = 0; i < kCMC7GlyphCount; ++i) {
    // Indexes 10 to 14 take the specials in the order of s1 to s5, and letters begin at 15: index
    // 12 is '#', index 20 is 'F'.
    CMC7GlyphTable[i].code = i < 10 ? '0' + i : i < 15 ? specials[i - 10] : 'A' + (i - 15);
    std::memcpy(&CMC7GlyphTable[i].raster, cmc7[i], sizeof(CMC7Raster));
  }
}

namespace {

// The tables are filled when the library is loaded, before any export can run.
const bool kTablesReady = (InitMicrGlyphTables(), true);

// The list ends with a 0; a null or empty list allows every code.
bool Expected(const int32_t* expected, int32_t code) {
  if (expected == nullptr || expected[0] == 0) return true;
  for (const int32_t* c = expected; *c != 0; ++c)
    if (*c == code) return true;
  return false;
}

}  // namespace

// Cuts a window of at most glyph size from the box, matches it against the allowed glyphs and
// writes the two best codes and scores into the box. The box's edges are left as they are.
int32_t TovanicLayoutAnalyser::RecognizeBox(TovanicBox* box, const int32_t* expected,
                                            int32_t scaledWidth, int32_t scaledHeight) {
  if (box == nullptr) return m_status = kLayoutInvalid;
  const bool cmc7 = isCmc7();
  const int32_t glyphWidth = cmc7 ? kCMC7Width : kE13BWidth;
  const int32_t glyphHeight = cmc7 ? kCMC7Height : kE13BHeight;

  // 1. The window: a larger box centred on the glyph size, a smaller one whole.
  const int32_t w = box->right - box->left, h = box->bottom - box->top;
  const int32_t windowWidth = std::max(0, std::min(w, glyphWidth));
  const int32_t windowHeight = std::max(0, std::min(h, glyphHeight));
  // A box 44 wide against a 38 wide glyph starts (44 - 38) / 2 = 3 columns in, which leaves 3
  // columns out on the right as well.
  const int32_t windowLeft = box->left + (w >= glyphWidth + 1 ? (w - glyphWidth) / 2 : 0);
  const int32_t windowTop = box->top + (h >= glyphHeight + 1 ? (h - glyphHeight) / 2 : 0);

  // 2. Its template (pixels outside the image are background).
  tagAnchorTemplate* anchor = tn::ocr::NewAnchorTemplate1ROIClipped(
      m_bits, m_stride, m_width, m_height, windowLeft, windowTop, windowWidth, windowHeight);
  if (anchor == nullptr) return m_status = kLayoutOutOfMemory;

  // 3. Every glyph of the font, in table order; the two best kept.
  float bestScore = 0.0f, secondScore = 0.0f;
  // A code stays 0 when no allowed glyph scores above 0.
  int32_t bestCode = 0, secondCode = 0;
  const int count = cmc7 ? kCMC7GlyphCount : kE13BGlyphCount;
  for (int g = 0; g < count; ++g) {
    const int32_t code = cmc7 ? CMC7GlyphTable[g].code : E13BGlyphTable[g].code;
    if (!Expected(expected, code)) continue;
    const unsigned char* pixels =
        cmc7 ? CMC7GlyphTable[g].raster.pixels : E13BGlyphTable[g].raster.pixels;
    int32_t x = 0, y = 0, usedWidth = 0, usedHeight = 0;
    float score = 0.0f;
    m_status = tn::ocr::Anchor(anchor, pixels, 8, glyphWidth, glyphHeight, glyphWidth, 0, 0,
                               glyphWidth, glyphHeight, x, y, usedWidth, usedHeight, score, 1, 1,
                               scaledWidth, scaledHeight);
    // The comparison is strict, so on equal scores the glyph earlier in the table stays best and
    // the later one can become second.
    if (score > bestScore) {
      secondScore = bestScore;
      secondCode = bestCode;
      bestScore = score;
      bestCode = code;
    } else if (score > secondScore) {
      secondScore = score;
      secondCode = code;
    }
  }

  // 4. E-13B look-alikes.
  if (!cmc7) {
    // An 8 has ink in the middle, where a 0 is open. For a full 38 x 44 window the probe covers
    // columns 20 and 21 and rows 14 to 27; a single black pixel keeps the 8. The codes change but
    // the scores stay.
    if (bestCode == '8' && w >= 21 && h >= 21) {
      const int32_t x = windowLeft + windowWidth / 2 + 1;
      if (CountBlackPixels(x, windowTop + windowHeight / 3, 2, windowHeight / 3, 1) == 0) {
        bestCode = '0';
        secondCode = '8';
      }
    }
    if (bestCode == 'C' && secondCode == 'D' && w > 0) {
      // Adds the ink of the third row from the top and the third from the bottom. The limit of
      // 1000 is beyond any window width, so both rows are counted in full. At a width of 38 the
      // bound is 39.9, so 40 black pixels of 76 turn the on-us into a dash.
      const int32_t ink = CountBlackPixels(windowLeft, windowTop + 2, windowWidth, 1, 1000) +
                          CountBlackPixels(windowLeft, windowTop + windowHeight - 3, windowWidth,
                                           1, 1000);
      if (ink > windowWidth * 1.05) {
        bestCode = 'D';
        secondCode = 'C';
      }
    }
  }

  // 5-7.
  box->bestScore = bestScore;
  box->bestCode = bestCode;
  box->secondScore = secondScore;
  box->secondCode = secondCode;
  if (m_context == LayoutContextCmc7Line || m_context == LayoutContextE13bLine) box->line = 1;
  // The template is owned here, and no path returns between its creation and this call.
  tn::ocr::DeleteAnchorTemplate(anchor);
  return m_status;
}

// Words whose recognition would take the OCR library minutes, with a deadline or without,
// taken out of its way before the passes:
//  - a line whose image is too thin to hold a glyph at the page's resolution: the line
//    recognizer scales it to its input height, so a strip of one pixel becomes tens of
//    thousands of columns. It is left out (nothing can be read there).
//  - a word of more blobs than the legacy engine takes at once: the library cuts it in two
//    again and again and joins the halves, at a cost that grows with the cube of its blobs
//    (a photo read as one raw line). It is cut into pieces at its widest gaps, each a word
//    of its own.
// Ordinary text meets neither limit.
#pragma once

namespace tesseract {
class BLOCK_LIST;
class PAGE_RES;
class Tesseract;
}  // namespace tesseract

namespace tn::ocr {

// Most blobs of one word for the legacy engine: more than a line of print holds, also a line
// of noisy print read as one raw line; such a word takes the library about a second.
inline constexpr int kMostBlobsInAWord = 512;

// Smallest height of a line image that can hold a glyph: 2 points (1/72 inch) at the page's
// resolution, about 8 pixels at 300 dpi, and never under 8 pixels, below which no glyph can be
// read at any resolution (at 70 dpi 2 points are 2 pixels, which the line recognizer would
// scale eighteen times).
inline constexpr int kSmallestGlyphPoints = 2;
inline constexpr int kSmallestGlyphPixels = 8;

// Whether a line image `height` pixels high holds a glyph at `resolution` pixels per inch.
inline bool HoldsAGlyph(int height, int resolution) {
  return height >= kSmallestGlyphPixels &&
         static_cast<long long>(height) * 72 >=
             static_cast<long long>(resolution) * kSmallestGlyphPoints;
}

// Cuts every word of more than `mostBlobs` blobs into words of at most that many, at its
// widest gaps between blobs (in two where two pieces can hold it, else near the middle, again
// and again). Returns the words made.
int CutLongWords(tesseract::BLOCK_LIST* blocks, int mostBlobs = kMostBlobsInAWord);

// Deletes from `page` the words whose image for the line recognizer of `t` (the word's box
// widened to its row's line, or the whole image in the single-word and raw-line modes, as the
// library takes it) does not hold a glyph at the page's resolution. Returns the words deleted.
int DropLinesTooThinForGlyphs(tesseract::Tesseract& t, tesseract::PAGE_RES* page);

}  // namespace tn::ocr

// Words whose recognition would take the OCR library minutes, with a deadline or without,
// taken out of its way before the passes:
//  - a line whose image is too thin for the library to read a glyph in: the line recognizer
//    scales it to its input height, so a strip of one pixel becomes tens of thousands of
//    columns. It is left out (the library reads no glyph there, only noise).
//  - a word that the legacy engine would take too long over: the library cuts a word of more
//    than 24 blobs in two again and again and joins the halves, at a cost that grows with the
//    cube of its blobs (a photo read as one raw line, a leader of dots) and that nothing
//    interrupts. It is cut into pieces at its widest gaps, each a word of its own.
// Ordinary text meets neither limit.
#pragma once

namespace tesseract {
class BLOCK_LIST;
class PAGE_RES;
class Tesseract;
}  // namespace tesseract

namespace tn::ocr {

// Most blobs of one word for the legacy engine: more than a line of print holds, also a line
// of noisy print read as one raw line.
inline constexpr int kMostBlobsInAWord = 512;
// Most work of the legacy engine's joins of one word, in outlines of the word's blobs gone
// through (per box joined, twice every outline of the word): at most about 0.4 s of CPU (some
// 25 ns an outline), whatever splits the library makes. A word of blobs of one outline each
// reaches it at some 250 blobs; a line of print read as one word, at some 250 characters.
inline constexpr long long kMostJoinWork = 1LL << 24;

// Smallest height of a line image in which the library reads a glyph, at any resolution: 5
// pixels. In lower strips the tesseract CLI reads none of the text drawn to fill them (DejaVu
// faces at every size that fits, digits of a 3 x 4 pixel font, any stated resolution), only
// noise, and takes its time over it: the line recognizer scales a line to its input height of
// 36 pixels, a strip of one pixel to 36 times its width ("cc" on a black strip of 1000 x 1
// after 20 s, minutes on one of 5000 x 1). The page's stated resolution does not enter: it may
// be wrong, and the library reads lines of any height from this on.
inline constexpr int kSmallestGlyphPixels = 5;

// Whether the library can read a glyph in a line image `height` pixels high.
inline bool HoldsAGlyph(int height) { return height >= kSmallestGlyphPixels; }

// Cuts every word of more than `mostBlobs` blobs, or of more than kMostJoinWork, into words
// within both, at its widest gaps between blobs (in two where two pieces can hold its blobs,
// else in the middle half, again and again). Returns the words made.
int CutLongWords(tesseract::BLOCK_LIST* blocks, int mostBlobs = kMostBlobsInAWord);

// Deletes from `page` the words whose image for the line recognizer of `t` (the word's box
// widened to its row's line, or the whole image in the single-word and raw-line modes, as the
// library takes it) is too thin for the library to read a glyph in. Returns the words deleted.
int DropLinesTooThinForGlyphs(tesseract::Tesseract& t, tesseract::PAGE_RES* page);

}  // namespace tn::ocr

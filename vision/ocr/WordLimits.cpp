#include "vision/ocr/WordLimits.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "vision/ocr/TesseractInternals.h"
#include "imagedata.h"

namespace tn::ocr {

namespace {

using tesseract::C_BLOB;
using tesseract::TBOX;

// The first blob after the widest gap (left edge of a blob minus the rightmost edge before
// it) among the blobs [from, to) of a word starting at blob `lo`.
int WidestGap(const std::vector<C_BLOB*>& blobs, int lo, int from, int to) {
  int right = INT_MIN, best = from, widest = INT_MIN;
  for (int b = lo; b < to; ++b) {
    const TBOX box = blobs[b]->bounding_box();
    if (b >= from && box.left() - right > widest) {
      widest = box.left() - right;
      best = b;
    }
    right = std::max(right, static_cast<int>(box.right()));
  }
  return best;
}

// The library's legacy engine reads a word of more than this many blobs in two halves, split
// at its widest gap between blobs, each again in two while it has more, and joins the halves'
// results. Each join clips every box of the joined half to the word's blobs, going through
// every outline of the word twice per box.
constexpr int kLongestUndividedWord = 24;

// The outlines the library goes through for every box it clips to `blobs`.
long long OutlinesOf(const std::vector<C_BLOB*>& blobs, int lo, int hi) {
  long long outlines = 0;
  for (int b = lo; b < hi; ++b) outlines += std::max(1, blobs[b]->out_list()->length());
  return outlines;
}

// The most outlines the library goes through joining the halves of blobs[lo, hi) read as one
// word. Its splits fall where the blobs' gaps are widest, which among the equal gaps of dots,
// dither or a leader may be the first or last: halves of one blob less each time, at worst.
long long JoinWork(const std::vector<C_BLOB*>& blobs, int lo, int hi) {
  const long long n = hi - lo;
  if (n <= kLongestUndividedWord) return 0;
  // Boxes clipped over the joins of halves of n, n - 1, ... kLongestUndividedWord + 1 blobs.
  const long long boxes = (n * (n + 1) - kLongestUndividedWord * (kLongestUndividedWord + 1)) / 2;
  return 2 * boxes * OutlinesOf(blobs, lo, hi);
}

// Cut points (the first blob of every piece but the first) that leave every piece of blobs[lo,
// hi) at most `most` blobs and at most kMostJoinWork of work to join.
void CutPoints(const std::vector<C_BLOB*>& blobs, int lo, int hi, int most,
               std::vector<int>* starts) {
  if (hi - lo <= most && JoinWork(blobs, lo, hi) <= kMostJoinWork) {
    starts->push_back(lo);
    return;
  }
  // Over the blob limit: at the widest gap that leaves two pieces within it, where two can
  // hold the blobs; otherwise, and for the work alone, at the widest gap in the middle half.
  const int n = hi - lo;
  const int cut = n > most && n <= 2 * most
                      ? WidestGap(blobs, lo, lo + n - most, lo + most + 1)
                      : WidestGap(blobs, lo, lo + std::max(1, n / 4), hi - n / 4);
  CutPoints(blobs, lo, cut, most, starts);
  CutPoints(blobs, cut, hi, most, starts);
}

// Cuts `word` (which `it` is at) into words of at most `most` blobs; returns the words added.
int CutWord(tesseract::WERD_IT* it, int most) {
  tesseract::WERD* word = it->data();
  tesseract::C_BLOB_IT blobIt(word->cblob_list());
  std::vector<C_BLOB*> blobs;
  for (blobIt.mark_cycle_pt(); !blobIt.cycled_list(); blobIt.forward())
    blobs.push_back(blobIt.data());
  const int count = static_cast<int>(blobs.size());
  std::vector<int> starts;
  CutPoints(blobs, 0, count, most, &starts);
  if (starts.size() < 2) return 0;

  const bool endOfLine = word->flag(tesseract::W_EOL);
  // The first piece stays in the word; each later one moves to a new word after it.
  blobIt.move_to_first();
  for (int b = 0; b < starts[1]; ++b) blobIt.forward();
  for (size_t p = 1; p < starts.size(); ++p) {
    const int end = p + 1 < starts.size() ? starts[p + 1] : count;
    tesseract::C_BLOB_LIST pieceBlobs;
    tesseract::C_BLOB_IT pieceIt(&pieceBlobs);
    for (int b = starts[p]; b < end; ++b) {
      pieceIt.add_after_then_move(blobIt.extract());
      blobIt.forward();
    }
    auto* piece = new tesseract::WERD(&pieceBlobs, word);
    piece->set_blanks(1);
    piece->set_flag(tesseract::W_BOL, false);
    piece->set_flag(tesseract::W_EOL, endOfLine && end == count);
    piece->set_flag(tesseract::W_FUZZY_SP, false);
    piece->set_flag(tesseract::W_FUZZY_NON, false);
    it->add_after_then_move(piece);
  }
  word->set_flag(tesseract::W_EOL, false);
  return static_cast<int>(starts.size()) - 1;
}

}  // namespace

int CutLongWords(tesseract::BLOCK_LIST* blocks, int mostBlobs) {
  mostBlobs = std::max(1, mostBlobs);
  int made = 0;
  tesseract::BLOCK_IT blockIt(blocks);
  for (blockIt.mark_cycle_pt(); !blockIt.cycled_list(); blockIt.forward()) {
    tesseract::ROW_IT rowIt(blockIt.data()->row_list());
    for (rowIt.mark_cycle_pt(); !rowIt.cycled_list(); rowIt.forward()) {
      tesseract::WERD_IT wordIt(rowIt.data()->word_list());
      for (wordIt.mark_cycle_pt(); !wordIt.cycled_list(); wordIt.forward()) {
        tesseract::WERD* word = wordIt.data();
        // A row of one repeated character is read from one of its blobs; a word the library
        // reads whole is within both limits.
        const int blobs = word->cblob_list()->length();
        if (word->flag(tesseract::W_REP_CHAR) ||
            (blobs <= mostBlobs && blobs <= kLongestUndividedWord))
          continue;
        made += CutWord(&wordIt, mostBlobs);
      }
    }
  }
  return made;
}

namespace {

// Height of the image the line recognizer takes for `word` (after turning it to horizontal),
// as the library makes it: the word's box widened to its row's line (the whole image in the
// single-word and raw-line modes), padded, turned back to the image and cut to it. 0 when it
// takes none.
int LineImageHeight(const tesseract::Tesseract& t, const tesseract::WERD_RES& word,
                    const tesseract::ROW& row, const tesseract::BLOCK& block, bool wholeImage,
                    const TBOX& imageBox) {
  TBOX box = word.word->bounding_box();
  if (wholeImage) {
    box = TBOX(0, 0, t.ImageWidth(), t.ImageHeight());
  } else {
    const float baseline = row.base_line((box.left() + box.right()) / 2);
    const float bottom = baseline + row.descenders();
    const float top = baseline + row.x_height() + row.ascenders();
    if (bottom < box.bottom()) box.set_bottom(static_cast<int>(bottom));
    if (top > box.top()) box.set_top(static_cast<int>(top));
  }
  box.pad(tesseract::kImagePadding, tesseract::kImagePadding);
  const tesseract::FCOORD turn = block.re_rotation();
  if (block.pdblk.bounding_box().major_overlap(box)) box.rotate(turn);
  box &= imageBox;
  if (box.null_box()) return 0;
  const bool quarterTurn = turn.y() != 0.0f;
  return quarterTurn ? box.width() : box.height();
}

}  // namespace

int DropLinesTooThinForGlyphs(tesseract::Tesseract& t, tesseract::PAGE_RES* page) {
  const int mode = t.tessedit_pageseg_mode;
  const bool wholeImage = mode == tesseract::PSM_SINGLE_WORD || mode == tesseract::PSM_RAW_LINE;
  const tesseract::Image image = t.BestPix();
  const TBOX imageBox(0, 0, pixGetWidth(image), pixGetHeight(image));
  int dropped = 0;
  tesseract::PAGE_RES_IT it(page);
  for (it.restart_page(); it.word() != nullptr; it.forward()) {
    const int height =
        LineImageHeight(t, *it.word(), *it.row()->row, *it.block()->block, wholeImage, imageBox);
    if (height > 0 && !HoldsAGlyph(height)) {
      it.DeleteCurrentWord();
      ++dropped;
    }
  }
  return dropped;
}

}  // namespace tn::ocr

/*
 * Decodes a bitmap as a correction of a reference bitmap, pixel by pixel. DecodeRegion fills the
 * output with ones, then clears the pixels that turn out to be 0. Each pixel's context mixes
 * pixels already decoded with reference pixels around the same spot, read through RowView. Rows
 * must therefore run top to bottom and pixels left to right, with one decoder and one adapting
 * context table throughout.
 */
#include "imageplug/jbig2/jbig2_refinement_region.h"

#include <cstdint>

namespace tn::jbig2 {

namespace {

// A row of a bitmap that reads 0 outside the bitmap.
struct RowView {
  const uint8_t* row = nullptr;
  int32_t width = 0;
  uint32_t at(int32_t c) const {
    // The unsigned cast lets one comparison reject both sides: c = -1 becomes 0xFFFFFFFF, which is
    // never below width.
    if (row == nullptr || static_cast<uint32_t>(c) >= static_cast<uint32_t>(width)) return 0;
    return (row[c >> 3] >> (7 - (c & 7))) & 1u;
  }
  // Three pixels c - 1, c, c + 1, leftmost highest.
  uint32_t three(int32_t c) const { return (at(c - 1) << 2) | (at(c) << 1) | at(c + 1); }
};

// The 64-bit y lets callers add row offsets without wrapping; a null bitmap or a row outside it
// gives an empty view that reads 0.
RowView ViewOf(const JBIG2Bitmap* bitmap, int64_t y) {
  RowView v;
  if (bitmap != nullptr && bitmap->HasStorage() && y >= 0 && y < bitmap->GetHeight()) {
    v.row = bitmap->GetRows()[y];
    v.width = bitmap->GetWidth();
  }
  return v;
}

// Offsets so large that no reference pixel can be reached read the reference as empty.
constexpr int64_t kFarOffset = int64_t{1} << 30;

}  // namespace

ATPixels NominalRefinementAT() {
  ATPixels at{};
  at.x[0] = -1, at.y[0] = -1;
  at.x[1] = -1, at.y[1] = -1;
  return at;
}

// Any nonzero template becomes 1, so the table size check and the context layout agree. The
// pointers are borrowed and must outlive DecodeRegion.
JBIG2GenericRefinementRegion::JBIG2GenericRefinementRegion(ATPixels atPixels, ArithmeticDecoderStats* stats,
                                                           JBIG2Bitmap* output, const JBIG2Bitmap* reference,
                                                           JBIG2Arithmetic* decoder, int32_t tpgron,
                                                           int32_t templateNumber, int32_t referenceDx,
                                                           int32_t referenceDy)
    : templateNumber_(templateNumber != 0 ? 1 : 0),
      tpgron_(tpgron),
      referenceDx_(referenceDx),
      referenceDy_(referenceDy),
      atPixels_(atPixels),
      stats_(stats),
      output_(output),
      reference_(reference),
      decoder_(decoder) {}

int32_t JBIG2GenericRefinementRegion::DecodeRegion() {
  output_->SetBgColor(0xFF);
  output_->FillBackground();
  if (!output_->HasStorage()) return 0;
  // Contexts index the table unchecked below, so it must hold all 13-bit or 10-bit values.
  if (stats_ == nullptr || decoder_ == nullptr || stats_->GetContextSize() < ContextSize(templateNumber_))
    return kStatusDataExhausted;
  ContextEntry* entries = stats_->Entries();
  const int32_t width = output_->GetWidth();
  const int32_t height = output_->GetHeight();
  uint8_t* const* rows = output_->GetRows();

  const int64_t dx = referenceDx_;
  const int64_t dy = referenceDy_;
  const bool farAway = dx > kFarOffset || dx < -kFarOffset || dy > kFarOffset || dy < -kFarOffset;
  const JBIG2Bitmap* reference = farAway ? nullptr : reference_;
  // With no reference the column shift is irrelevant; 0 keeps a huge offset out of the 32-bit x -
  // rdx.
  const int32_t rdx = farAway ? 0 : static_cast<int32_t>(dx);

  // The context in which only the centre reference pixel is set: bit 6 in template 0, bit 3 in
  // template 1.
  const int32_t sltp = templateNumber_ == 0 ? 0x0040 : 0x0008;
  const int32_t at1x = atPixels_.x[0], at1y = atPixels_.y[0];
  const int32_t at2x = atPixels_.x[1], at2y = atPixels_.y[1];
  int ltp = 0;
  for (int32_t y = 0; y < height; ++y) {
    // The decoded bit toggles ltp, so prediction carries over to later rows until the next 1.
    if (tpgron_) ltp ^= decoder_->DecodeBitFast(entries, sltp);
    // With dy = 2, output row 5 refines reference row 3.
    const int64_t ry = static_cast<int64_t>(y) - dy;
    const RowView newUp = ViewOf(output_, y - 1);
    const RowView newCur = ViewOf(output_, y);
    const RowView refUp = ViewOf(reference, ry - 1);
    const RowView refCur = ViewOf(reference, ry);
    const RowView refDown = ViewOf(reference, ry + 1);
    const RowView newAt = ViewOf(output_, static_cast<int64_t>(y) + at1y);
    const RowView refAt = ViewOf(reference, ry + at2y);
    uint8_t* line = rows[y];
    for (int32_t x = 0; x < width; ++x) {
      const int32_t rx = x - rdx;
      if (ltp) {
        const uint32_t up = refUp.three(rx), mid = refCur.three(rx), down = refDown.three(rx);
        if ((up | mid | down) == 0) {
          line[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
          continue;
        }
        // All nine reference pixels are 1 and the output pixel already is, so no bit is read.
        if ((up & mid & down) == 7) continue;
      }
      uint32_t cx;
      if (templateNumber_ == 0) {
        cx = (newUp.at(x) << 12) | (newUp.at(x + 1) << 11) | (newCur.at(x - 1) << 10) | (refUp.at(rx) << 9) |
             (refUp.at(rx + 1) << 8) | (refCur.three(rx) << 5) | (refDown.three(rx) << 2) |
             (newAt.at(x + at1x) << 1) | refAt.at(rx + at2x);
      } else {
        cx = (newUp.three(x) << 7) | (newCur.at(x - 1) << 6) | (refUp.at(rx) << 5) | (refCur.three(rx) << 2) |
             (refDown.at(rx) << 1) | refDown.at(rx + 1);
      }
      if (!decoder_->DecodeBitFast(entries, static_cast<int32_t>(cx)))
        line[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
    }
    // Checked once per row, so the row in which the data ran out stays in the output.
    if (decoder_->Exhausted()) return kStatusDataExhausted;
  }
  return 0;
}

}  // namespace tn::jbig2

/*
 * Finds which way up a page's text stands and which script it uses by classifying a sample of its
 * blobs with the Tesseract library. DetectOS2 checks the engine mode and obtains a binary page,
 * orientation_and_script_detection takes the pictures out and builds text blocks, os_detect picks
 * blobs of usable shape, and os_detect_blobs classifies a sample of them through RunSweeps. The
 * scores gather in the OrientationRecord passed down, and the number of characters evaluated
 * travels back up. The shares come after that and the low-confidence reset last, because it needs
 * the strong flag from ComputeShares.
 */
#include "vision/ocr/OrientationDetection.h"

#include <leptonica/allheaders.h>

#include <cmath>
#include <memory>

#include "vision/ocr/CallingThreadOnly.h"
#include "vision/ocr/TessBaseAPIEx.h"
#include "vision/ocr/TesseractInternals.h"
#include "blobgrid.h"
#include "blread.h"
#include "imagefind.h"
#include "polyblk.h"
#include "stepblob.h"
#include "textord.h"
#include "thresholder.h"
#include "tprintf.h"

namespace tn::ocr::osd {

using tesseract::BLOBNBOX;
using tesseract::BLOBNBOX_C_IT;
using tesseract::BLOBNBOX_CLIST;
using tesseract::BLOBNBOX_IT;
using tesseract::TO_BLOCK;
using tesseract::TO_BLOCK_IT;
using tesseract::TO_BLOCK_LIST;

namespace {
// In pixels, for both width and height; a side of exactly 15 still passes.
constexpr int kMinimumSide = 15;
constexpr int kScripts = tesseract::kMaxNumberOfScripts;
}  // namespace

// The empty test comes first because the ratio divides by the width and then by itself. Taking the
// larger of the ratio and its inverse treats tall and wide boxes alike: a box 20 wide and 50 high
// has aspect 2.5, rejected with latinOnly (limit 2.0) and accepted without it (limit 3.5).
CandidateVerdict JudgeCandidate(int left, int bottom, int right, int top, bool latinOnly) {
  if (!(right > left && top > bottom)) return CandidateVerdict::kEmpty;
  const float aspectLimit = latinOnly ? 2.0f : 3.5f;
  const int width = right - left;
  const int height = top - bottom;
  const float ratio = std::fabs(static_cast<float>(height) / static_cast<float>(width));
  const float aspect = std::max(ratio, 1.0f / ratio);
  if (aspect > aspectLimit || height < kMinimumSide || width < kMinimumSide)
    return CandidateVerdict::kRejected;
  return CandidateVerdict::kAccepted;
}

// The bar is half the minimum, rounded down: a minimum of 5 lets 2 candidates through. A maximum
// below that half makes the answer true however many candidates there are.
bool TooFewCandidates(int candidates, int minimum, int maximum) {
  return std::min(candidates, maximum) < minimum / 2;
}

int SamplingStride(int candidates, int maximum) {
  if (maximum <= 0) return 1;  // nothing is tried; no division by zero
  // Rounding down keeps the last sampled index inside the list: 250 candidates with a maximum of
  // 100 give stride 2, so a sweep covers indices 0 to 198. With fewer candidates than the maximum
  // the quotient floors to 0 and the stride becomes 1.
  const float stride = std::floor(static_cast<float>(candidates) / static_cast<float>(maximum));
  return stride < 1.0f ? 1 : static_cast<int>(stride);
}

// The larger the part of the maximum already tried, the lower the confidence per character that
// ends the sweep. With a maximum of 100, 25 characters need a total of about 5 (0.2 each), 80 need
// about 6.4 (0.08 each), and 10 never suffice.
bool StopSweep(int evaluated, int maximum, float confidence) {
  if (evaluated <= 0 || maximum <= 0) return false;
  const float q = static_cast<float>(evaluated) / static_cast<float>(maximum);
  const double e = static_cast<double>(confidence / static_cast<float>(evaluated));
  // Widening the float quotient decides the borders: 20 of 100 lies slightly above 0.2 as a double
  // and already enters the lowest band, while 70 of 100 lies slightly below 0.7 and stays in the
  // band before the last.
  const double qd = q;
  if (qd > 0.7) return e >= 0.08;
  if (q > 0.5f) return e >= 0.1;
  if (qd > 0.4) return e >= 0.12;
  if (qd > 0.3) return e >= 0.15;
  if (qd > 0.2) return e >= 0.2;
  return false;
}

int RunSweeps(int candidates, int maximum, const ClassifyCandidate& classify) {
  const int attempts = std::min(candidates, maximum);
  const int stride = SamplingStride(candidates, maximum);
  int evaluated = 0;
  float e = 0.0f;
  const auto sweep = [&](int offset) {
    for (int i = 0; i < attempts; ++i) {
      const long long index = static_cast<long long>(stride) * i + offset;
      if (index >= candidates) continue;
      const float confidence = classify(static_cast<int>(index));
      ++evaluated;
      e = confidence / static_cast<float>(evaluated);
      // Leaves the current sweep; e keeps the value that stopped it.
      if (StopSweep(evaluated, maximum, confidence)) break;
    }
  };
  sweep(0);
  // Tries the neighbours of the first sample when the result was weak but not nil. An early stop
  // needs e of about 0.08 or more, so it rules this sweep out. The count carries on from the first
  // sweep, so the returned number can exceed the maximum.
  if (stride >= 2 && e > 0.001f && e < 0.01f) sweep(1);
  return evaluated;
}

// A strong script share protects the detected orientation unless the evidence is thinner still.
// For 8 characters with total confidence 0.4, r is about 0.05: a weak result is reset, a strong
// one is kept because 8 is not below 5.
bool ResetOrientation(float orientationConfidence, int evaluated, int orientation, bool strong,
                      int textBlocks, int blobTotal) {
  if (evaluated <= 0) return false;
  const double r = static_cast<double>(orientationConfidence / static_cast<float>(evaluated));
  return r < 0.075 && evaluated < 10 && orientation != 0 &&
         (!strong || (evaluated < 5 && textBlocks != blobTotal && r < 0.05));
}

void ComputeShares(OrientationRecord& record, int orientation, int script, int latin, int common,
                   bool& strong) {
  const float* scores = record.os.scripts_na[orientation];
  const bool inRange = script >= 0 && script < kScripts;
  const bool latinInRange = latin >= 0 && latin < kScripts;
  const bool commonInRange = common >= 0 && common < kScripts;
  const float commonScore = commonInRange ? scores[common] : 0.0f;
  const float latinScore = latinInRange ? scores[latin] : 0.0f;
  int best = inRange ? static_cast<int>(scores[script]) : 0;
  if (inRange && (script == latin || script == common))
    best = static_cast<int>(static_cast<float>(best) + commonScore);
  int total = 0;
  // The running total is cut to an integer after each addition: scores 2.7 and 1.6 give 2, then 3.
  // With the first as best script its share is 2 / 3, below the 0.7 needed for strong.
  for (int i = 0; i < kScripts; ++i) total = static_cast<int>(static_cast<float>(total) + scores[i]);
  record.voteTotal = total;
  if (total >= 1) {
    record.bestScriptShare = static_cast<float>(best) / static_cast<float>(total);
    record.commonShare = commonScore / static_cast<float>(total);
    record.latinShare = latinScore / static_cast<float>(total);
    strong = record.bestScriptShare >= 0.7f;
  } else {
    record.bestScriptShare = 1.0f;
    record.latinShare = 0.0f;
    // With no votes to weigh, strong makes the reset harder to trigger.
    strong = true;
  }
}

int os_detect_blobs(const std::vector<int>* allowedScripts, BLOBNBOX_CLIST* candidates,
                    OrientationRecord* record, tesseract::Tesseract* tess, int minimum,
                    int maximum) {
  OrientationRecord local;
  if (record == nullptr) record = &local;
  tesseract::OSResults* os = &record->os;
  os->unicharset = &tess->unicharset;
  tesseract::OrientationDetector orientation(allowedScripts, os);
  tesseract::ScriptDetector script(allowedScripts, os, tess);
  // add_script returns the existing id for a name already in the table, so repeated detections add
  // no duplicates.
  for (const char* name : {"Katakana", "Hiragana", "Han", "Hangul", "Japanese", "Korean", "Latin",
                           "Fraktur", "Common", "Arabic"})
    tess->unicharset.add_script(name);

  const int count = candidates->length();
  if (TooFewCandidates(count, minimum, maximum)) {
    tesseract::tprintf("Too few characters. Skipping this page\n");
    return 0;
  }
  std::vector<BLOBNBOX*> blobs;
  blobs.reserve(count);
  BLOBNBOX_C_IT it(candidates);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) blobs.push_back(it.data());

  tess->tess_cn_matching.set_value(true);
  tess->tess_bn_matching.set_value(false);
  // Puts both settings back to their defaults on leaving the function, by exception too; values
  // set before the call are not brought back.
  struct Restore {
    tesseract::Tesseract* tess;
    ~Restore() {
      tess->tess_cn_matching.ResetToDefault();
      tess->tess_bn_matching.ResetToDefault();
    }
  } restore{tess};

  return RunSweeps(static_cast<int>(blobs.size()), maximum, [&](int index) {
    tesseract::os_detect_blob(blobs[index], &orientation, &script, os, tess);
    // The orientation must be updated first, since the best script is chosen among the scores of
    // that orientation.
    os->update_best_orientation();
    os->update_best_script(os->best_result.orientation_id);
    return os->best_result.oconfidence;
  });
}

int os_detect(const std::vector<int>* allowedScripts, TO_BLOCK_LIST* blocks,
              OrientationRecord* record, tesseract::Tesseract* tess, int minimum, int maximum,
              bool latinOnly, int* blobTotal) {
  int total = 0;
  BLOBNBOX_CLIST candidates;
  BLOBNBOX_C_IT out(&candidates);
  TO_BLOCK_IT blockIt(blocks);
  for (blockIt.mark_cycle_pt(); !blockIt.cycled_list(); blockIt.forward()) {
    TO_BLOCK* block = blockIt.data();
    const tesseract::POLY_BLOCK* polygon = block->block->pdblk.poly_block();
    // A block without a polygon counts as text.
    if (polygon != nullptr && !polygon->IsText()) continue;
    BLOBNBOX_IT blobIt(&block->blobs);
    for (blobIt.mark_cycle_pt(); !blobIt.cycled_list(); blobIt.forward()) {
      BLOBNBOX* blob = blobIt.data();
      const tesseract::TBOX box = blob->cblob()->bounding_box();
      const CandidateVerdict verdict =
          JudgeCandidate(box.left(), box.bottom(), box.right(), box.top(), latinOnly);
      if (verdict == CandidateVerdict::kEmpty) continue;
      ++total;
      if (verdict == CandidateVerdict::kAccepted) out.add_to_end(blob);
    }
  }
  if (blobTotal != nullptr) *blobTotal = total;
  const int n = os_detect_blobs(allowedScripts, &candidates, record, tess, minimum, maximum);
  // Drops the links only; the blobs still belong to their text blocks.
  candidates.shallow_clear();
  return n;
}

// The record must not be null, as it is written whenever a character was evaluated. It should also
// be fresh, because classification adds to the scores it already holds.
int orientation_and_script_detection(OrientationRecord* record, tesseract::Tesseract* tess,
                                     bool latinOnly, int minimum, int maximum) {
  tesseract::Image binary = tess->pix_binary();
  if (binary == nullptr) return 0;
  const int width = pixGetWidth(binary);
  const int height = pixGetHeight(binary);
  tesseract::BLOCK_LIST blocks;
  tesseract::FullPageBlock(width, height, &blocks);

  tesseract::Image mask = tesseract::ImageFind::FindImages(binary, nullptr);
  if (mask != nullptr) {
    // Works in place on the engine's own binary page, so the picture areas stay cleared there
    // after the detection.
    pixSubtract(binary, binary, mask);
    mask.destroy();
  }

  TO_BLOCK_LIST textBlocks;
  tess->mutable_textord()->find_components(binary, &blocks, &textBlocks);
  if (!textBlocks.empty()) {
    tess->mutable_textord()->filter_blobs(tesseract::ICOORD(width, height), &textBlocks, true);
  } else {
    tess->mutable_textord()->find_components(binary, &blocks, &textBlocks);
  }

  const int latin = tess->unicharset.get_script_id_from_name("Latin");
  const int common = tess->unicharset.get_script_id_from_name("Common");
  std::vector<int> allowed;
  // An empty list, passed when latinOnly is false, means no restriction to the detectors.
  if (latinOnly) allowed = {latin, common};

  const int textBlockCount = textBlocks.length();
  int blobTotal = 0;
  const int n = os_detect(&allowed, &textBlocks, record, tess, minimum, maximum, latinOnly,
                          &blobTotal);
  if (n > 0) {
    const int o = record->os.best_result.orientation_id;
    const int s = record->os.best_result.script_id;
    bool strong = true;
    ComputeShares(*record, o, s, latin, common, strong);
    // Points at a string held by the engine's character set, so it must not be used after the
    // engine is gone.
    record->scriptName = record->os.unicharset->get_script_from_script_id(s);
    record->orientationBeforeReset = o;
    if (ResetOrientation(record->os.best_result.oconfidence, n, o, strong, textBlockCount,
                         blobTotal))
      record->os.best_result.orientation_id = 0;
  }
  return n;
}

}  // namespace tn::ocr::osd

namespace tn::ocr {

int TessBaseAPIEx::DetectOS2(osd::OrientationRecord* record, int minimum, int maximum,
                             bool latinOnly) {
  CallingThreadOnly oneThread;
  if (tesseract_ == nullptr) return 0;
  // Mode 0 is the library's classic engine without LSTM; -1 reports another mode in the main or a
  // sub-language, before earlier results are cleared.
  if (static_cast<int>(tesseract_->tessedit_ocr_engine_mode) != 0) return -1;
  for (int i = 0; i < tesseract_->num_sub_langs(); ++i)
    if (static_cast<int>(tesseract_->get_sub_lang(i)->tessedit_ocr_engine_mode) != 0) return -1;
  ClearResults();
  if (tesseract_->pix_binary() == nullptr) {
    // Thresholding needs an image.
    if (thresholder_ == nullptr || thresholder_->IsEmpty()) return 0;
    if (!Threshold(static_cast<Pix**>(*tesseract_->mutable_pix_binary()))) return 0;
  }
  return osd::orientation_and_script_detection(record, tesseract_, latinOnly, minimum, maximum);
}

}  // namespace tn::ocr

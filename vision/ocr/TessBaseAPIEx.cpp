#include "vision/ocr/TessBaseAPIEx.h"

#include <tesseract/ocrclass.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vision/ocr/CallingThreadOnly.h"
#include "vision/ocr/InWordDeadline.h"
#include "vision/ocr/LayoutDeadline.h"
#include "vision/ocr/RecognitionPasses.h"
#include "vision/ocr/TesseractInternals.h"
#include "vision/ocr/WordLimits.h"
#include "boxread.h"
#include "thresholder.h"

namespace tn::ocr {

using tesseract::PAGE_RES;
using tesseract::PAGE_RES_IT;

// The recognizer's document statistics, which the library keeps private. Pass 1 counts the
// page's words there, and the legacy engine's closing passes divide their progress by that
// count (see WordsCounted).
struct StatsMember {
  using Type = tesseract::TesseractStats tesseract::Tesseract::*;
  friend Type MemberOf(StatsMember);
};
template struct HandOut<StatsMember, &tesseract::Tesseract::stats_>;

namespace {

// Whether every box of the line-box file of `imageName` names some text. The library's word
// re-segmentation follows its own list into a loop of moved blobs on a box without text, and
// crashes; such a file (or one that cannot be read) is refused before it gets there.
bool LineBoxesNameTheirText(const std::string& imageName, int page) {
  std::vector<tesseract::TBOX> boxes;
  std::vector<std::string> texts;
  if (!tesseract::ReadAllBoxes(page, true, imageName.c_str(), &boxes, &texts, nullptr, nullptr))
    return false;
  for (const std::string& text : texts)
    if (text.empty()) return false;
  return true;
}

// Whether the library's second-pass classifier reads words of `t`. The second pass tries the
// main language first and stops at a language that gives no result: so only a main language
// on the legacy engine reads, and not with the second pass switched off or replaced by the
// adaption test (which the minimal rejection on pass 1 switches on).
bool SecondPassReads(const tesseract::Tesseract& t) {
  return t.tessedit_ocr_engine_mode != tesseract::OEM_LSTM_ONLY &&
         t.tessedit_tess_adaption_mode != 0 && !t.tessedit_test_adaption &&
         !t.tessedit_minimal_rej_pass1;
}

// Whether the fuzzy-space clean-up can compare the spacings it tries. It reads each re-spaced
// word with the second-pass classifier of the last language used, which gives nothing on a
// language on LSTM only; such a word then reaches the library's scoring without any result.
bool RespacedWordsAreRead(const tesseract::Tesseract& t) {
  if (t.tessedit_ocr_engine_mode == tesseract::OEM_LSTM_ONLY) return false;
  for (int i = 0; i < t.num_sub_langs(); ++i)
    if (t.get_sub_lang(i)->tessedit_ocr_engine_mode == tesseract::OEM_LSTM_ONLY) return false;
  return true;
}

// Gives a word that no pass has read the library's record of a failed word without any
// character: the library's output pass and clean-up read every word, and the last step of its
// passes drops such a word from the page.
void GiveEmptyResult(tesseract::WERD_RES* word, const tesseract::UNICHARSET& unicharset) {
  word->ClearResults();
  word->SetupWordScript(unicharset);
  word->chopped_word = new tesseract::TWERD;
  word->rebuild_word = new tesseract::TWERD;
  word->bln_boxes = new tesseract::BoxWord;
  word->box_word = new tesseract::BoxWord;
  auto* choice = new tesseract::WERD_CHOICE(&unicharset);
  choice->make_bad();
  word->LogNewRawChoice(choice);
  word->LogNewCookedChoice(1, false, choice);  // takes the choice
  word->tess_failed = true;
  word->done = true;
}

}  // namespace

bool TessBaseAPIEx::ReadsWords() const {
  if (tesseract_ == nullptr) return false;
  const int mode = tesseract_->tessedit_pageseg_mode;
  return mode != tesseract::PSM_AUTO_ONLY && mode != tesseract::PSM_OSD_ONLY &&
         !tesseract_->tessedit_train_line_recognizer &&
         !tesseract_->tessedit_make_boxes_from_boxes && !tesseract_->lang.empty();
}

bool TessBaseAPIEx::ThresholdForLayout() {
  if (thresholder_ == nullptr || thresholder_->IsEmpty()) return true;  // FindLines reports it
  // What FindLines does before the layout: a finished recognition is cleared (its binary image
  // with it), and the image thresholded where there is no binary image.
  if (recognition_done_) ClearResults();
  if (tesseract_->pix_binary() != nullptr) return true;
  return Threshold(&tesseract_->mutable_pix_binary()->pix_);
}

// The passes of RecognizeEx on this API object's page result.
class TessBaseAPIEx::Runner final : public PassRunner {
 public:
  Runner(TessBaseAPIEx& api, tesseract::ETEXT_DESC* monitor) : api_(api), monitor_(monitor) {}

  bool RecognizeWords(int passes) override {
    ++api_.passesRun_;
    tesseract::Tesseract& t = *api_.tesseract_;
    if (passes == 0 || passes == 1) {
      firstPassRun_ = true;
    } else if (!firstPassRun_) {
      // The later passes without pass 1 before them: the library's closing passes divide
      // their progress by the words that pass 1 counts, and the words its second pass leaves
      // unread meet its output pass (with a progress record) and clean-up.
      WordsCounted(t);
      if (!SecondPassReads(t)) GiveUnreadWordsEmptyResults(t);
    }
    return t.recog_all_words(api_.page_res_, monitor_, nullptr, nullptr, passes);
  }
  int MeanConfidence() override { return api_.MeanTextConf(); }
  int CountWords() override {
    int words = 0;
    PAGE_RES_IT it(api_.page_res_);
    for (it.start_page(false); it.word() != nullptr; it.forward()) ++words;
    return words;
  }
  void FixFuzzySpaces() override {
    // Without a language that reads re-spaced words the clean-up can change no word (it keeps
    // a spacing only when its words score better), and it would score words without a result.
    if (!RespacedWordsAreRead(*api_.tesseract_)) return;
    api_.tesseract_->fix_fuzzy_spaces(monitor_, std::max(1, CountWords()), api_.page_res_);
  }
  void DetectParagraphs(bool afterRecognition) override {
    api_.DetectParagraphs(afterRecognition);
  }
  int PageSegMode() override { return api_.GetPageSegMode(); }
  bool LaterPassesStandAlone() override {
    // Without pass 1 only the library's second pass gives words a result, and only through
    // the legacy classifier of the main language: not with an LSTM-only main language
    // (Debian's English among them), nor with the second pass switched off or replaced by the
    // library's adaption test. Words left without a result must then meet nothing that reads
    // them: the clean-up of a single-row page (the modes without line finding that are not
    // sparse text) reads every word, and so do the legacy engine's closing passes (fuzzy
    // spaces, rejection, fonts, scripts) when no language is on LSTM. (The output pass reads
    // every word too: those words get an empty result first, see RecognizeWords.)
    const tesseract::Tesseract& t = *api_.tesseract_;
    if (SecondPassReads(t)) return true;
    const int mode = api_.GetPageSegMode();
    const bool singleRow = !tesseract::PSM_LINE_FIND_ENABLED(mode) && !tesseract::PSM_SPARSE(mode);
    const bool closingPasses = t.AnyTessLang() && !t.AnyLSTMLang();
    return !singleRow && !closingPasses;
  }
  int RerunFirstPassOnly() override {
    api_.ClearResults();
    return api_.Recognize(monitor_, 1, 0);
  }

 private:
  // The word count of the page result where pass 1 would have taken it (at least 1).
  void WordsCounted(tesseract::Tesseract& t) {
    (t.*MemberOf(StatsMember{})).word_count = std::max(1, CountWords());
  }
  void GiveUnreadWordsEmptyResults(const tesseract::Tesseract& t) {
    PAGE_RES_IT it(api_.page_res_);
    for (it.restart_page(); it.word() != nullptr; it.forward())
      if (it.word()->best_choice == nullptr) GiveEmptyResult(it.word(), t.unicharset);
  }

  TessBaseAPIEx& api_;
  tesseract::ETEXT_DESC* monitor_;
  bool firstPassRun_ = false;  // on this page result
};

void TessBaseAPIEx::ReplaceBlockList() {
  // The page result points into the blocks: it goes first.
  delete page_res_;
  page_res_ = nullptr;
  delete block_list_;
  block_list_ = nullptr;
  block_list_ = new tesseract::BLOCK_LIST;
}

int TessBaseAPIEx::RecognizeEx(tesseract::ETEXT_DESC* monitor, int passCount, int policy) {
  CallingThreadOnly oneThread;
  passesRun_ = 0;
  // The deadline inside words, for this recognition only.
  DeadlineWatch watch(monitor);
  std::optional<WatchedRecognizers> watched;
  if (tesseract_ != nullptr) watched.emplace(*tesseract_, &watch);
  const int result = Recognize(monitor, passCount, policy);
  // A word the deadline cut short leaves the page incomplete, also when it was the last one
  // (the library's passes look at the deadline only before a word); and a recognition that ends
  // after the deadline has not held it, whatever it finished (a layout that outran the deadline
  // and found nothing to read included).
  const bool late = monitor != nullptr && monitor->deadline_exceeded();
  return result == 0 && (watch.CutShort() || late) ? -1 : result;
}

int TessBaseAPIEx::Recognize(tesseract::ETEXT_DESC* monitor, int passCount, int policy) {
  if (tesseract_ == nullptr) return -1;
  const tesseract::PageSegMode mode = GetPageSegMode();

  // Layout analysis always runs afresh.
  ReplaceBlockList();
  // The library's layout analysis looks at no deadline (a dithered photo or a page of noise
  // keeps it busy for many seconds): where the deadline has passed when it would start, or
  // passes before even its least time on this page is over, the recognition would fail after
  // it. It fails instead once the deadline has passed, without the layout (see
  // LayoutDeadline.h). The page is thresholded first, as FindLines would, so that the look
  // comes just before the layout.
  if (!ThresholdForLayout()) return -1;
  if (monitor != nullptr && LayoutOutlastsDeadline(tesseract_->pix_binary(), *monitor)) {
    AwaitDeadline(*monitor);
    return -1;
  }
  if (FindLines() != 0) return -1;

  if (block_list_->empty()) {
    if (mode == tesseract::PSM_AUTO) {
      // Nothing found by automatic segmentation: read the page as one uniform block.
      struct RestoreMode {
        TessBaseAPIEx& api;
        ~RestoreMode() { api.SetPageSegMode(tesseract::PSM_AUTO); }
      } restore{*this};
      SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
      return Recognize(monitor, passCount, policy);
    }
    page_res_ = new PAGE_RES(false, block_list_, &tesseract_->prev_word_best_choice_);
    return 0;
  }

  tesseract_->SetBlackAndWhitelist();
  recognition_done_ = true;

  if (tesseract_->tessedit_resegment_from_line_boxes) {
    if (!LineBoxesNameTheirText(input_file_, tesseract_->applybox_page)) return -1;
    page_res_ = tesseract_->ApplyBoxes(input_file_.c_str(), true, block_list_);
  } else if (tesseract_->tessedit_resegment_from_boxes) {
    page_res_ = tesseract_->ApplyBoxes(input_file_.c_str(), false, block_list_);
  } else {
    // Words that would take the library minutes where nothing looks at the deadline: cut
    // into pieces, or left out (see WordLimits.h); only where the words are to be read.
    const bool reads = ReadsWords();
    if (reads && tesseract_->AnyTessLang()) CutLongWords(block_list_);
    const bool merge = tesseract_->AnyLSTMLang() && mode != tesseract::PSM_AUTO_ONLY;
    page_res_ = new PAGE_RES(merge, block_list_, &tesseract_->prev_word_best_choice_);
    if (reads && tesseract_->AnyLSTMLang()) DropLinesTooThinForGlyphs(*tesseract_, page_res_);
  }
  if (page_res_ == nullptr) return -1;

  if (tesseract_->tessedit_train_line_recognizer) {
    tesseract_->TrainLineRecognizer(input_file_.c_str(), output_file_, block_list_);
    tesseract_->CorrectClassifyWords(page_res_);
    return 0;
  }
  if (tesseract_->tessedit_make_boxes_from_boxes) {
    tesseract_->CorrectClassifyWords(page_res_);
    return 0;
  }

  if (mode == tesseract::PSM_AUTO_ONLY) return 0;  // layout only
  // The word passes need a loaded language; a recognizer made by SetVariable before any
  // Init, or one prepared for layout analysis only, has none.
  if (tesseract_->lang.empty()) return -1;

  bool paragraphTextBased = true;
  if (!GetBoolVariable("paragraph_text_based", &paragraphTextBased)) paragraphTextBased = true;
  Runner runner(*this, monitor);
  return RunPasses(runner, paragraphTextBased, passCount, policy);
}

int TessBaseAPIEx::AnalyseLayoutEx(bool mergeSimilarWords) {
  CallingThreadOnly oneThread;
  if (tesseract_ == nullptr) return -1;
  ReplaceBlockList();
  if (FindLines() != 0) return -1;
  if (!block_list_->empty()) {
    page_res_ = new PAGE_RES(mergeSimilarWords, block_list_, nullptr);
    DetectParagraphs(false);
  } else {
    page_res_ = new PAGE_RES(false, block_list_, &tesseract_->prev_word_best_choice_);
  }
  return 0;
}

bool TessBaseAPIEx::HasOriginalImage() const {
  return tesseract_ != nullptr && tesseract_->pix_original() != nullptr;
}

}  // namespace tn::ocr

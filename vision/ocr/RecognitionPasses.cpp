#include "vision/ocr/RecognitionPasses.h"

#include <tesseract/publictypes.h>

namespace tn::ocr {

bool SecondPassNeeded(int policy, int firstPassConfidence, const std::function<int()>& wordCount) {
  if (policy <= 0) return true;
  if (firstPassConfidence >= kConfidentPage) return false;
  if (policy == 1) return true;
  const int words = wordCount();
  return words <= kManyWords && (firstPassConfidence >= kWeakPage || words <= kFewWords);
}

int RunPasses(PassRunner& runner, bool paragraphTextBased, int passCount, int policy) {
  if (!paragraphTextBased) runner.DetectParagraphs(false);

  if (passCount != 0) {
    // The later passes leave unread what pass 1 never read; where the page's clean-up needs
    // every word read, pass 1 goes first.
    if (passCount != 1 && !runner.LaterPassesStandAlone() && !runner.RecognizeWords(1))
      return -1;
    if (!runner.RecognizeWords(passCount)) return -1;
    if (paragraphTextBased) runner.DetectParagraphs(true);
    return 0;
  }

  if (!runner.RecognizeWords(1)) return -1;
  const int first = runner.MeanConfidence();
  if (!SecondPassNeeded(policy, first, [&runner] { return runner.CountWords(); })) {
    runner.FixFuzzySpaces();
    if (paragraphTextBased) runner.DetectParagraphs(true);
    return 0;
  }

  const bool ok = runner.RecognizeWords(2);
  const int second = runner.MeanConfidence();
  // A single character that the second pass made less certain: recognize it again, once.
  if (second < first && runner.PageSegMode() == tesseract::PSM_SINGLE_CHAR)
    return runner.RerunFirstPassOnly();
  if (!ok) return -1;
  if (paragraphTextBased) runner.DetectParagraphs(true);
  return 0;
}

}  // namespace tn::ocr

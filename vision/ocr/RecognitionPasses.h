// The word-recognition passes of one recognition and the rule that decides whether the
// second pass runs. Kept apart from the OCR library so that the order of the steps can be
// driven by any runner (the engine's own, or a scripted one).
#pragma once

#include <functional>

namespace tn::ocr {

// Mean word confidence from which pass 1 counts as good enough.
inline constexpr int kConfidentPage = 85;
// Policy 2: a page whose confidence is below this needs few enough words for a second pass.
inline constexpr int kWeakPage = 70;
inline constexpr int kFewWords = 500;
inline constexpr int kManyWords = 2000;

// Whether the automatic second pass runs after pass 1 (pass count 0). `wordCount` is asked
// only when the answer depends on it (policy 2 or above with a confidence below 85).
//   policy <= 0: always; 1: confidence < 85; >= 2: confidence < 85, at most 2000 words, and
//   a confidence of at least 70 or at most 500 words.
bool SecondPassNeeded(int policy, int firstPassConfidence, const std::function<int()>& wordCount);

// What the passes act on: the page result of one recognition.
class PassRunner {
 public:
  virtual ~PassRunner() = default;
  // Word recognition over the page result; passes 1 = pass 1 only, 2 = the second and later
  // passes. False when a pass failed (the deadline passed, among others). The later passes
  // without pass 1 before them leave no word without a result for the steps that read every
  // word: a word they do not read gets an empty one, which drops it from the page.
  virtual bool RecognizeWords(int passes) = 0;
  virtual int MeanConfidence() = 0;
  virtual int CountWords() = 0;
  // The fuzzy-space clean-up of the page; it does nothing where the words it would try cannot
  // be read (no word could change there).
  virtual void FixFuzzySpaces() = 0;
  virtual void DetectParagraphs(bool afterRecognition) = 0;
  virtual int PageSegMode() = 0;
  // Whether the second and later passes can run without pass 1 before them: the words they
  // leave without a result must meet nothing that reads them (the library's clean-up of a
  // single-row page, its closing legacy-engine passes).
  virtual bool LaterPassesStandAlone() = 0;
  // Drops the page result and recognizes the page afresh with pass 1 only.
  virtual int RerunFirstPassOnly() = 0;
};

// Runs the passes of a recognition whose page result is made: pass count 0 runs pass 1 and
// then, as the policy decides, pass 2 or the fuzzy-space fix; any other pass count is handed
// to the word recognition as it is, except that a count asking for the later passes alone (2,
// 3, -1 ...) runs pass 1 before them where they cannot stand alone. Paragraphs are detected
// before the passes when `paragraphTextBased` is false, after them when it is true. Returns 0
// or -1.
int RunPasses(PassRunner& runner, bool paragraphTextBased, int passCount, int policy);

}  // namespace tn::ocr

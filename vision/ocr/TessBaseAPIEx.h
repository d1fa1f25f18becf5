// The engine's own operations on the OCR library's API object: recognition with a fresh
// layout on every call and the engine's pass policy, layout analysis that answers with a
// status, and whether a source image is held. They work on the API object's protected page
// state (recognizer, block list, page result), so they live in a class derived from it. Each
// keeps the library's OpenMP regions on the calling thread while it runs (CallingThreadOnly).
#pragma once

#include <tesseract/baseapi.h>

namespace tesseract {
class ETEXT_DESC;
}

namespace tn::ocr {

namespace osd {
struct OrientationRecord;
}

class TessBaseAPIEx : public tesseract::TessBaseAPI {
 public:
  TessBaseAPIEx() = default;
  TessBaseAPIEx(const TessBaseAPIEx&) = delete;
  TessBaseAPIEx& operator=(const TessBaseAPIEx&) = delete;

  // Recognizes the image (or its rectangle) into a new page result. `monitor` (may be null)
  // carries the deadline. passCount 0 = pass 1 and then pass 2 as `policy` decides (see
  // SecondPassNeeded); any other value is handed to the word recognition as its passes,
  // pass 1 going first where the later passes cannot stand alone (see RunPasses).
  // Page segmentation mode 2 stops after the layout. Automatic segmentation (mode 3) that
  // finds no block recognizes the page once more as one uniform block.
  // With a deadline, the recognition fails when it ends after the deadline or leaves work
  // inside a word undone; and without the layout, once the deadline has passed, where it has
  // passed when the layout would start or would pass before the layout could end (see
  // LayoutDeadline.h).
  // 0 success (an empty page included), -1 failure. Exceptions of the library pass through.
  int RecognizeEx(tesseract::ETEXT_DESC* monitor, int passCount, int policy);

  // Layout analysis only, leaving a page result for the result iterator. 0 or -1.
  int AnalyseLayoutEx(bool mergeSimilarWords);

  // True when the OCR library holds a source image (false before Init).
  bool HasOriginalImage() const;

  // Orientation and script detection on the current image (or rectangle) into `record`,
  // trying at least `minimum` / 2 and at most `maximum` characters, the script vote restricted
  // to Latin and Common when `latinOnly`. Characters evaluated; 0 without a recognizer or
  // image, or with too few characters; -1 when a loaded language is not on the legacy engine.
  int DetectOS2(osd::OrientationRecord* record, int minimum, int maximum, bool latinOnly);

  // Word-recognition passes run by the last RecognizeEx (each call of the library's word
  // recognition counts once; a rerun's passes are added).
  int PassesRun() const { return passesRun_; }

 private:
  class Runner;
  int Recognize(tesseract::ETEXT_DESC* monitor, int passCount, int policy);
  void ReplaceBlockList();
  // Whether a recognition reads words after the layout (not in the layout or orientation
  // modes, nor when it makes boxes or trains the line recognizer, nor without a language).
  bool ReadsWords() const;
  // The library's FindLines up to the layout analysis: the image (or rectangle) thresholded
  // into the recognizer's binary image. False when thresholding fails.
  bool ThresholdForLayout();

  int passesRun_ = 0;
};

}  // namespace tn::ocr

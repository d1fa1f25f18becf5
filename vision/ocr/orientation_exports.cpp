// The engine's orientation and script detection: the exported member and its flat export.
#include "vision/ocr/CallingThreadOnly.h"
#include "vision/ocr/OrientationDetection.h"
#include "vision/ocr/TovanicOrientation.h"
#include "vision/ocr/TovanicTesseract.h"

// Runs the engine's orientation and script detection, turns its record into degrees, shares and a
// script name, and offers this as a member and as a flat function. The member calls DetectOS2 and
// writes through references; its count decides how many outputs are filled. The flat function sets
// the rectangle, calls the member with local variables, and copies to the caller's pointers only
// what that count allows.
int32_t TovanicTesseract::DetectOrientation(int32_t minimum, int32_t maximum, int32_t latinOnly,
                                            int32_t& pageOrientation,
                                            int32_t& detectedOrientation, float& confidence,
                                            float& confidenceAgain, const char*& scriptName,
                                            float& bestScriptShare, float& latinCommonShare) {
  tn::ocr::osd::OrientationRecord record;
  const int n = DetectOS2(&record, minimum, maximum, latinOnly != 0);
  if (n < 0) return n;
  // With a count of zero only these three outputs are set; the others keep the caller's values, so
  // callers should initialise them.
  if (n == 0) {
    pageOrientation = 0;
    confidence = 0.0f;
    scriptName = nullptr;
    return 0;
  }
  // The orientation id counts quarter turns: id 3 gives 270 degrees.
  pageOrientation = record.os.best_result.orientation_id * 90;
  detectedOrientation = record.orientationBeforeReset * 90;
  confidence = record.os.best_result.oconfidence;
  confidenceAgain = record.os.best_result.oconfidence;
  scriptName = record.scriptName;
  bestScriptShare = record.bestScriptShare;
  // The two shares are reported as one sum: 0.5 Latin and 0.25 common give 0.75.
  latinCommonShare = record.latinShare + record.commonShare;
  return n;
}

int32_t TOVANICTESS_DetectOrientation(TovanicTesseract* engine, int32_t left, int32_t top,
                                      int32_t width, int32_t height, int32_t minimum,
                                      int32_t maximum, int32_t latinOnly,
                                      int32_t* pageOrientation, int32_t* detectedOrientation,
                                      float* confidence, float* confidenceAgain,
                                      const char** scriptName, int32_t* evaluatedCount,
                                      float* bestScriptShare, float* latinCommonShare) {
  constexpr int32_t kNullEngine = 1;
  constexpr int32_t kRefused = 9;
  if (engine == nullptr) return kNullEngine;
  tn::ocr::CallingThreadOnly oneThread;
  // Results land in locals first, so a refusal or an exception midway leaves the caller's outputs
  // unwritten, apart from the count.
  int32_t page = 0, detected = 0, n = -1;
  float conf = 0.0f, confAgain = 0.0f, best = 0.0f, latinCommon = 0.0f;
  const char* name = nullptr;
  try {
    // The rectangle must be set before detection, since the member takes no area itself. It is set
    // on the engine, not only for this call.
    engine->SetRectangle(left, top, width, height);
    n = engine->DetectOrientation(minimum, maximum, latinOnly, page, detected, conf, confAgain,
                                  name, best, latinCommon);
  } catch (...) {
    n = -1;
  }
  // Written before the refusal test, so the caller sees the negative count even when the status is
  // 9.
  if (evaluatedCount != nullptr) *evaluatedCount = n;
  if (n < 0) return kRefused;
  if (pageOrientation != nullptr) *pageOrientation = page;
  if (confidence != nullptr) *confidence = conf;
  if (scriptName != nullptr) *scriptName = name;
  // Matches the member, which fills these four only for a positive count. At zero the caller's
  // variables stay as they were.
  if (n > 0) {
    if (detectedOrientation != nullptr) *detectedOrientation = detected;
    if (confidenceAgain != nullptr) *confidenceAgain = confAgain;
    if (bestScriptShare != nullptr) *bestScriptShare = best;
    if (latinCommonShare != nullptr) *latinCommonShare = latinCommon;
  }
  // Zero is returned for a count of zero as well; evaluatedCount is what tells that case from a
  // real detection.
  return 0;
}

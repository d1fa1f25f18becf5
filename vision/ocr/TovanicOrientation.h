// Flat export of the OCR engine's orientation and script detection (family TOVANICTESS_).
#pragma once

#include <cstdint>

#include "common/tn_export.h"

class TovanicTesseract;

// Detects how the page (restricted to the rectangle) is turned and its script, from at least
// minimum / 2 and at most `maximum` characters; latinOnly != 0 restricts the script vote to
// Latin and Common. Status 1 null engine; 9 when a loaded language is not on the legacy
// engine (only evaluatedCount is written, as -1; also for a failure inside the detection);
// else 0: evaluatedCount 0 (nothing detected) writes pageOrientation 0, confidence 0,
// scriptName null and the count; a positive count writes every output. Orientations are in
// degrees (0, 90, 180, 270), pageOrientation after the low-confidence reset; scriptName
// points into the OCR library (valid while the language stays loaded; never freed).
// Null out arguments are skipped.
TN_EXTERN_C TN_EXPORT int32_t TOVANICTESS_DetectOrientation(
    TovanicTesseract* engine, int32_t left, int32_t top, int32_t width, int32_t height,
    int32_t minimum, int32_t maximum, int32_t latinOnly, int32_t* pageOrientation,
    int32_t* detectedOrientation, float* confidence, float* confidenceAgain,
    const char** scriptName, int32_t* evaluatedCount, float* bestScriptShare,
    float* latinCommonShare);

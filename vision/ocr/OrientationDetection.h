// The engine's orientation and script detection: the result record handed between the
// detection steps (the OCR library's own record plus the engine's additions) and the rules
// of the detection (candidate shapes, stride sampling, the graded early stop, the second
// sweep, the low-confidence reset, the vote shares), kept apart from the library's
// classification so that they can be checked on their own.
#pragma once

#include <tesseract/osdetect.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tesseract {
class Tesseract;
class TO_BLOCK_LIST;
class BLOBNBOX_CLIST;
}  // namespace tesseract

namespace tn::ocr::osd {

// The library's orientation record and what the engine reports beyond it. Everything is zero
// (the script name the empty string) until a detection fills it.
struct OrientationRecord {
  tesseract::OSResults os;             // scores and the best result (best orientation after reset)
  int32_t orientationBeforeReset = 0;  // the best orientation id as detected
  int32_t voteTotal = 0;               // sum of the best orientation's script scores
  float bestScriptShare = 0.0f;
  float commonShare = 0.0f;
  float latinShare = 0.0f;
  const char* scriptName = "";
};

// What the shape filter does with one blob outline box (left, bottom, right, top).
enum class CandidateVerdict { kEmpty, kRejected, kAccepted };
// kEmpty: not counted (no area); kRejected: counted in the blob total but not tried.
CandidateVerdict JudgeCandidate(int left, int bottom, int right, int top, bool latinOnly);

// True when `candidates` are too few for `minimum` (the detection does not run).
bool TooFewCandidates(int candidates, int minimum, int maximum);

// Sampling stride for `candidates` tried at most `maximum` times (at least 1).
int SamplingStride(int candidates, int maximum);

// The graded early stop after `evaluated` characters with orientation confidence `confidence`.
bool StopSweep(int evaluated, int maximum, float confidence);

// Classifies candidate `index`, updates the scores and returns the orientation confidence.
using ClassifyCandidate = std::function<float(int index)>;

// Both sweeps over `candidates` (the caller has checked TooFewCandidates); returns the number
// of characters evaluated.
int RunSweeps(int candidates, int maximum, const ClassifyCandidate& classify);

// The low-confidence reset: true when the detected orientation `orientation` (id) found from
// `evaluated` characters is put back to 0. `textBlocks` and `blobTotal` are the counts of the
// page's text blocks and of its blobs.
bool ResetOrientation(float orientationConfidence, int evaluated, int orientation, bool strong,
                      int textBlocks, int blobTotal);

// Fills the vote total, the three shares and the strong flag from the scores of orientation
// id `orientation`, best script `script`; `latin` and `common` are the script ids.
void ComputeShares(OrientationRecord& record, int orientation, int script, int latin, int common,
                   bool& strong);

// The engine's versions of the library's detection steps (built beside the library's, which
// they do not replace). `record` may be null in DetectBlobs (a local record is used).
int orientation_and_script_detection(OrientationRecord* record, tesseract::Tesseract* tess,
                                     bool latinOnly, int minimum, int maximum);
int os_detect(const std::vector<int>* allowedScripts, tesseract::TO_BLOCK_LIST* blocks,
              OrientationRecord* record, tesseract::Tesseract* tess, int minimum, int maximum,
              bool latinOnly, int* blobTotal);
int os_detect_blobs(const std::vector<int>* allowedScripts, tesseract::BLOBNBOX_CLIST* candidates,
                    OrientationRecord* record, tesseract::Tesseract* tess, int minimum,
                    int maximum);

}  // namespace tn::ocr::osd

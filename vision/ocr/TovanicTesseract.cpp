/*
 * Drives the OCR library as a reusable engine: a language is loaded, a 1-bit page is handed over,
 * a rectangle of it is recognized and the results are given out as plain arrays. InitEngine has to
 * come before SetRawImage, because loading a language drops the page. DoOcrExtended then clears
 * the previous results, clips the rectangle, recognizes and parses into m_result, from which
 * StoreResults copies only pointers. The arrays therefore stay the engine's property and go with
 * the next clear.
 */
#include "vision/ocr/TovanicTesseract.h"

#include <tesseract/ocrclass.h>

#include <algorithm>
#include <new>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "vision/ocr/CTesseractResultParser.h"

namespace {

// Statuses of DoOcrExtended.
constexpr int32_t kOcrOk = 0;
constexpr int32_t kOcrOutOfMemory = 3;
constexpr int32_t kOcrException = 7;
constexpr int32_t kOcrTimedOut = 25;
constexpr int32_t kOcrFailed = 802;

}  // namespace

std::mutex TovanicTesseract::m_tesseractAllocatorLocker;

// Both lists exist from the start because SetEngineVariable appends without a null test and
// InitEngine passes their raw pointers to the library.
TovanicTesseract::TovanicTesseract()
    : m_deferredNames(std::make_unique<std::vector<std::string>>()),
      m_deferredValues(std::make_unique<std::vector<std::string>>()) {}

// The members go first (result arrays, strings, lists); the base class then ends the OCR
// library's initialisation.
TovanicTesseract::~TovanicTesseract() = default;

int32_t TovanicTesseract::InitEngine(const char* dataPath, const char* language) {
  const std::string path = dataPath != nullptr ? dataPath : "";
  const std::string lang = language != nullptr ? language : "";
  if (m_initialised && path == m_dataPath && lang == m_language) return 0;
  End();
  // End releases the library's image too, so the flag has to fall with it; the page must be set
  // again after a language change.
  m_hasImage = false;
  // A failed load shows at the next SetImage (3) and recognition (802). The library keeps a
  // recognizer without any language after a failed load, which its passes cannot run on:
  // that one is dropped, as is one left by a load that threw.
  bool loaded = false;
  try {
    // The queued variables are read but not emptied, so every later load applies them again.
    loaded = Init(path.c_str(), lang.c_str(), tesseract::OEM_DEFAULT, nullptr, 0,
                  m_deferredNames.get(), m_deferredValues.get(), true) == 0;
  } catch (...) {
  }
  if (!loaded) End();
  // Set after a failed load as well: it records that this path and language were tried, so
  // repeating the same pair returns 0 without another attempt.
  m_initialised = true;
  m_language = lang;
  m_dataPath = path;
  return 1;
}

int32_t TovanicTesseract::SetEngineVariable(bool deferred, const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return 0;
  if (!deferred) return SetVariable(name, value) ? 1 : 0;
  // Queued variables take effect only inside a load, so they are refused once InitEngine has run,
  // even if that load failed.
  if (m_initialised) return 0;
  m_deferredNames->emplace_back(name);
  try {
    m_deferredValues->emplace_back(value);
  } catch (...) {
    m_deferredNames->pop_back();  // the two lists stay the same length
    throw;
  }
  return 1;
}

int32_t TovanicTesseract::SetRawImage(int32_t width, int32_t height, const unsigned char* bits,
                                      int32_t stride, int32_t bpp, int32_t xResolution,
                                      int32_t yResolution) {
  if (bpp != 1) return 1;
  Pix* pix = PIX1FromRAW(bits, width, height, stride, xResolution, yResolution);
  // Returning before the flag is touched keeps an earlier page usable when the new one cannot be
  // made.
  if (pix == nullptr) return 3;
  m_hasImage = false;
  SetImage(pix);  // the library keeps its own reference
  pixDestroy(&pix);
  // SetImage returns nothing, so asking for the image afterwards is the only way to notice that
  // the library refused it.
  if (!HasOriginalImage()) return 3;
  m_hasImage = true;
  return 0;
}

// Only stored here; ParseInto reads the values, so a change affects the next parse, not arrays
// already handed out.
void TovanicTesseract::SetCharacterFilter(uint32_t minimumWidth, uint32_t maximumWidth,
                                          uint32_t minimumHeight, uint32_t maximumHeight,
                                          float scale) {
  m_filterMinWidth = minimumWidth;
  m_filterMaxWidth = maximumWidth;
  m_filterMinHeight = minimumHeight;
  m_filterMaxHeight = maximumHeight;
  m_filterScale = scale;
}

void TovanicTesseract::ClearInternalResults() {
  m_result.Reset();
  ClearResults();
}

void TovanicTesseract::ParseInto() {
  tn::ocr::CTesseractResultParser parser;
  parser.Parse(m_result, *this, m_filterMinWidth, m_filterMaxWidth, m_filterMinHeight,
               m_filterMaxHeight, m_filterScale, false);
}

void TovanicTesseract::StoreResults(TESSERACT_BLOCK** blocks, int32_t* blockCount,
                                    TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines,
                                    TESSERACT_WORD** words,
                                    TESSERACT_CHARACTER** characters) const {
  // After a failed allocation some arrays may be missing, so none is handed out.
  const bool failed = m_result.allocationFailed;
  if (blocks != nullptr) *blocks = failed ? nullptr : m_result.blocks;
  if (blockCount != nullptr) *blockCount = failed ? 0 : static_cast<int32_t>(m_result.blockCount);
  if (paragraphs != nullptr) *paragraphs = failed ? nullptr : m_result.paragraphs;
  if (lines != nullptr) *lines = failed ? nullptr : m_result.lines;
  if (words != nullptr) *words = failed ? nullptr : m_result.words;
  if (characters != nullptr) *characters = failed ? nullptr : m_result.characters;
}

// Parses the library's current results without recognizing again. On false the outputs are left
// untouched, whereas DoOcrExtended writes nulls and a count of 0 in that case.
bool TovanicTesseract::GetResults(TESSERACT_BLOCK** blocks, int32_t* blockCount,
                                  TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines,
                                  TESSERACT_WORD** words, TESSERACT_CHARACTER** characters) {
  ParseInto();
  if (m_result.allocationFailed) return false;
  StoreResults(blocks, blockCount, paragraphs, lines, words, characters);
  return true;
}

// Clips to the image: left -20 and width 100 on a page 1000 wide give x0 = 0 and x1 = 80, so 80
// columns are used. False means nothing is left, as for a zero or negative size.
bool TovanicTesseract::RestrictToRectangle(int32_t left, int32_t top, int32_t width,
                                           int32_t height) {
  if (!HasOriginalImage()) {
    SetRectangle(left, top, width, height);  // no image: the recognition reports it
    return true;
  }
  Pix* image = GetInputImage();
  const long long imageWidth = pixGetWidth(image);
  const long long imageHeight = pixGetHeight(image);
  const long long x0 = std::max<long long>(left, 0);
  const long long y0 = std::max<long long>(top, 0);
  // The sum is taken in 64 bits because left + width may exceed the int32 range.
  const long long x1 = std::min<long long>(static_cast<long long>(left) + width, imageWidth);
  const long long y1 = std::min<long long>(static_cast<long long>(top) + height, imageHeight);
  if (x1 <= x0 || y1 <= y0) return false;
  SetRectangle(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
               static_cast<int>(y1 - y0));
  return true;
}

int32_t TovanicTesseract::DoOcrExtended(TESSERACT_BLOCK** blocks, int32_t* blockCount,
                                        TESSERACT_PARAGRAPH** paragraphs,
                                        TESSERACT_TEXT_LINE** lines, TESSERACT_WORD** words,
                                        TESSERACT_CHARACTER** characters, int32_t left,
                                        int32_t top, int32_t width, int32_t height,
                                        int32_t timeoutMs, int32_t policy) {
  // From here on the previous run's arrays are gone.
  ClearInternalResults();
  std::unique_ptr<tesseract::ETEXT_DESC> monitor;
  if (timeoutMs > 0) {
    monitor = std::make_unique<tesseract::ETEXT_DESC>();
    monitor->set_deadline_msecs(timeoutMs);
  }
  // Stays -1 when no part of the rectangle is inside the image, so that case ends as a failed
  // recognition.
  int recognized = -1;
  try {
    if (RestrictToRectangle(left, top, width, height))
      recognized = RecognizeEx(monitor.get(), m_passCount, policy);
  } catch (const std::bad_alloc&) {
    return kOcrOutOfMemory;
  } catch (...) {
    return kOcrException;
  }
  // The monitor exists only with a deadline, so it selects the status: a rectangle off the page
  // gives 25 with timeoutMs 5000 but 802 with 0. The outputs are not written on this path.
  if (recognized != 0) return monitor != nullptr ? kOcrTimedOut : kOcrFailed;

  try {
    ParseInto();
  } catch (...) {
    m_result.Reset();  // an exception of the library during the walk: nothing is handed out
    return kOcrException;
  }
  StoreResults(blocks, blockCount, paragraphs, lines, words, characters);
  // StoreResults has already written nulls and a count of 0 when this reports out of memory.
  return m_result.allocationFailed ? kOcrOutOfMemory : kOcrOk;
}

// Results go before End because the words hold font-name and language pointers into the loaded
// language.
void TovanicTesseract::Shutdown() {
  m_result.Reset();
  ClearResults();
  End();
}

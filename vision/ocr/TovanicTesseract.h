// The OCR engine object behind the TOVANICTESS_ exports: the OCR library's API object with
// the engine's recognition passes, its deferred variables, the symbol size filter, the pass
// count and the five result arrays of the last run, which it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/tn_export.h"
#include "vision/ocr/CTesseractResult.h"
#include "vision/ocr/TessBaseAPIEx.h"
#include "vision/ocr/TesseractRecords.h"

class TovanicTesseract : public tn::ocr::TessBaseAPIEx {
 public:
  // Held while an engine object is constructed and while one is torn down up to the end of
  // its OCR-library initialisation (NewEngine, DeleteEngine); nothing else takes it.
  static std::mutex m_tesseractAllocatorLocker;

  TovanicTesseract();
  ~TovanicTesseract() override;

  // 1 for a depth other than 1 bit, 3 when the OCR library holds no image afterwards, else 0.
  // The caller's buffer is only read during the call.
  TN_EXPORT virtual int32_t SetRawImage(int32_t width, int32_t height, const unsigned char* bits,
                                        int32_t stride, int32_t bpp, int32_t xResolution,
                                        int32_t yResolution);
  TN_EXPORT void SetCharacterFilter(uint32_t minimumWidth, uint32_t maximumWidth,
                                    uint32_t minimumHeight, uint32_t maximumHeight, float scale);
  // Frees the result arrays, zeroes the result record and clears the library's results.
  TN_EXPORT void ClearInternalResults();
  // Parses the current page result into the result record (without clearing first); on
  // success stores the arrays and the block count and returns true, else leaves the out
  // arguments untouched.
  TN_EXPORT bool GetResults(TESSERACT_BLOCK** blocks, int32_t* blockCount,
                            TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines,
                            TESSERACT_WORD** words, TESSERACT_CHARACTER** characters);

  // Orientation and script detection on the current rectangle: the result of DetectOS2. For
  // a positive count every output is written; for 0 only the page orientation (0), the first
  // confidence (0) and the script name (null); for -1 nothing. The script name points into
  // the OCR library's character set (valid while the language stays loaded).
  TN_EXPORT int32_t DetectOrientation(int32_t minimum, int32_t maximum, int32_t latinOnly,
                                      int32_t& pageOrientation, int32_t& detectedOrientation,
                                      float& confidence, float& confidenceAgain,
                                      const char*& scriptName, float& bestScriptShare,
                                      float& latinCommonShare);

  // -- what the exports run (see TovanicTess.h) --
  int32_t InitEngine(const char* dataPath, const char* language);
  int32_t SetEngineVariable(bool deferred, const char* name, const char* value);
  void SetPassCount(int32_t count) { m_passCount = count; }
  bool HasImageFlag() const { return m_hasImage; }
  int32_t DoOcrExtended(TESSERACT_BLOCK** blocks, int32_t* blockCount,
                        TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines,
                        TESSERACT_WORD** words, TESSERACT_CHARACTER** characters, int32_t left,
                        int32_t top, int32_t width, int32_t height, int32_t timeoutMs,
                        int32_t policy);
  // Releases the results and the OCR library's initialisation (the first half of deletion).
  void Shutdown();

  const tn::ocr::CTesseractResult& Result() const { return m_result; }

 private:
  // Restricts recognition to the part of the rectangle inside the image; false when nothing
  // of it is inside.
  bool RestrictToRectangle(int32_t left, int32_t top, int32_t width, int32_t height);
  void ParseInto();
  void StoreResults(TESSERACT_BLOCK** blocks, int32_t* blockCount,
                    TESSERACT_PARAGRAPH** paragraphs, TESSERACT_TEXT_LINE** lines,
                    TESSERACT_WORD** words, TESSERACT_CHARACTER** characters) const;

  bool m_initialised = false;
  std::string m_dataPath;
  std::string m_language;
  int32_t m_passCount = 0;
  bool m_hasImage = false;
  std::unique_ptr<std::vector<std::string>> m_deferredNames;
  std::unique_ptr<std::vector<std::string>> m_deferredValues;
  tn::ocr::CTesseractResult m_result;
  uint32_t m_filterMinWidth = 0;
  uint32_t m_filterMaxWidth = 0;
  uint32_t m_filterMinHeight = 0;
  uint32_t m_filterMaxHeight = 0;
  float m_filterScale = 1.0f;
};

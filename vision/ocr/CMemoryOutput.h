// The events of one walk over a recognized page (ITesseractParserEventHandler) and the
// handler that writes them into the five result arrays (CMemoryOutput).
#pragma once

#include <cstdint>

#include "vision/ocr/CTesseractResult.h"

namespace tn::ocr {

class ITesseractParserEventHandler {
 public:
  // Called once before the walk with the number of symbol positions of the page.
  virtual void StartPage(uint32_t symbolCount) = 0;
  virtual void StartBlock(int32_t top, int32_t left, int32_t bottom, int32_t right,
                          int writingDirection, int orientation, int blockType,
                          float deskewAngle) = 0;
  virtual void EndBlock() = 0;
  virtual void StartParagraph(int32_t top, int32_t left, int32_t bottom, int32_t right,
                              int justification, bool isListItem, bool isCrown,
                              int firstLineIndent) = 0;
  virtual void EndParagraph() = 0;
  virtual void StartTextLine(int32_t top, int32_t left, int32_t bottom, int32_t right,
                             int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
  virtual void EndTextLine() = 0;
  virtual void StartWord(int32_t top, int32_t left, int32_t bottom, int32_t right,
                         uint32_t blanksBeforeWord, bool bold, bool italic, bool underlined,
                         bool monospace, bool serif, bool smallCaps, int pointSize, int fontId,
                         const char* fontName, bool fromDictionary,
                         const char* recognitionLanguage, float confidence) = 0;
  virtual void EndWord() = 0;
  // `codes` is a zero-terminated list of Unicode scalar values (empty: nothing to write, except
  // in layout-only mode 2, which writes one blank).
  virtual void OnNewSymbol(int32_t top, int32_t left, int32_t bottom, int32_t right,
                           const int32_t* codes, float confidence, int pageSegMode) = 0;
  virtual ~ITesseractParserEventHandler() = default;
};

class CMemoryOutput final : public ITesseractParserEventHandler {
 public:
  explicit CMemoryOutput(CTesseractResult& result) : result_(result) {}

  // Allocates 7 records per symbol position at each upper level and 28 character records;
  // throws std::bad_alloc (cursors null) when that fails.
  void StartPage(uint32_t symbolCount) override;
  void StartBlock(int32_t top, int32_t left, int32_t bottom, int32_t right, int writingDirection,
                  int orientation, int blockType, float deskewAngle) override;
  void EndBlock() override;
  void StartParagraph(int32_t top, int32_t left, int32_t bottom, int32_t right,
                      int justification, bool isListItem, bool isCrown,
                      int firstLineIndent) override;
  void EndParagraph() override;
  void StartTextLine(int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t x1,
                     int32_t y1, int32_t x2, int32_t y2) override;
  void EndTextLine() override;
  void StartWord(int32_t top, int32_t left, int32_t bottom, int32_t right,
                 uint32_t blanksBeforeWord, bool bold, bool italic, bool underlined,
                 bool monospace, bool serif, bool smallCaps, int pointSize, int fontId,
                 const char* fontName, bool fromDictionary, const char* recognitionLanguage,
                 float confidence) override;
  void EndWord() override;
  // Grows the character array when a symbol needs more records than are left; throws
  // std::bad_alloc (failure flag set) when it cannot.
  void OnNewSymbol(int32_t top, int32_t left, int32_t bottom, int32_t right,
                   const int32_t* codes, float confidence, int pageSegMode) override;

 private:
  void RequireRow(uint32_t count);

  CTesseractResult& result_;
  TESSERACT_BLOCK* block_ = nullptr;
  TESSERACT_PARAGRAPH* paragraph_ = nullptr;
  TESSERACT_TEXT_LINE* line_ = nullptr;
  TESSERACT_WORD* word_ = nullptr;
};

}  // namespace tn::ocr

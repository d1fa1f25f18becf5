// The flat OCR result records the host reads in place: one array per level of the page
// (blocks, paragraphs, text lines, words, characters). Each parent counts its children,
// which follow it contiguously in the next array, in reading order. Boxes are image pixel
// coordinates (x from the left, y from the top of the whole image), in the order top, left,
// bottom, right. Plain records with the natural alignment; the layout is frozen below.
#pragma once

#include <cstddef>
#include <cstdint>

struct TESSERACT_BLOCK {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t paragraphCount;
  uint8_t writingDirection;  // tesseract::WritingDirection
  uint8_t orientation;       // tesseract::Orientation (page up, right, down, left)
  uint8_t blockType;         // PolyBlockType
  float deskewAngle;
};

struct TESSERACT_PARAGRAPH {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t lineCount;
  int32_t justification;  // tesseract::ParagraphJustification
  uint8_t isListItem;
  uint8_t isCrown;
  int32_t firstLineIndent;
};

struct TESSERACT_TEXT_LINE {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t wordCount;
  int32_t baselineX1;
  int32_t baselineY1;
  int32_t baselineX2;
  int32_t baselineY2;
};

struct TESSERACT_WORD {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  int32_t characterCount;  // character records (code points) of this word
  uint32_t blanksBeforeWord;
  uint8_t bold;
  uint8_t italic;
  uint8_t underlined;
  uint8_t monospace;
  uint8_t serif;
  uint8_t smallCaps;
  int32_t pointSize;
  int32_t fontId;
  const char* fontName;  // OCR-library memory, valid until the language is reloaded; may be null
  uint8_t fromDictionary;
  const char* recognitionLanguage;  // OCR-library memory, as fontName
  float confidence;                 // 0..100
};

struct TESSERACT_CHARACTER {
  int32_t top;  // -n in all four for the n-th alternative choice of the symbol before
  int32_t left;
  int32_t bottom;
  int32_t right;
  float confidence;
  int32_t code;  // one Unicode scalar value
};

static_assert(sizeof(TESSERACT_BLOCK) == 28 && offsetof(TESSERACT_BLOCK, paragraphCount) == 16 &&
                  offsetof(TESSERACT_BLOCK, writingDirection) == 20 &&
                  offsetof(TESSERACT_BLOCK, blockType) == 22 &&
                  offsetof(TESSERACT_BLOCK, deskewAngle) == 24,
              "TESSERACT_BLOCK layout");
static_assert(sizeof(TESSERACT_PARAGRAPH) == 32 &&
                  offsetof(TESSERACT_PARAGRAPH, justification) == 20 &&
                  offsetof(TESSERACT_PARAGRAPH, isListItem) == 24 &&
                  offsetof(TESSERACT_PARAGRAPH, isCrown) == 25 &&
                  offsetof(TESSERACT_PARAGRAPH, firstLineIndent) == 28,
              "TESSERACT_PARAGRAPH layout");
static_assert(sizeof(TESSERACT_TEXT_LINE) == 36 &&
                  offsetof(TESSERACT_TEXT_LINE, wordCount) == 16 &&
                  offsetof(TESSERACT_TEXT_LINE, baselineX1) == 20 &&
                  offsetof(TESSERACT_TEXT_LINE, baselineY2) == 32,
              "TESSERACT_TEXT_LINE layout");
static_assert(sizeof(TESSERACT_WORD) == 72 && offsetof(TESSERACT_WORD, characterCount) == 16 &&
                  offsetof(TESSERACT_WORD, blanksBeforeWord) == 20 &&
                  offsetof(TESSERACT_WORD, bold) == 24 &&
                  offsetof(TESSERACT_WORD, smallCaps) == 29 &&
                  offsetof(TESSERACT_WORD, pointSize) == 32 &&
                  offsetof(TESSERACT_WORD, fontId) == 36 &&
                  offsetof(TESSERACT_WORD, fontName) == 40 &&
                  offsetof(TESSERACT_WORD, fromDictionary) == 48 &&
                  offsetof(TESSERACT_WORD, recognitionLanguage) == 56 &&
                  offsetof(TESSERACT_WORD, confidence) == 64,
              "TESSERACT_WORD layout");
static_assert(sizeof(TESSERACT_CHARACTER) == 24 &&
                  offsetof(TESSERACT_CHARACTER, confidence) == 16 &&
                  offsetof(TESSERACT_CHARACTER, code) == 20,
              "TESSERACT_CHARACTER layout");

// Export shells of the layout analyser: refuse null handles and outputs, run the engine on
// the calling thread alone, and keep every exception inside the library.
#include <cstdlib>
#include <mutex>
#include <new>

#include "vision/ocr/CallingThreadOnly.h"
#include "vision/ocr/LayoutAnalysis.h"
#include "vision/ocr/TovanicLayoutAnalyser.h"

TovanicLayoutAnalyser* LAYOUTANALYSIS_NewEngine() {
  // A failed allocation gives null instead of throwing, and the other shells accept a null engine:
  // they return at once or answer kLayoutInvalid.
  return new (std::nothrow) TovanicLayoutAnalyser();
}

void LAYOUTANALYSIS_ClearEngine(TovanicLayoutAnalyser* engine) {
  if (engine == nullptr) return;
  tn::ocr::CallingThreadOnly oneThread;
  try {
    engine->clearBuffers();
  } catch (...) {
  }
}

void LAYOUTANALYSIS_DeleteEngine(TovanicLayoutAnalyser* engine) {
  if (engine == nullptr) return;
  tn::ocr::CallingThreadOnly oneThread;
  try {
    // The mutex belongs to the class, not to the engine, so deletions of different engines exclude
    // one another. It is held across both the clearing and the delete.
    std::lock_guard<std::mutex> lock(TovanicLayoutAnalyser::m_tesseractAllocatorLockerLA);
    // The inner try keeps an exception from the clearing from skipping the delete below.
    try {
      engine->clearBuffers();
    } catch (...) {
    }
    delete engine;
  } catch (...) {
  }
}

int32_t LAYOUTANALYSIS_DoLayoutAnalysis(TovanicLayoutAnalyser* engine, const unsigned char* bits,
                                        Int32Pair size, int32_t stride, Int32Pair resolution,
                                        LayoutAnalysisContext context, int32_t expectedCount,
                                        const uint16_t* expectedCharacters, Int32Rect region,
                                        TovanicBox** boxes, int32_t* count) {
  // Only the handle and the outputs are checked here. The picture, the region and the expected
  // characters go to the engine as given.
  if (engine == nullptr || boxes == nullptr || count == nullptr) return kLayoutInvalid;
  // Declared outside the try, so it stays alive until the function returns, including while a
  // handler runs.
  tn::ocr::CallingThreadOnly oneThread;
  try {
    return engine->DoLayoutAnalysis(bits, size, stride, resolution, context, expectedCount,
                                    expectedCharacters, region, boxes, count);
  } catch (const std::bad_alloc&) {
    // Memory exhaustion keeps its own status, so this handler must stand before the catch-all.
    return kLayoutOutOfMemory;
  } catch (...) {
    return kLayoutDriverException;
  }
}

int32_t LAYOUTANALYSIS_DoLayoutAnalysis2(TovanicLayoutAnalyser* engine, bool includeDots,
                                         const unsigned char* bits, Int32Pair size,
                                         int32_t stride, Int32Pair resolution, Int32Rect region,
                                         TESSERACT_BLOCK** blocks, int32_t* blockCount,
                                         TESSERACT_PARAGRAPH** paragraphs,
                                         TESSERACT_TEXT_LINE** lines, TESSERACT_WORD** words,
                                         TESSERACT_CHARACTER** characters) {
  if (engine == nullptr || blocks == nullptr || blockCount == nullptr || paragraphs == nullptr ||
      lines == nullptr || words == nullptr || characters == nullptr)
    return kLayoutInvalid;
  tn::ocr::CallingThreadOnly oneThread;
  try {
    return engine->DoLayoutAnalysis2(includeDots, bits, size, stride, resolution, region, blocks,
                                     blockCount, paragraphs, lines, words, characters);
  } catch (const std::bad_alloc&) {
    return kLayoutOutOfMemory;
  } catch (...) {
    // Any exception other than bad_alloc gives the page layout status here, where
    // LAYOUTANALYSIS_DoLayoutAnalysis answers kLayoutDriverException.
    return kLayoutPageLayoutFailed;
  }
}

int32_t* UTF16ToUTF32(const uint16_t* text) {
  if (text == nullptr) return nullptr;
  size_t length = 0;
  while (text[length] != 0) ++length;
  // The extra element holds the closing zero, so an empty text gives a one-element array. Null
  // means a null text or a failed allocation. The caller owns the array.
  auto* out = static_cast<int32_t*>(std::malloc((length + 1) * sizeof(int32_t)));
  if (out == nullptr) return nullptr;
  // Each 16-bit unit yields one element, and surrogate pairs stay two. The cast extends the sign:
  // 0x0041 gives 65, 0xFFFD gives -3.
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<int16_t>(text[i]);
  out[length] = 0;
  return out;
}

// Export shells of the OCR engine: refuse a null handle with the family's answer, run the
// engine on the calling thread alone, and keep every exception inside the library.
#include <mutex>

#include "vision/ocr/CallingThreadOnly.h"
#include "vision/ocr/TovanicTess.h"
#include "vision/ocr/TovanicTesseract.h"

namespace {

// Wraps the engine's life cycle, settings, image input and recognition as flat functions over a
// handle. A host creates an engine, initialises it, sets an image, runs recognition and finally
// deletes the engine. Most calls that do engine work first create a CallingThreadOnly object, then
// run inside a try block that maps exceptions to a status or drops them. Creation and shutdown
// also share one static mutex across all engines.
constexpr int32_t kOcrNullEngine = 8;
constexpr int32_t kOcrException = 7;
constexpr int32_t kOcrOutOfMemory = 3;
constexpr int32_t kImageRefused = 1;
// Shares the value 3 with kOcrOutOfMemory, but the two belong to different functions: a status
// means something only together with the call that returned it.
constexpr int32_t kNoImage = 3;

// Runs a void operation, swallowing whatever it throws.
template <typename Body>
void Quietly(Body&& body) noexcept {
  // Declared outside the try block, so it stays in force until the body has finished and any
  // exception has been handled.
  tn::ocr::CallingThreadOnly oneThread;
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

TovanicTesseract* TOVANICTESS_NewEngine() {
  tn::ocr::CallingThreadOnly oneThread;
  try {
    // Taken inside the try block, so a failure to lock also ends in null, and the mutex is
    // released if the constructor throws.
    std::lock_guard<std::mutex> lock(TovanicTesseract::m_tesseractAllocatorLocker);
    return new TovanicTesseract();
  } catch (...) {
    return nullptr;
  }
}

void TOVANICTESS_DeleteEngine(TovanicTesseract* engine) {
  if (engine == nullptr) return;
  // Shutdown and delete are two separate steps so that an exception from Shutdown can't skip the
  // delete. The mutex covers Shutdown only and is released before the object is destroyed.
  Quietly([&] {
    std::lock_guard<std::mutex> lock(TovanicTesseract::m_tesseractAllocatorLocker);
    engine->Shutdown();
  });
  Quietly([&] { delete engine; });
}

int32_t TOVANICTESS_HasImage(TovanicTesseract* engine) {
  // The && binds tighter than the conditional, so a null engine gives 0 without being
  // dereferenced.
  return engine != nullptr && engine->HasImageFlag() ? 1 : 0;
}

int32_t TOVANICTESS_Init(TovanicTesseract* engine, const char* dataPath, const char* language) {
  // A null handle gives -1, which differs from the 1 used for an exception during loading.
  if (engine == nullptr) return -1;
  tn::ocr::CallingThreadOnly oneThread;
  try {
    return engine->InitEngine(dataPath, language);
  } catch (...) {
    return 1;  // a failed load, as a failed Init: the next recognition reports it
  }
}

int32_t TOVANICTESS_SetVariable(TovanicTesseract* engine, int32_t deferred, const char* name,
                                const char* value) {
  if (engine == nullptr) return 0;
  tn::ocr::CallingThreadOnly oneThread;
  try {
    // Any nonzero value of deferred counts as true. A null engine and an exception both give 0.
    return engine->SetEngineVariable(deferred != 0, name, value);
  } catch (...) {
    return 0;
  }
}

void TOVANICTESS_ClearAdaptiveClassifier(TovanicTesseract* engine) {
  if (engine != nullptr) Quietly([&] { engine->ClearAdaptiveClassifier(); });
}

void TOVANICTESS_Clear(TovanicTesseract* engine) {
  if (engine != nullptr) Quietly([&] { engine->Clear(); });
}

void TOVANICTESS_ClearPersistentCache() {
  // Takes no engine because it calls a static function of the OCR library, so it isn't tied to one
  // handle.
  Quietly([] { tesseract::TessBaseAPI::ClearPersistentCache(); });
}

void TOVANICTESS_ClearResults(TovanicTesseract* engine) {
  if (engine != nullptr) Quietly([&] { engine->ClearInternalResults(); });
}

void TOVANICTESS_SetPassCount(TovanicTesseract* engine, int32_t count) {
  if (engine != nullptr) engine->SetPassCount(count);
}

void TOVANICTESS_SetCharacterFilter(TovanicTesseract* engine, uint32_t minimumWidth,
                                    uint32_t maximumWidth, uint32_t minimumHeight,
                                    uint32_t maximumHeight, float scale) {
  if (engine != nullptr)
    engine->SetCharacterFilter(minimumWidth, maximumWidth, minimumHeight, maximumHeight, scale);
}

int32_t TOVANICTESS_SetImage(TovanicTesseract* engine, const unsigned char* bits, int32_t bpp,
                             int32_t stride, int32_t width, int32_t height, int32_t xResolution,
                             int32_t yResolution) {
  // A null engine gives 1 and an exception gives 3; other values come from the engine itself.
  if (engine == nullptr) return kImageRefused;
  tn::ocr::CallingThreadOnly oneThread;
  try {
    // The argument order changes here: the flat call has bpp before stride and the size after
    // them, while the member takes the size first and stride before bpp. All are int32_t, so a
    // mix-up would compile silently.
    return engine->SetRawImage(width, height, bits, stride, bpp, xResolution, yResolution);
  } catch (...) {
    return kNoImage;
  }
}

int32_t TOVANICTESS_DoOcrExtended(TovanicTesseract* engine, TESSERACT_BLOCK** blocks,
                                  int32_t* blockCount, TESSERACT_PARAGRAPH** paragraphs,
                                  TESSERACT_TEXT_LINE** lines, TESSERACT_WORD** words,
                                  TESSERACT_CHARACTER** characters, int32_t left, int32_t top,
                                  int32_t width, int32_t height, int32_t timeoutMs,
                                  int32_t policy) {
  if (engine == nullptr) return kOcrNullEngine;
  tn::ocr::CallingThreadOnly oneThread;
  try {
    // The result pointers go through unchecked, and the engine's own status is returned unchanged.
    // Only exceptions are translated: 3 for a failed allocation, 7 for the rest.
    return engine->DoOcrExtended(blocks, blockCount, paragraphs, lines, words, characters, left,
                                 top, width, height, timeoutMs, policy);
  } catch (const std::bad_alloc&) {
    return kOcrOutOfMemory;
  } catch (...) {
    return kOcrException;
  }
}

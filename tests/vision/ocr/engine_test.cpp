// The engine object through its exports: statuses, initialisation and variables, the result
// arrays of real pages, hostile arguments, threads, and the match between the OCR library's
// internal headers and the library the engine runs with.
#include <gtest/gtest.h>

#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <limits>
#include <cstring>
#include <thread>

#include "ocr_test_support.h"
#include "vision/ocr/TesseractInternals.h"

namespace {

using ocrtest::Page;
using ocrtest::Results;

TEST(OcrEngine, NullHandles) {
  EXPECT_EQ(TOVANICTESS_GetVersion(), 355);
  EXPECT_EQ(TOVANICTESS_Init(nullptr, "x", "eng"), -1);
  EXPECT_EQ(TOVANICTESS_SetVariable(nullptr, 0, "a", "b"), 0);
  EXPECT_EQ(TOVANICTESS_SetVariable(nullptr, 1, "a", "b"), 0);
  EXPECT_EQ(TOVANICTESS_HasImage(nullptr), 0);
  const uint8_t row[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(TOVANICTESS_SetImage(nullptr, row, 1, 4, 8, 1, 300, 300), 1);
  TESSERACT_BLOCK* blocks = reinterpret_cast<TESSERACT_BLOCK*>(&blocks);
  int32_t count = 77;
  EXPECT_EQ(TOVANICTESS_DoOcrExtended(nullptr, &blocks, &count, nullptr, nullptr, nullptr,
                                      nullptr, 0, 0, 8, 1, 0, 0),
            8);
  EXPECT_EQ(count, 77);  // untouched
  EXPECT_EQ(blocks, reinterpret_cast<TESSERACT_BLOCK*>(&blocks));
  TOVANICTESS_DeleteEngine(nullptr);
  TOVANICTESS_Clear(nullptr);
  TOVANICTESS_ClearResults(nullptr);
  TOVANICTESS_ClearAdaptiveClassifier(nullptr);
  TOVANICTESS_SetPassCount(nullptr, 1);
  TOVANICTESS_SetCharacterFilter(nullptr, 1, 2, 3, 4, 1.0f);
  TOVANICTESS_ClearPersistentCache();
}

TEST(OcrEngine, StatusesThroughTheLifeCycle) {
  const Page& small = ocrtest::GetPage("small");
  const Page& a4 = ocrtest::GetPage("a4");

  // A fresh engine holds no OCR object: no image, recognition fails.
  ocrtest::Engine fresh(TOVANICTESS_NewEngine());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(ocrtest::SetPage(fresh.get(), small), 3);
  EXPECT_EQ(TOVANICTESS_HasImage(fresh.get()), 0);
  EXPECT_EQ(ocrtest::RecognizePage(fresh.get(), small).status, 802);
  EXPECT_EQ(ocrtest::RecognizePage(fresh.get(), small, 1000).status, 25);
  // The library's clears on an engine without a recognizer.
  TOVANICTESS_Clear(fresh.get());
  TOVANICTESS_ClearResults(fresh.get());
  TOVANICTESS_ClearAdaptiveClassifier(fresh.get());
  // An immediate variable makes the library create a recognizer without a language: it takes
  // the image, but recognition still fails.
  EXPECT_EQ(TOVANICTESS_SetVariable(fresh.get(), 0, "tessedit_pageseg_mode", "6"), 1);
  EXPECT_EQ(ocrtest::SetPage(fresh.get(), small), 0);
  EXPECT_EQ(ocrtest::RecognizePage(fresh.get(), small).status, 802);

  // Initialised, but no image (the library's Clear drops it).
  TovanicTesseract* engine = ocrtest::Shared();
  TOVANICTESS_Clear(engine);
  EXPECT_EQ(ocrtest::RecognizePage(engine, small).status, 802);

  // An 8-bit buffer is refused and leaves the flag as it was.
  ASSERT_EQ(ocrtest::SetPage(engine, small), 0);
  EXPECT_EQ(TOVANICTESS_HasImage(engine), 1);
  EXPECT_EQ(TOVANICTESS_SetImage(engine, small.bits.data(), 8, small.stride, small.width,
                                 small.height, 300, 300),
            1);
  EXPECT_EQ(TOVANICTESS_HasImage(engine), 1);

  Results first = ocrtest::RecognizePage(engine, small);
  ASSERT_EQ(first.status, 0);
  ASSERT_NE(first.blockArray, nullptr);
  EXPECT_EQ(engine->Result().blocks, first.blockArray);

  // A second run frees the first run's arrays before it does anything, even when it fails.
  Results outside = ocrtest::Recognize(engine, small.width + 5, 0, 10, 10);
  EXPECT_EQ(outside.status, 802);
  EXPECT_EQ(outside.blockArray, nullptr);  // out arguments untouched
  EXPECT_EQ(engine->Result().blocks, nullptr);
  EXPECT_EQ(engine->Result().characterCount, 0u);

  // The library's Clear drops the image; the engine's flag stays, recognition fails.
  TOVANICTESS_Clear(engine);
  EXPECT_EQ(TOVANICTESS_HasImage(engine), 1);
  EXPECT_EQ(ocrtest::RecognizePage(engine, small).status, 802);

  // A deadline of 1 ms on a full A4 page passes during recognition (unless the machine reads
  // the page within it): a failed run leaves no result, a finished one the arrays it handed out.
  ASSERT_EQ(ocrtest::SetPage(engine, a4), 0);
  const Results late = ocrtest::RecognizePage(engine, a4, 1);
  EXPECT_TRUE(ocrtest::FinishedOrPastDeadline(late, 1));
  EXPECT_EQ(engine->Result().blocks, late.blockArray);

  // ClearResults releases what a run handed out; forgetting what the adaptive classifier
  // learned leaves the next recognition as it was.
  ASSERT_EQ(ocrtest::SetPage(engine, small), 0);
  const Results again = ocrtest::RecognizePage(engine, small);
  ASSERT_EQ(again.status, 0);
  TOVANICTESS_ClearResults(engine);
  EXPECT_EQ(engine->Result().words, nullptr);
  TOVANICTESS_ClearAdaptiveClassifier(engine);
  EXPECT_EQ(ocrtest::RecognizePage(engine, small).Text(), again.Text());
}

// Init and variables on one engine (loading a language is slow: eng and osd once each).
TEST(OcrEngine, InitAndVariables) {
  const char* data = ocrtest::TessData().c_str();
  ocrtest::Engine engine(TOVANICTESS_NewEngine());
  ASSERT_TRUE(engine);
  // Immediate before Init: taken by a provisional OCR object that Init discards.
  EXPECT_EQ(TOVANICTESS_SetVariable(engine.get(), 0, "tessedit_char_blacklist", "xyz"), 1);
  // Deferred before Init: queued as given, for every later Init.
  EXPECT_EQ(TOVANICTESS_SetVariable(engine.get(), 1, "tessedit_char_whitelist", "0123456789"), 1);
  EXPECT_EQ(TOVANICTESS_SetVariable(engine.get(), 1, "no_such_variable", "1"), 1);
  EXPECT_EQ(TOVANICTESS_SetVariable(engine.get(), 1, nullptr, "1"), 0);
  EXPECT_EQ(TOVANICTESS_SetVariable(engine.get(), 1, "tessedit_char_blacklist", nullptr), 0);

  EXPECT_EQ(TOVANICTESS_Init(engine.get(), data, "eng"), 1);
  EXPECT_EQ(TOVANICTESS_Init(engine.get(), data, "eng"), 0);  // same strings: nothing done
  EXPECT_STREQ(engine->GetInitLanguagesAsString(), "eng");
  EXPECT_STREQ(engine->GetStringVariable("tessedit_char_whitelist"), "0123456789");
  EXPECT_STREQ(engine->GetStringVariable("tessedit_char_blacklist"), "");

  // Deferred after Init: refused and not applied; immediate: the library's answer.
  EXPECT_EQ(TOVANICTESS_SetVariable(engine.get(), 1, "tessedit_char_blacklist", "0"), 0);
  EXPECT_STREQ(engine->GetStringVariable("tessedit_char_blacklist"), "");
  EXPECT_EQ(TOVANICTESS_SetVariable(engine.get(), 0, "tessedit_char_blacklist", "q"), 1);
  EXPECT_STREQ(engine->GetStringVariable("tessedit_char_blacklist"), "q");
  EXPECT_EQ(TOVANICTESS_SetVariable(engine.get(), 0, "no_such_variable", "1"), 0);

  // The whitelist holds in recognition.
  const Page& digits = ocrtest::GetPage("digits");
  ASSERT_EQ(ocrtest::SetPage(engine.get(), digits), 0);
  const Results r = ocrtest::RecognizePage(engine.get(), digits);
  ASSERT_EQ(r.status, 0);
  const std::string text = r.Text();
  EXPECT_NE(text.find("4711"), std::string::npos) << text;
  for (char c : text)
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || c == ' ' || c == '\n') << text;

  // Another language reloads, drops the image and applies the deferred list again.
  EXPECT_EQ(TOVANICTESS_Init(engine.get(), data, "osd"), 1);
  EXPECT_STREQ(engine->GetInitLanguagesAsString(), "osd");
  EXPECT_EQ(TOVANICTESS_HasImage(engine.get()), 0);
  EXPECT_STREQ(engine->GetStringVariable("tessedit_char_whitelist"), "0123456789");
  EXPECT_STREQ(engine->GetStringVariable("tessedit_char_blacklist"), "");

  // A language that cannot be loaded: Init answers 1; SetImage and recognition report it.
  EXPECT_EQ(TOVANICTESS_Init(engine.get(), "/nonexistent/tessdata", "eng"), 1);
  EXPECT_EQ(ocrtest::SetPage(engine.get(), digits), 3);
  EXPECT_EQ(TOVANICTESS_HasImage(engine.get()), 0);
  EXPECT_EQ(ocrtest::RecognizePage(engine.get(), digits).status, 802);
  EXPECT_EQ(TOVANICTESS_Init(engine.get(), "/nonexistent/tessdata", nullptr), 1);
  EXPECT_EQ(TOVANICTESS_Init(engine.get(), nullptr, "no-such-language"), 1);
  EXPECT_EQ(ocrtest::RecognizePage(engine.get(), digits).status, 802);
}

// Everything a run hands out for a real page.
TEST(OcrEngine, ResultArraysOfARealPage) {
  TovanicTesseract* engine = ocrtest::Shared();
  ASSERT_EQ(TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "3"), 1);
  const Page& page = ocrtest::GetPage("small");
  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
  const Results r = ocrtest::RecognizePage(engine, page);
  ASSERT_EQ(r.status, 0);

  // The parents' child counts account for every record of the next level.
  const tn::ocr::CTesseractResult& record = engine->Result();
  EXPECT_EQ(r.blocks.size(), record.blockCount);
  EXPECT_EQ(r.paragraphs.size(), record.paragraphCount);
  EXPECT_EQ(r.lines.size(), record.lineCount);
  EXPECT_EQ(r.words.size(), record.wordCount);
  EXPECT_EQ(r.characters.size(), record.characterCount);
  EXPECT_EQ(r.Text(), page.text);

  // Every real symbol is followed by its numbered alternatives, -1, -2, ...
  int expected = 0;
  for (const TESSERACT_CHARACTER& c : r.characters) {
    if (ocrtest::IsAlternative(c)) {
      ASSERT_GT(expected, 0);
      EXPECT_EQ(c.top, -expected);
      ++expected;
    } else {
      EXPECT_GE(c.left, 0);
      EXPECT_LT(c.left, c.right);
      expected = 1;
    }
  }
  // Words sit inside their lines, lines inside the block; boxes are page coordinates.
  size_t word = 0;
  for (const TESSERACT_TEXT_LINE& line : r.lines)
    for (int32_t i = 0; i < line.wordCount; ++i, ++word) {
      EXPECT_GE(r.words[word].left, line.left);
      EXPECT_LE(r.words[word].right, line.right);
      EXPECT_GE(r.words[word].confidence, 0.0f);
      EXPECT_LE(r.words[word].confidence, 100.0f);
      EXPECT_STREQ(r.words[word].recognitionLanguage, "eng");
    }

  // A sub-rectangle around the second line: the same words with the same page boxes.
  const Page::Word& the = page.words[6];  // "the lazy dog near the river."
  ASSERT_EQ(the.text, "the");
  const Results sub = ocrtest::Recognize(engine, 20, the.top - 15, page.width - 40,
                                         the.bottom - the.top + 40);
  ASSERT_EQ(sub.status, 0);
  ASSERT_EQ(sub.words.size(), 6u);
  for (size_t i = 0; i < sub.words.size(); ++i) {
    SCOPED_TRACE(i);
    const TESSERACT_WORD& a = sub.words[i];
    const TESSERACT_WORD& b = r.words[6 + i];
    EXPECT_EQ(sub.WordText(i), r.WordText(6 + i));
    EXPECT_EQ(std::vector<int>({a.top, a.left, a.bottom, a.right}),
              std::vector<int>({b.top, b.left, b.bottom, b.right}));
  }
  // A rectangle reaching past the image reads the part inside it.
  const Results past = ocrtest::Recognize(engine, -50, -50, page.width + 100, INT_MAX);
  ASSERT_EQ(past.status, 0);
  EXPECT_EQ(past.Text(), page.text);
}

TEST(OcrEngine, SizeFilterDropsNarrowSymbolsAndKeepsTheirWords) {
  TovanicTesseract* engine = ocrtest::Shared();
  const Page& page = ocrtest::GetPage("wide");
  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
  const Results all = ocrtest::RecognizePage(engine, page);
  ASSERT_EQ(all.status, 0);
  ASSERT_EQ(all.Text(), "Mill Mimic Willow\n");
  // Minimum width 3 at scale 2 keeps symbols at least 6 pixels wide.
  TOVANICTESS_SetCharacterFilter(engine, 3, 0, 0, 0, 2.0f);
  const Results filtered = ocrtest::RecognizePage(engine, page);
  ASSERT_EQ(filtered.status, 0);
  ASSERT_EQ(filtered.words.size(), all.words.size());
  size_t at = 0, dropped = 0;
  for (size_t w = 0; w < all.words.size(); ++w) {
    std::vector<TESSERACT_CHARACTER> kept;
    bool keep = true;
    const size_t first = all.FirstCharacter(w);
    for (size_t c = first; c < first + static_cast<size_t>(all.words[w].characterCount); ++c) {
      const TESSERACT_CHARACTER& ch = all.characters[c];
      if (!ocrtest::IsAlternative(ch)) {
        keep = ch.right - ch.left >= 6;
        dropped += keep ? 0 : 1;
      }
      if (keep) kept.push_back(ch);  // alternatives go with their symbol
    }
    ASSERT_EQ(static_cast<size_t>(filtered.words[w].characterCount), kept.size());
    for (const TESSERACT_CHARACTER& ch : kept) {
      EXPECT_EQ(filtered.characters[at].code, ch.code);
      EXPECT_EQ(filtered.characters[at].left, ch.left);
      ++at;
    }
  }
  EXPECT_GT(dropped, 0u);
  // A scale that is no positive finite number counts as 1.
  for (float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    TOVANICTESS_SetCharacterFilter(engine, 6, 0, 0, 0, scale);
    EXPECT_EQ(ocrtest::RecognizePage(engine, page).Text(), filtered.Text());
  }
}

TEST(OcrEngine, HostileImagesAndRectangles) {
  TovanicTesseract* engine = ocrtest::Shared();
  const Page& page = ocrtest::GetPage("small");
  const uint8_t* bits = page.bits.data();
  struct ImageCase {
    const char* why;
    const uint8_t* bits;
    int bpp, stride, width, height, status;
  } images[] = {
      {"null bits", nullptr, 1, page.stride, page.width, page.height, 3},
      {"zero width", bits, 1, page.stride, 0, page.height, 3},
      {"negative height", bits, 1, page.stride, page.width, -4, 3},
      {"depth 0", bits, 0, page.stride, page.width, page.height, 1},
      {"depth 24", bits, 24, page.stride, page.width, page.height, 1},
      {"stride shorter than a row", bits, 1, 3, 24, 10, 0},
      {"one pixel", bits, 1, 1, 1, 1, 0},
  };
  for (const ImageCase& c : images) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(TOVANICTESS_SetImage(engine, c.bits, c.bpp, c.stride, c.width, c.height,
                                   300, 300),
              c.status);
  }

  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
  struct RectCase {
    const char* why;
    int left, top, width, height, timeout, status;
  } rects[] = {
      {"right of the image", page.width, 0, 50, 50, 0, 802},
      {"below the image", 0, page.height + 1, 50, 50, 0, 802},
      {"negative width", 10, 10, -20, 50, 0, 802},
      {"zero height", 10, 10, 50, 0, 0, 802},
      {"far outside", INT_MIN, INT_MIN, 100, 100, 0, 802},
      {"outside with a deadline", INT_MAX, INT_MAX, INT_MAX, INT_MAX, 60000, 25},
      {"everything", -1000, -1000, INT_MAX, INT_MAX, 0, 0},
      {"white corner", 0, 0, 20, 20, 0, 0},
  };
  for (const RectCase& c : rects) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ocrtest::Recognize(engine, c.left, c.top, c.width, c.height, c.timeout).status,
              c.status);
  }
}

TEST(OcrEngine, BottomUpBufferReadsTheSame) {
  const Page& page = ocrtest::GetPage("digits");
  std::vector<uint8_t> flipped(page.bits.size());
  for (int y = 0; y < page.height; ++y)
    std::memcpy(&flipped[static_cast<size_t>(page.height - 1 - y) * page.stride],
                &page.bits[static_cast<size_t>(y) * page.stride], page.stride);
  TovanicTesseract* engine = ocrtest::Shared();
  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
  const Results down = ocrtest::RecognizePage(engine, page);
  ASSERT_EQ(TOVANICTESS_SetImage(engine,
                                 flipped.data() + static_cast<size_t>(page.height - 1) * page.stride,
                                 1, -page.stride, page.width, page.height, 300, 300),
            0);
  const Results up = ocrtest::RecognizePage(engine, page);
  ASSERT_EQ(down.status, 0);
  ASSERT_EQ(up.status, 0);
  EXPECT_EQ(up.Text(), "Order 4711 ships on day 25\n");
  ASSERT_EQ(up.words.size(), down.words.size());
  for (size_t i = 0; i < up.words.size(); ++i) {
    EXPECT_EQ(up.words[i].left, down.words[i].left);
    EXPECT_EQ(up.words[i].top, down.words[i].top);
  }
}

// The engine reaches the recognizer through Debian's internal headers; values read that way
// must be those the library itself reports through its public interface.
TEST(OcrEngine, InternalHeadersMatchTheLibrary) {
  ocrtest::ProbeEngine& probe = *ocrtest::Shared();
  ASSERT_EQ(TOVANICTESS_SetVariable(&probe, 0, "tessedit_pageseg_mode", "3"), 1);
  const Page& page = ocrtest::GetPage("small");
  ASSERT_EQ(ocrtest::SetPage(&probe, page), 0);
  ASSERT_EQ(ocrtest::RecognizePage(&probe, page).status, 0);
  ASSERT_NE(probe.tesseract_, nullptr);

  int mode = -1;
  ASSERT_TRUE(probe.GetIntVariable("tessedit_ocr_engine_mode", &mode));
  EXPECT_EQ(static_cast<int>(probe.tesseract_->tessedit_ocr_engine_mode), mode);
  EXPECT_EQ(mode, tesseract::OEM_LSTM_ONLY);  // Debian's English data is LSTM-only
  EXPECT_TRUE(probe.tesseract_->AnyLSTMLang());
  int psm = -1;
  ASSERT_TRUE(probe.GetIntVariable("tessedit_pageseg_mode", &psm));
  EXPECT_EQ(static_cast<int>(probe.tesseract_->tessedit_pageseg_mode), psm);

  Pix* thresholded = probe.GetThresholdedImage();  // a clone of the library's binary image
  ASSERT_NE(thresholded, nullptr);
  EXPECT_EQ(thresholded, static_cast<Pix*>(probe.tesseract_->pix_binary()));
  EXPECT_EQ(pixGetWidth(thresholded), page.width);
  EXPECT_EQ(pixGetHeight(thresholded), page.height);
  pixDestroy(&thresholded);
  EXPECT_EQ(probe.GetInputImage(), static_cast<Pix*>(probe.tesseract_->pix_original()));

  // Words of the page result, walked through its internal iterator and the public one.
  int internal = 0;
  tesseract::PAGE_RES_IT it(probe.page_res_);
  for (it.restart_page(); it.word() != nullptr; it.forward()) ++internal;
  int visible = 0;
  std::unique_ptr<tesseract::ResultIterator> words(probe.GetIterator());
  ASSERT_TRUE(words);
  do {
    ++visible;
  } while (words->Next(tesseract::RIL_WORD));
  EXPECT_EQ(internal, visible);
  EXPECT_EQ(visible, 17);
}

TEST(OcrEngine, EnginesOnSeveralThreads) {
  const Page& page = ocrtest::GetPage("small");
  TovanicTesseract* reference = ocrtest::Shared();
  ASSERT_EQ(ocrtest::SetPage(reference, page), 0);
  const Results expected = ocrtest::RecognizePage(reference, page);
  ASSERT_EQ(expected.status, 0);

  // Four engines recognising at once give the single engine's result.
  std::vector<Results> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      ocrtest::Engine engine(TOVANICTESS_NewEngine());
      if (!engine || TOVANICTESS_Init(engine.get(), ocrtest::TessData().c_str(), "eng") != 1 ||
          ocrtest::SetPage(engine.get(), page) != 0)
        return;
      results[t] = ocrtest::RecognizePage(engine.get(), page);
    });
  for (std::thread& t : threads) t.join();
  for (const Results& r : results) {
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.Text(), expected.Text());
    ASSERT_EQ(r.characters.size(), expected.characters.size());
    EXPECT_EQ(0, std::memcmp(r.characters.data(), expected.characters.data(),
                             r.characters.size() * sizeof(TESSERACT_CHARACTER)));
  }

  // Creation and deletion churn on eight threads (the four above were initialised when they
  // were deleted at once).
  threads.clear();
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 40; ++i) {
        TovanicTesseract* engine = TOVANICTESS_NewEngine();
        if (engine == nullptr) continue;
        TOVANICTESS_SetVariable(engine, 1, "tessedit_pageseg_mode", "3");
        TOVANICTESS_SetVariable(engine, 0, "tessedit_pageseg_mode", "3");
        TOVANICTESS_DeleteEngine(engine);
      }
    });
  for (std::thread& t : threads) t.join();
  // The creation lock is free again.
  ASSERT_TRUE(TovanicTesseract::m_tesseractAllocatorLocker.try_lock());
  TovanicTesseract::m_tesseractAllocatorLocker.unlock();
}

TEST(OcrEngine, ResultArraysThatCannotBeAllocated) {
  TovanicTesseract* engine = ocrtest::Shared();
  const Page& page = ocrtest::GetPage("digits");
  ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
  const tn::ocr::ResultHeap saved = tn::ocr::g_resultHeap;
  tn::ocr::g_resultHeap.allocate = [](size_t) -> void* { return nullptr; };
  TESSERACT_BLOCK* blocks = reinterpret_cast<TESSERACT_BLOCK*>(&blocks);
  TESSERACT_WORD* words = reinterpret_cast<TESSERACT_WORD*>(&words);
  int32_t count = 5;
  const int status = TOVANICTESS_DoOcrExtended(engine, &blocks, &count, nullptr, nullptr,
                                               &words, nullptr, 0, 0, page.width, page.height, 0, 0);
  tn::ocr::g_resultHeap = saved;
  EXPECT_EQ(status, 3);
  EXPECT_EQ(blocks, nullptr);
  EXPECT_EQ(words, nullptr);
  EXPECT_EQ(count, 0);
  // GetResults leaves the out arguments alone on the same failure.
  tn::ocr::g_resultHeap.allocate = [](size_t) -> void* { return nullptr; };
  blocks = reinterpret_cast<TESSERACT_BLOCK*>(&blocks);
  const bool got = engine->GetResults(&blocks, &count, nullptr, nullptr, nullptr, nullptr);
  tn::ocr::g_resultHeap = saved;
  EXPECT_FALSE(got);
  EXPECT_EQ(blocks, reinterpret_cast<TESSERACT_BLOCK*>(&blocks));
  // And fills them once memory is there again.
  ASSERT_TRUE(engine->GetResults(&blocks, &count, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(blocks, engine->Result().blocks);
}

}  // namespace

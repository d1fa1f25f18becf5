// The OCR library stays on the calling thread: no export of the OCR engine, the orientation
// detection or the layout analyser starts a thread during the call or leaves one behind, and
// the caller's own OpenMP setting is the same afterwards. A deadline holds on a page that takes
// much longer to read, also while every core of the machine is busy.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ocr_test_support.h"
#include "vision/ocr/LayoutAnalysis.h"
#include "vision/ocr/TovanicOrientation.h"
#include "tests/support/process_load.h"

namespace {

using tntest::BusyCores;
using tntest::NewThreads;
using tntest::ThreadCpuSeconds;
using tntest::ThreadIds;

using ocrtest::Page;

// What the process looked like around one call.
struct Observed {
  int beside = 0;        // threads seen from the call's start to just after it, not there before
  int left = 0;          // threads there just after it (the calling thread still alive), not before
  int levelsAfter = -1;  // the calling thread's OpenMP limit of active levels afterwards
};

// Samples taken by the running Watch, for the calls that check the watcher itself.
std::atomic<int> g_samples{0};

// Runs `call` on a thread of its own, as a host thread whose OpenMP limit of active parallel
// levels is `hostLevels`, while this thread looks at the process's threads about every
// millisecond. Threads are told apart by their ids, taken once before the call starts (the
// calling thread waiting), during it, and once after it has ended while the calling thread
// still waits: a call too quick to be sampled compares like with like, a thread the call
// leaves running is always seen, and a thread joined before the call that is still listed for
// a moment counts as nothing new.
Observed Watch(const std::function<void()>& call, int hostLevels) {
  Observed o;
  std::atomic<bool> go{false}, ended{false}, released{false};
  std::thread caller([&] {
    while (!go) std::this_thread::yield();
    omp_set_max_active_levels(hostLevels);
    call();
    o.levelsAfter = omp_get_max_active_levels();
    ended = true;
    while (!released) std::this_thread::yield();
  });
  g_samples = 0;
  const std::vector<long> before = ThreadIds();
  std::vector<long> seen;
  go = true;
  for (;;) {
    const bool last = ended;  // read before the sample: the last one follows the call's end
    const std::vector<long> now = ThreadIds();
    ++g_samples;
    for (long id : now)
      if (!std::binary_search(before.begin(), before.end(), id) &&
          std::find(seen.begin(), seen.end(), id) == seen.end())
        seen.push_back(id);
    if (last) {
      o.left = NewThreads(before, now);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  o.beside = static_cast<int>(seen.size());
  released = true;
  caller.join();
  return o;
}

// The watcher sees what it guards against: a thread that runs beside a call and ends before
// it returns, and a thread a call leaves behind.
TEST(OcrThreads, TheWatcherSeesAThreadStartedDuringTheCall) {
  const Observed beside = Watch(
      [] {
        std::atomic<bool> stop{false};
        std::thread extra([&] {
          while (!stop) std::this_thread::yield();
        });
        // Held until the watcher has counted twice with the thread alive.
        const int seen = g_samples;
        while (g_samples < seen + 2) std::this_thread::yield();
        stop = true;
        extra.join();
      },
      1);
  EXPECT_EQ(beside.beside, 1);
  EXPECT_EQ(beside.left, 0);

  std::atomic<bool> stop{false};
  std::thread left;
  const Observed behind = Watch([&] { left = std::thread([&] {
                                         while (!stop) std::this_thread::yield();
                                       }); },
                                1);
  stop = true;
  left.join();
  EXPECT_EQ(behind.beside, 1);
  EXPECT_EQ(behind.left, 1);

  // Nothing new, even right after threads were joined.
  const Observed none = Watch([] {}, 1);
  EXPECT_EQ(none.beside, 0);
  EXPECT_EQ(none.left, 0);
}

struct LayoutDeleter {
  void operator()(TovanicLayoutAnalyser* engine) const { LAYOUTANALYSIS_DeleteEngine(engine); }
};

TEST(OcrThreads, NoExportStartsOrLeavesAThread) {
  const Page& page = ocrtest::GetPage("small");
  TovanicTesseract* engine = nullptr;
  TovanicTesseract* osd = nullptr;
  std::unique_ptr<TovanicLayoutAnalyser, LayoutDeleter> layout(LAYOUTANALYSIS_NewEngine());
  ASSERT_TRUE(layout);
  const Int32Pair size{page.width, page.height}, dpi{300, 300};
  const Int32Rect all{0, 0, page.width, page.height};

  struct Call {
    const char* what;
    int hostLevels;
    std::function<void()> run;
  } calls[] = {
      {"NewEngine, Init", 1,
       [&] {
         engine = TOVANICTESS_NewEngine();
         TOVANICTESS_Init(engine, ocrtest::TessData().c_str(), "eng");
         osd = TOVANICTESS_NewEngine();
         TOVANICTESS_Init(osd, ocrtest::TessData().c_str(), "osd");
       }},
      {"SetImage", 2, [&] { EXPECT_EQ(ocrtest::SetPage(engine, page), 0); }},
      {"DoOcrExtended, two passes", 1,
       [&] {
         const ocrtest::Results r = ocrtest::RecognizePage(engine, page, 0, 0);
         EXPECT_EQ(r.status, 0);
         EXPECT_EQ(engine->PassesRun(), 2);
         EXPECT_FALSE(r.words.empty());
       }},
      {"DoOcrExtended with a deadline", 3,
       [&] {
         EXPECT_TRUE(ocrtest::FinishedOrPastDeadline(
             ocrtest::RecognizePage(engine, page, 60000, 1), 60000));
       }},
      {"DetectOrientation", 1,
       [&] {
         EXPECT_EQ(ocrtest::SetPage(osd, page), 0);
         int32_t count = -5;
         EXPECT_EQ(TOVANICTESS_DetectOrientation(osd, 0, 0, page.width, page.height, 5, 100, 0,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 &count, nullptr, nullptr),
                   0);
         EXPECT_GT(count, 0);
       }},
      {"DoLayoutAnalysis2", 1,
       [&] {
         TESSERACT_BLOCK* blocks = nullptr;
         int32_t blockCount = 0;
         TESSERACT_PARAGRAPH* paragraphs = nullptr;
         TESSERACT_TEXT_LINE* lines = nullptr;
         TESSERACT_WORD* words = nullptr;
         TESSERACT_CHARACTER* characters = nullptr;
         EXPECT_EQ(LAYOUTANALYSIS_DoLayoutAnalysis2(layout.get(), false, page.bits.data(), size,
                                                    page.stride, dpi, all, &blocks, &blockCount,
                                                    &paragraphs, &lines, &words, &characters),
                   0);
         EXPECT_GT(blockCount, 0);
       }},
      {"DoLayoutAnalysis on page blocks", 2,
       [&] {
         TovanicBox* boxes = nullptr;
         int32_t count = 0;
         LAYOUTANALYSIS_DoLayoutAnalysis(layout.get(), page.bits.data(), size, page.stride, dpi,
                                         LayoutContextPageBlocks, 0, nullptr, all, &boxes, &count);
       }},
      {"Clear, DeleteEngine", 1,
       [&] {
         LAYOUTANALYSIS_ClearEngine(layout.get());
         TOVANICTESS_ClearResults(engine);
         TOVANICTESS_DeleteEngine(engine);
         TOVANICTESS_DeleteEngine(osd);
       }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    const Observed o = Watch(c.run, c.hostLevels);
    EXPECT_EQ(o.beside, 0) << "a thread ran beside the call";
    EXPECT_EQ(o.left, 0) << "a thread was left behind";
    EXPECT_EQ(o.levelsAfter, c.hostLevels) << "the caller's OpenMP setting changed";
  }
}

// The OCR library's own recognition entry, which the engine does not hold on the calling
// thread: the count above does see the library's OpenMP team, which stays after the call.
TEST(OcrThreads, TheLibraryAloneFansOut) {
  const Page& letter = ocrtest::GetPage("letter");
  TovanicTesseract* engine = ocrtest::Shared();
  ASSERT_TRUE(engine->SetVariable("tessedit_pageseg_mode", "10"));
  ASSERT_EQ(ocrtest::SetPage(engine, letter), 0);
  const Observed o = Watch(
      [&] {
        tesseract::TessBaseAPI* api = engine;
        EXPECT_EQ(api->Recognize(nullptr), 0);
      },
      1);
  EXPECT_GT(o.beside, 0);
  EXPECT_GT(o.left, 0);
}

// A deadline a quarter of the A4 page's own time stops the work soon after it passes, with the
// machine as it is and with every core busy: the call spends at most half the CPU time of the
// same call without a deadline, measured just before it under the same load. (With the
// recognizer's OpenMP team on a loaded machine this came tens of seconds late.) The engine works
// on the calling thread alone, so that thread's CPU time is the call's whole work; a loaded
// machine stretches it in wall time, and the deadline is wall time, so the call does no more
// work before it passes. Whether it passes is the wall clock's to decide: status 25 with no
// result left, or (had the page gone quicker) the page read whole. The benchmark holds how late
// in wall time.
TEST(OcrDeadline, HoldsOnALongPage) {
  const Page& a4 = ocrtest::GetPage("a4");
  TovanicTesseract* engine = ocrtest::Shared();
  ASSERT_EQ(ocrtest::SetPage(engine, a4), 0);
  const auto check = [&](const char* load) {
    SCOPED_TRACE(load);
    double start = ThreadCpuSeconds();
    const ocrtest::Results whole = ocrtest::RecognizePage(engine, a4);
    const double wholeCpu = ThreadCpuSeconds() - start;
    ASSERT_EQ(whole.status, 0);
    const int deadlineMs = std::max(1, static_cast<int>(wholeCpu * 1000 / 4));
    start = ThreadCpuSeconds();
    const ocrtest::Results r = ocrtest::RecognizePage(engine, a4, deadlineMs);
    const double spent = ThreadCpuSeconds() - start;
    EXPECT_TRUE(ocrtest::FinishedOrPastDeadline(r, deadlineMs));
    if (r.status == 25) {
      EXPECT_EQ(engine->Result().blocks, nullptr);
    } else if (r.status == 0) {
      EXPECT_EQ(r.Text(), whole.Text());
    }
    EXPECT_LE(spent, wholeCpu / 2) << "deadline " << deadlineMs << " ms: " << spent
                                   << " s of CPU, without it " << wholeCpu << " s";
  };
  check("idle");
  BusyCores busy;
  ASSERT_GT(busy.size(), 0u);
  check("every core busy");
}

}  // namespace

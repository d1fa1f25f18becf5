// The vision library as a host loads it: the shared object opened with dlopen, its OCR
// engine, orientation detection and page analysis reached through the private OCR module
// beside it. Results are compared with the static twin, which has the same code compiled in;
// the start-up tests run a small host (vision_probe) in processes of their own.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <omp.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/probe_run.h"
#include "support/tn_test_support.h"
#include "tests/support/process_load.h"
#include "ocr_test_support.h"
#include "vision/ocr/LayoutAnalysis.h"
#include "vision/ocr/TovanicOrientation.h"

namespace {

// Runs one scripted host session through two tables of function pointers and compares what each
// writes down, then checks from separate processes when the OCR module is loaded and from where.
// The Api table is filled either from functions linked into the test or by symbol lookup in the
// opened library, and Transcript sees only that table. Result arrays pass through RunArrays,
// Flatten and Values into strings, so a comparison needs no access to the records afterwards. The
// steps of a session share one engine and so depend on their order. The placement tests instead
// search the text printed by the probe program, because a process that has once loaded the module
// can no longer show what happens without it.
const std::string kLibDir = std::string(TN_BINARY_DIR) + "/lib";
const std::string kLibrary = kLibDir + "/libtnvision.so";

// The OCR exports and exported engine members, either the static twin's or those of the shared
// library (found with dlsym); members are called as the host calls them, the object first.
struct Api {
  decltype(&TOVANICTESS_NewEngine) NewEngine = nullptr;
  decltype(&TOVANICTESS_DeleteEngine) DeleteEngine = nullptr;
  decltype(&TOVANICTESS_HasImage) HasImage = nullptr;
  decltype(&TOVANICTESS_Init) Init = nullptr;
  decltype(&TOVANICTESS_SetVariable) SetVariable = nullptr;
  decltype(&TOVANICTESS_ClearAdaptiveClassifier) ClearAdaptiveClassifier = nullptr;
  decltype(&TOVANICTESS_Clear) Clear = nullptr;
  decltype(&TOVANICTESS_ClearPersistentCache) ClearPersistentCache = nullptr;
  decltype(&TOVANICTESS_ClearResults) ClearResults = nullptr;
  decltype(&TOVANICTESS_SetPassCount) SetPassCount = nullptr;
  decltype(&TOVANICTESS_SetCharacterFilter) SetCharacterFilter = nullptr;
  decltype(&TOVANICTESS_SetImage) SetImage = nullptr;
  decltype(&TOVANICTESS_DoOcrExtended) DoOcrExtended = nullptr;
  decltype(&TOVANICTESS_DetectOrientation) DetectOrientation = nullptr;
  decltype(&LAYOUTANALYSIS_NewEngine) NewAnalyser = nullptr;
  decltype(&LAYOUTANALYSIS_ClearEngine) ClearAnalyser = nullptr;
  decltype(&LAYOUTANALYSIS_DeleteEngine) DeleteAnalyser = nullptr;
  decltype(&LAYOUTANALYSIS_DoLayoutAnalysis) DoLayoutAnalysis = nullptr;
  decltype(&LAYOUTANALYSIS_DoLayoutAnalysis2) DoLayoutAnalysis2 = nullptr;
  // The entries from here on stand for non-virtual members of the engine. Under the Itanium C++
  // ABI on Linux the object is passed like a leading pointer argument, so the address of the
  // member's symbol can be called through a plain function pointer whose first parameter is the
  // engine.
  int32_t (*SetRawImage)(TovanicTesseract*, int32_t, int32_t, const unsigned char*, int32_t,
                         int32_t, int32_t, int32_t) = nullptr;
  void (*SetFilter)(TovanicTesseract*, uint32_t, uint32_t, uint32_t, uint32_t, float) = nullptr;
  void (*ClearInternalResults)(TovanicTesseract*) = nullptr;
  bool (*GetResults)(TovanicTesseract*, TESSERACT_BLOCK**, int32_t*, TESSERACT_PARAGRAPH**,
                     TESSERACT_TEXT_LINE**, TESSERACT_WORD**, TESSERACT_CHARACTER**) = nullptr;
  // References travel as addresses in this ABI, so the reference parameters here must match those
  // of the member in order and type; nothing checks them at the call.
  int32_t (*Orientation)(TovanicTesseract*, int32_t, int32_t, int32_t, int32_t&, int32_t&,
                         float&, float&, const char*&, float&, float&) = nullptr;
};

Api StaticApi() {
  Api a;
  a.NewEngine = &TOVANICTESS_NewEngine;
  a.DeleteEngine = &TOVANICTESS_DeleteEngine;
  a.HasImage = &TOVANICTESS_HasImage;
  a.Init = &TOVANICTESS_Init;
  a.SetVariable = &TOVANICTESS_SetVariable;
  a.ClearAdaptiveClassifier = &TOVANICTESS_ClearAdaptiveClassifier;
  a.Clear = &TOVANICTESS_Clear;
  a.ClearPersistentCache = &TOVANICTESS_ClearPersistentCache;
  a.ClearResults = &TOVANICTESS_ClearResults;
  a.SetPassCount = &TOVANICTESS_SetPassCount;
  a.SetCharacterFilter = &TOVANICTESS_SetCharacterFilter;
  a.SetImage = &TOVANICTESS_SetImage;
  a.DoOcrExtended = &TOVANICTESS_DoOcrExtended;
  a.DetectOrientation = &TOVANICTESS_DetectOrientation;
  a.NewAnalyser = &LAYOUTANALYSIS_NewEngine;
  a.ClearAnalyser = &LAYOUTANALYSIS_ClearEngine;
  a.DeleteAnalyser = &LAYOUTANALYSIS_DeleteEngine;
  a.DoLayoutAnalysis = &LAYOUTANALYSIS_DoLayoutAnalysis;
  a.DoLayoutAnalysis2 = &LAYOUTANALYSIS_DoLayoutAnalysis2;
  // A lambda without captures converts to the plain function pointer that the table holds. The
  // compiler resolves the member call here, so the static side does not depend on the mangled
  // names that the shared side looks up.
  a.SetRawImage = [](TovanicTesseract* e, int32_t w, int32_t h, const unsigned char* b,
                     int32_t s, int32_t d, int32_t x, int32_t y) {
    return e->SetRawImage(w, h, b, s, d, x, y);
  };
  a.SetFilter = [](TovanicTesseract* e, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                   float f) { e->SetCharacterFilter(a0, a1, a2, a3, f); };
  a.ClearInternalResults = [](TovanicTesseract* e) { e->ClearInternalResults(); };
  a.GetResults = [](TovanicTesseract* e, TESSERACT_BLOCK** b, int32_t* n,
                    TESSERACT_PARAGRAPH** p, TESSERACT_TEXT_LINE** l, TESSERACT_WORD** w,
                    TESSERACT_CHARACTER** c) { return e->GetResults(b, n, p, l, w, c); };
  a.Orientation = [](TovanicTesseract* e, int32_t mn, int32_t mx, int32_t latin, int32_t& pg,
                     int32_t& det, float& conf, float& again, const char*& script, float& best,
                     float& lc) {
    return e->DetectOrientation(mn, mx, latin, pg, det, conf, again, script, best, lc);
  };
  return a;
}

struct Shared {
  void* handle = nullptr;
  Api api;

  Shared() {
    // RTLD_NOW binds every function at once, so an unresolved function shows as a failed open and
    // not as a crash at some later call. RTLD_LOCAL keeps the library's symbols out of the lookups
    // of objects loaded later.
    handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Stopping here matters twice: on glibc a null handle tells dlsym to search the program's own
    // global symbols, and further dlsym calls could replace the dlerror text that the test prints
    // for the failed open.
    if (handle == nullptr) return;
    Get(api.NewEngine, "TOVANICTESS_NewEngine");
    Get(api.DeleteEngine, "TOVANICTESS_DeleteEngine");
    Get(api.HasImage, "TOVANICTESS_HasImage");
    Get(api.Init, "TOVANICTESS_Init");
    Get(api.SetVariable, "TOVANICTESS_SetVariable");
    Get(api.ClearAdaptiveClassifier, "TOVANICTESS_ClearAdaptiveClassifier");
    Get(api.Clear, "TOVANICTESS_Clear");
    Get(api.ClearPersistentCache, "TOVANICTESS_ClearPersistentCache");
    Get(api.ClearResults, "TOVANICTESS_ClearResults");
    Get(api.SetPassCount, "TOVANICTESS_SetPassCount");
    Get(api.SetCharacterFilter, "TOVANICTESS_SetCharacterFilter");
    Get(api.SetImage, "TOVANICTESS_SetImage");
    Get(api.DoOcrExtended, "TOVANICTESS_DoOcrExtended");
    Get(api.DetectOrientation, "TOVANICTESS_DetectOrientation");
    Get(api.NewAnalyser, "LAYOUTANALYSIS_NewEngine");
    Get(api.ClearAnalyser, "LAYOUTANALYSIS_ClearEngine");
    Get(api.DeleteAnalyser, "LAYOUTANALYSIS_DeleteEngine");
    Get(api.DoLayoutAnalysis, "LAYOUTANALYSIS_DoLayoutAnalysis");
    Get(api.DoLayoutAnalysis2, "LAYOUTANALYSIS_DoLayoutAnalysis2");
    // Members are found by their mangled names, which encode the parameter types: "EiiPKhiiii" is
    // two ints, a const unsigned char pointer and four ints, without the object itself. Changing a
    // parameter type of the member therefore changes the name to look up. The return type is not
    // encoded, so a change there is not noticed by the lookup and must be carried over to Api by
    // hand.
    Get(api.SetRawImage, "_ZN16TovanicTesseract11SetRawImageEiiPKhiiii");
    Get(api.SetFilter, "_ZN16TovanicTesseract18SetCharacterFilterEjjjjf");
    Get(api.ClearInternalResults, "_ZN16TovanicTesseract20ClearInternalResultsEv");
    Get(api.GetResults,
        "_ZN16TovanicTesseract10GetResultsEPP15TESSERACT_BLOCKPiPP19TESSERACT_PARAGRAPHPP19"
        "TESSERACT_TEXT_LINEPP14TESSERACT_WORDPP19TESSERACT_CHARACTER");
    // S0_ and S1_ repeat earlier types, here int& and float&. The list reads: three ints, two
    // int&, two float&, one const char*&, two float&, which are the ten parameters after the
    // engine in Api.
    Get(api.Orientation, "_ZN16TovanicTesseract17DetectOrientationEiiiRiS0_RfS1_RPKcS1_S1_");
  }
  template <typename F>
  void Get(F& f, const char* name) {
    // F is deduced from the field passed in, so the cast takes the type declared in Api. The check
    // after it is not fatal, so one run names every missing symbol.
    f = reinterpret_cast<F>(dlsym(handle, name));
    EXPECT_NE(f, nullptr) << name;
  }
};

Shared& Lib() {
  // Built at the first call, which happens inside a running test, so that failed lookups are
  // recorded against that test. The handle is not closed; the pointers in the table stay valid
  // until the process ends.
  static Shared lib;
  return lib;
}

// The records of one run, walked by the parents' child counts: every box, count, code and
// confidence (pointers into the OCR library left out).
struct Flat {
  int status = -1;
  std::vector<int64_t> values;
};

// Only the number of blocks is passed; the length of each further array is the sum of the counts
// in the level above. One block with 2 paragraphs of 3 and 1 lines makes the loops read 2
// paragraphs and 4 lines. A wrong count thus shifts or cuts everything below it, which shows in
// the comparison.
Flat Flatten(int status, int32_t blockCount, const TESSERACT_BLOCK* b,
             const TESSERACT_PARAGRAPH* p, const TESSERACT_TEXT_LINE* l, const TESSERACT_WORD* w,
             const TESSERACT_CHARACTER* c) {
  Flat f;
  f.status = status;
  // On a failure the arrays are not looked at, so their pointers may be null or unset.
  if (status != 0) return f;
  std::vector<int64_t>& v = f.values;
  const auto box = [&v](int32_t top, int32_t left, int32_t bottom, int32_t right) {
    v.insert(v.end(), {top, left, bottom, right});
  };
  // Three decimals are kept and the rest is cut off towards zero: 95.1234 becomes 95123. Integers
  // make the transcript's text exact.
  const auto real = [](float x) { return static_cast<int64_t>(x * 1000.0f); };
  int64_t paragraphs = 0, lines = 0, words = 0, characters = 0;
  for (int32_t i = 0; i < blockCount; ++i) {
    box(b[i].top, b[i].left, b[i].bottom, b[i].right);
    v.insert(v.end(), {b[i].paragraphCount, b[i].blockType, real(b[i].deskewAngle)});
    paragraphs += b[i].paragraphCount;
  }
  for (int64_t i = 0; i < paragraphs; ++i) {
    box(p[i].top, p[i].left, p[i].bottom, p[i].right);
    v.push_back(p[i].lineCount);
    lines += p[i].lineCount;
  }
  for (int64_t i = 0; i < lines; ++i) {
    box(l[i].top, l[i].left, l[i].bottom, l[i].right);
    v.push_back(l[i].wordCount);
    words += l[i].wordCount;
  }
  for (int64_t i = 0; i < words; ++i) {
    box(w[i].top, w[i].left, w[i].bottom, w[i].right);
    v.insert(v.end(), {w[i].characterCount, w[i].fromDictionary, real(w[i].confidence)});
    characters += w[i].characterCount;
  }
  for (int64_t i = 0; i < characters; ++i) {
    box(c[i].top, c[i].left, c[i].bottom, c[i].right);
    v.insert(v.end(), {c[i].code, real(c[i].confidence)});
  }
  return f;
}

template <typename Ocr>
Flat RunArrays(Ocr&& ocr) {
  TESSERACT_BLOCK* b = nullptr;
  TESSERACT_PARAGRAPH* p = nullptr;
  TESSERACT_TEXT_LINE* l = nullptr;
  TESSERACT_WORD* w = nullptr;
  TESSERACT_CHARACTER* c = nullptr;
  // If a call answers 0 without writing the count, the block loop does not run and the result has
  // no values, instead of reading through null pointers.
  int32_t count = -1;
  const int status = ocr(&b, &count, &p, &l, &w, &c);
  return Flatten(status, count, b, p, l, w, c);
}

// A blank is written only in front of a value. A failure is therefore exactly "status 25:", while
// "status 0: " with its trailing blank proves that at least one record was read; the checks in the
// test rely on both forms.
std::string Values(const Flat& f) {
  std::string out = "status " + std::to_string(f.status) + ":";
  for (int64_t v : f.values) out += " " + std::to_string(v);
  return out;
}

// One host session on every forwarded export and member, written down step by step: the
// statuses and answers, the records of each run, the orientation, the analyser's boxes and
// layout, and how the calling thread's OpenMP limit and the process's threads look after the
// calls. The static twin and the shared library must write the same transcript.
std::vector<std::string> Transcript(const Api& a) {
  // Every step leaves its mark on the engine used by the next one, and the two transcripts are
  // compared entry by entry. A step that is added or moved can change the answers after it.
  std::vector<std::string> t;
  const auto note = [&t](const std::string& step, const std::string& value) {
    t.push_back(step + " -> " + value);
  };
  const auto num = [](auto v) { return std::to_string(v); };
  const ocrtest::Page& page = ocrtest::GetPage("small");
  const ocrtest::Page& a4 = ocrtest::GetPage("a4");
  const auto recognize = [&](TovanicTesseract* e, int left, int top, int width, int height,
                             int timeout, int policy) {
    // The pack carries the six output addresses, which the export takes between the engine and the
    // rectangle.
    return Values(RunArrays([&](auto... out) {
      return a.DoOcrExtended(e, out..., left, top, width, height, timeout, policy);
    }));
  };
  const auto whole = [&](TovanicTesseract* e) {
    return recognize(e, 0, 0, page.width, page.height, 0, 0);
  };

  TovanicTesseract* e = a.NewEngine();
  // If neither side could make an engine, the two transcripts would still agree; the test fails
  // then because it finds no "whole page" entry.
  if (e == nullptr) return {"no engine"};
  note("deferred variable", num(a.SetVariable(e, 1, "tessedit_pageseg_mode", "6")));
  note("init", num(a.Init(e, ocrtest::TessData().c_str(), "eng")));
  note("init again", num(a.Init(e, ocrtest::TessData().c_str(), "eng")));
  note("late deferred variable", num(a.SetVariable(e, 1, "tessedit_pageseg_mode", "3")));
  note("immediate variable", num(a.SetVariable(e, 0, "tessedit_do_invert", "0")));
  note("recognize without image", whole(e));
  note("image of 8 bits", num(a.SetImage(e, page.bits.data(), 8, page.stride, page.width,
                                         page.height, 300, 300)));
  // The member takes the size first and the depth after the stride, unlike the export, which
  // starts with the pixels and the depth. The steps that follow work on this one-bit image.
  note("member image", num(a.SetRawImage(e, page.width, page.height, page.bits.data(),
                                         page.stride, 1, 300, 300)));
  note("has image", num(a.HasImage(e)));

  // An unusual value on purpose: if the library set a limit of its own during recognition and did
  // not restore it, the number read back below would differ from 3.
  omp_set_max_active_levels(3);
  // Taken directly before the recognition, so that only threads which that call started and left
  // running count as new.
  const std::vector<long> threads = tntest::ThreadIds();
  note("whole page", whole(e));
  note("host's OpenMP limit kept", num(omp_get_max_active_levels()));
  note("no thread left", num(tntest::NewThreads(threads, tntest::ThreadIds())));
  // GetResults answers true for success, while Flatten reads records only for status 0, hence the
  // mapping to 0 and 1. No rectangle or deadline is passed here.
  note("member reparse", Values(RunArrays([&](auto... out) {
         return a.GetResults(e, out...) ? 0 : 1;
       })));
  note("upper half", recognize(e, 0, 0, page.width, page.height / 2, 0, 0));
  note("outside", recognize(e, page.width + 5, 0, 20, 20, 0, 0));
  a.SetPassCount(e, 1);
  note("pass 1 only", whole(e));
  a.SetPassCount(e, 2);
  note("later passes only", whole(e));
  // Put back to 0 before the filter steps, so that they do not inherit the value 2.
  a.SetPassCount(e, 0);
  a.SetCharacterFilter(e, 12, 0, 12, 0, 1.0f);
  note("export filter", whole(e));
  a.SetFilter(e, 0, 20, 0, 0, 2.0f);
  note("member filter", whole(e));
  // The filter goes back to zeros and 1.0 here, so that the steps after it are not run with the
  // values just tested.
  a.SetFilter(e, 0, 0, 0, 0, 1.0f);
  a.ClearResults(e);
  note("reparse after clear results", Values(RunArrays([&](auto... out) {
         return a.GetResults(e, out...) ? 0 : 1;
       })));
  note("policy 2", recognize(e, 0, 0, page.width, page.height, 0, 2));
  a.ClearInternalResults(e);
  a.ClearAdaptiveClassifier(e);
  note("after clearing the classifier", whole(e));
  // The test expects the recognition after this call to fail with 802, so a new image has to be
  // set before the deadline steps.
  a.Clear(e);
  note("has image after clear", num(a.HasImage(e)));
  note("recognize after clear", whole(e));
  note("image again", num(a.SetImage(e, a4.bits.data(), 1, a4.stride, a4.width, a4.height, 300,
                                     300)));
  // A deadline of 1 ms passes on the A4 page unless the machine reads it first: the wall
  // clock decides between 0 and 25. A failure with a deadline set answers 25 whatever the clock.
  const std::string late = recognize(e, 0, 0, a4.width, a4.height, 1, 0);
  // rfind with position 0 tests for a prefix. Success is matched by prefix because values follow
  // it; the failure is matched whole because none do.
  const bool finishedOrLate = late.rfind("status 0:", 0) == 0 || late == "status 25:";
  // Either permitted outcome is written as the same fixed text, since the two sides may fall on
  // different sides of the deadline. Anything else is written out as it came and fails the test.
  note("deadline passed", finishedOrLate ? "status 0 or 25" : late);
  // The rectangle starts five pixels beyond the right edge and the deadline is far off, so the 25
  // expected by the test cannot come from the time running out.
  note("outside with a deadline", recognize(e, a4.width + 5, 0, 20, 20, 60000, 0));
  a.DeleteEngine(e);
  a.ClearPersistentCache();

  // Orientation on the legacy data: the flat export and the member.
  TovanicTesseract* legacy = a.NewEngine();
  a.Init(legacy, ocrtest::LegacyTessData().c_str(), ocrtest::kLegacyLanguage);
  a.SetImage(legacy, page.bits.data(), 1, page.stride, page.width, page.height, 300, 300);
  // The value -9 marks an output that the call did not write; it would appear in the transcript as
  // it stands.
  int32_t pg = -9, det = -9, evaluated = -9;
  float conf = -9, again = -9, best = -9, latin = -9;
  const char* script = nullptr;
  const int32_t status =
      a.DetectOrientation(legacy, 0, 0, page.width, page.height, 10, 200, 0, &pg, &det, &conf,
                          &again, &script, &evaluated, &best, &latin);
  // A null script is replaced by text because adding a null char pointer to a std::string is
  // undefined. The string is copied into the transcript while the engine still exists.
  note("orientation", num(status) + " " + num(pg) + " " + num(det) + " " + num(evaluated) + " " +
                          num(conf) + " " + num(again) + " " + num(best) + " " + num(latin) +
                          " " + (script != nullptr ? script : "(null)"));
  // The same variables are passed again, so an output that the member leaves alone keeps the
  // export's value. The member has no output for the evaluated count, and takes no rectangle.
  const int32_t n = a.Orientation(legacy, 10, 200, 1, pg, det, conf, again, script, best, latin);
  note("member orientation", num(n) + " " + num(pg) + " " + num(det) + " " + num(conf) + " " +
                                 (script != nullptr ? script : "(null)"));
  a.DeleteEngine(legacy);

  // The layout analyser: page blocks (its OCR object), components, page layout.
  const Int32Pair size{page.width, page.height};
  const Int32Pair dpi{300, 300};
  const Int32Rect region{0, 0, page.width, page.height};
  TovanicLayoutAnalyser* analyser = a.NewAnalyser();
  // Page blocks are asked for twice with components in between, on one analyser, so that a run
  // which spoils the state for another context shows up.
  for (LayoutAnalysisContext context :
       {LayoutContextPageBlocks, LayoutContextConnectedComponents, LayoutContextPageBlocks}) {
    TovanicBox* boxes = nullptr;
    // With -1 the loop below does not touch the box pointer when a failed call leaves both outputs
    // unwritten.
    int32_t count = -1;
    std::string v = num(a.DoLayoutAnalysis(analyser, page.bits.data(), size, page.stride, dpi,
                                           context, 0, nullptr, region, &boxes, &count));
    for (int32_t i = 0; i < count; ++i)
      v += " " + num(boxes[i].index) + "/" + num(boxes[i].line) + "/" + num(boxes[i].left) +
           "," + num(boxes[i].top) + "," + num(boxes[i].right) + "," + num(boxes[i].bottom);
    note("candidates in context " + num(context), v);
  }
  for (bool dots : {false, true})
    note(std::string("page layout, dots ") + (dots ? "in" : "out"),
         Values(RunArrays([&](auto... out) {
           return a.DoLayoutAnalysis2(analyser, dots, page.bits.data(), size, page.stride, dpi,
                                      region, out...);
         })));
  // The analyser is used once more after being cleared. The next rectangle starts at x = width,
  // the first column outside the image.
  a.ClearAnalyser(analyser);
  note("page layout outside the image",
       Values(RunArrays([&](auto... out) {
         return a.DoLayoutAnalysis2(analyser, false, page.bits.data(), size, page.stride, dpi,
                                    Int32Rect{page.width, 0, 10, 10}, out...);
       })));
  a.DeleteAnalyser(analyser);
  return t;
}

TEST(OcrModule, SharedLibraryAnswersLikeTheStaticTwin) {
  Shared& lib = Lib();
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  const std::vector<std::string> expected = Transcript(StaticApi());
  const std::vector<std::string> got = Transcript(lib.api);
  // Fatal, because the loop indexes both lists with the length of one. A missing step would also
  // pair unrelated entries.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]);
  // The session did recognize text, detect an orientation and find page blocks.
  const auto line = [&](const char* step) {
    for (const std::string& s : expected)
      if (s.rfind(step, 0) == 0) return s;
    return std::string();
  };
  // Equal transcripts prove little if both sides failed in the same way. The trailing blank
  // demands at least one value after the status.
  EXPECT_NE(line("whole page -> status 0: "), "") << line("whole page");
  EXPECT_NE(line("member reparse -> status 0: "), "") << line("member reparse");
  EXPECT_EQ(line("host's OpenMP limit kept"), "host's OpenMP limit kept -> 3");
  EXPECT_EQ(line("no thread left"), "no thread left -> 0");
  EXPECT_EQ(line("deadline passed"), "deadline passed -> status 0 or 25");
  EXPECT_EQ(line("outside with a deadline"), "outside with a deadline -> status 25:");
  EXPECT_EQ(line("recognize after clear"), "recognize after clear -> status 802:");
  EXPECT_EQ(line("orientation").rfind("orientation -> 0 ", 0), 0u) << line("orientation");
  // The first 0 is the context and the second the status; the blank after it is written only when
  // a box follows. Of the two runs in this context, the first is the one found.
  EXPECT_NE(line("candidates in context 0 -> 0 "), "") << line("candidates in context 0");
}

// ---- Start-up and module placement, in processes of their own ------------------------------

using tntest::Has;
using tntest::Occurrences;

// The probe's answers with what it writes on standard error.
std::string Probe(const std::string& library, const std::string& commands,
                  const std::string& environment = "") {
  // The redirection is appended to the probe's command line, so that the message about an unusable
  // module, which goes to standard error, can be searched along with the answers.
  return tntest::RunProbe(TN_VISION_PROBE, library, commands + " 2>&1", environment);
}

constexpr const char* kPlainAnswers = "plain 355 ";
constexpr const char* kMicrAnswer = "micr 0 3\n";

TEST(OcrModule, OpeningTheLibraryLoadsNoOcrLibraryUntilAnOcrCallNeedsIt) {
  // Everything but the OCR engine and the page analysis works without the OCR library.
  const std::string plain = Probe(kLibrary, "plain micr objects");
  // This comes first and is fatal: it shows that the list of loaded objects was really printed.
  // Without it, the checks below that something is absent would also pass on empty output.
  ASSERT_TRUE(Has(plain, "object " + kLibrary + "\n")) << plain;
  EXPECT_TRUE(Has(plain, kPlainAnswers)) << plain;
  EXPECT_TRUE(Has(plain, " 0 8 1\n")) << plain;  // HasImage(null), DoOcrExtended(null), analyser
  EXPECT_TRUE(Has(plain, kMicrAnswer)) << plain;
  EXPECT_FALSE(Has(plain, "/libtesseract")) << plain;
  EXPECT_FALSE(Has(plain, "object " + kLibDir + "/tnvision-ocr.so\n")) << plain;

  const std::string engine = Probe(kLibrary, "engine objects");
  EXPECT_TRUE(Has(engine, "engine ok\n")) << engine;
  EXPECT_TRUE(Has(engine, "object " + kLibDir + "/tnvision-ocr.so\n")) << engine;
  EXPECT_TRUE(Has(engine, "/libtesseract.so.5\n")) << engine;

  // A fresh process, so the page analysis has to load the module by itself and cannot profit from
  // an engine made earlier.
  const std::string layout = Probe(kLibrary, "layout2 objects");
  EXPECT_TRUE(Has(layout, "layout2 0 0\n")) << layout;
  EXPECT_TRUE(Has(layout, "object " + kLibDir + "/tnvision-ocr.so\n")) << layout;

  // Threads that make their first engines at the same moment open the module once.
  const std::string parallel = Probe(kLibrary, "parallel 8 engine");
  EXPECT_TRUE(Has(parallel, "parallel 8\nengine ok\n")) << parallel;
  EXPECT_FALSE(Has(parallel, "missing")) << parallel;
}

TEST(OcrModule, ModuleComesOnlyFromTheLibrarysOwnFolder) {
  // A copy of the library in a folder of its own; the real module stays reachable through the
  // search path and the working directory, which must not be used.
  struct Case {
    const char* name;
    // Null leaves the place empty, "garbage" and "cut" are keywords for files made below, and any
    // other text is the name of a file in the build's library folder that is copied under the
    // module's name.
    const char* moduleSource;  // what is put beside the copy as the OCR module
    bool usable;
  };
  const Case cases[] = {
      {"none", nullptr, false},
      {"garbage", "garbage", false},
      {"cut short", "cut", false},  // a real header, its segments past the end of the file
      {"another module", "tnimageplug-exr.so", false},
      {"the real module", "tnvision-ocr.so", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tntest::TempPath(std::string("vision_alone_") + c.name);
    ASSERT_EQ(tntest::CopyLibraryAlone(kLibrary, dir), 0);
    const std::string module = tntest::Quote(dir + "/tnvision-ocr.so");
    // Stays empty for the case without a module. The tests for null must come before strcmp, which
    // may not be given a null pointer.
    std::string put;
    if (c.moduleSource != nullptr && std::strcmp(c.moduleSource, "garbage") == 0)
      put = "head -c 4096 /dev/urandom > " + module;
    else if (c.moduleSource != nullptr && std::strcmp(c.moduleSource, "cut") == 0)
      put = "head -c 4000 " + tntest::Quote(kLibDir + "/tnvision-ocr.so") + " > " + module;
    else if (c.moduleSource != nullptr)
      put = "cp " + tntest::Quote(kLibDir + "/" + c.moduleSource) + " " + module;
    if (!put.empty()) {
      ASSERT_EQ(tntest::Run(put), 0);
    }
    // The environment text is placed so that the probe runs in the build's library folder with
    // that folder on the search path. Opening the module by its bare name would find the real one
    // there, and the case would wrongly succeed. Two engine commands show whether the outcome and
    // the message hold for repeated calls.
    const std::string out =
        Probe(dir + "/libtnvision.so", "plain micr engine engine layout2 objects",
              "cd " + tntest::Quote(kLibDir) + " && LD_LIBRARY_PATH=" + tntest::Quote(kLibDir));
    EXPECT_TRUE(Has(out, kPlainAnswers)) << out;
    EXPECT_TRUE(Has(out, kMicrAnswer)) << out;
    // One vision library in the process, and no OCR module but the one beside it.
    EXPECT_EQ(Occurrences(out, "/libtnvision.so\n"), 1u) << out;
    // Checked for the usable case too: the copy beside the library must be the one loaded, not the
    // identical original.
    EXPECT_FALSE(Has(out, "object " + kLibDir + "/tnvision-ocr.so")) << out;
    if (c.usable) {
      EXPECT_EQ(Occurrences(out, "engine ok\n"), 2u) << out;
      EXPECT_TRUE(Has(out, "layout2 0 0\n")) << out;
      EXPECT_TRUE(Has(out, "object " + dir + "/tnvision-ocr.so\n")) << out;
      EXPECT_FALSE(Has(out, "missing")) << out;
      // The remaining checks describe a module that could not be used.
      continue;
    }
    EXPECT_EQ(Occurrences(out, "engine null\n"), 2u) << out;
    // The OCR object of the page layout cannot be made: the analyser's status 3.
    EXPECT_TRUE(Has(out, "layout2 3 ")) << out;
    // Told once, on standard error, however many calls needed the module.
    EXPECT_EQ(Occurrences(out, "OCR module tnvision-ocr.so is missing or unusable\n"), 1u) << out;
    // A rejected module must not leave the OCR library behind in the process, even where a file
    // was present and an attempt to open it failed.
    EXPECT_FALSE(Has(out, "/libtesseract")) << out;
  }
}

}  // namespace

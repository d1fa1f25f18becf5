// The vision library as a host loads it: the shared object opened with dlopen, its OCR
// engine, orientation detection and page analysis reached through the private OCR module
// beside it. Results are compared with the static twin, which has the same code compiled in;
// the start-up tests run a small host (vision_probe) in processes of their own.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/tn_test_support.h"
#include "ocr_test_support.h"
#include "vision/ocr/LayoutAnalysis.h"
#include "vision/ocr/TovanicOrientation.h"

namespace {

const std::string kLibDir = std::string(TN_BINARY_DIR) + "/lib";
const std::string kLibrary = kLibDir + "/libtnvision.so";

// The exports the tests call through the shared library.
struct Shared {
  void* handle = nullptr;
  decltype(&TOVANICTESS_NewEngine) NewEngine = nullptr;
  decltype(&TOVANICTESS_DeleteEngine) DeleteEngine = nullptr;
  decltype(&TOVANICTESS_Init) Init = nullptr;
  decltype(&TOVANICTESS_SetVariable) SetVariable = nullptr;
  decltype(&TOVANICTESS_SetImage) SetImage = nullptr;
  decltype(&TOVANICTESS_HasImage) HasImage = nullptr;
  decltype(&TOVANICTESS_DoOcrExtended) DoOcrExtended = nullptr;
  decltype(&TOVANICTESS_DetectOrientation) DetectOrientation = nullptr;
  decltype(&LAYOUTANALYSIS_NewEngine) NewAnalyser = nullptr;
  decltype(&LAYOUTANALYSIS_DeleteEngine) DeleteAnalyser = nullptr;
  decltype(&LAYOUTANALYSIS_DoLayoutAnalysis) DoLayoutAnalysis = nullptr;
  decltype(&LAYOUTANALYSIS_DoLayoutAnalysis2) DoLayoutAnalysis2 = nullptr;
  // Exported members, called as the host calls them: the object first.
  int32_t (*SetRawImage)(TovanicTesseract*, int32_t, int32_t, const unsigned char*, int32_t,
                         int32_t, int32_t, int32_t) = nullptr;
  bool (*GetResults)(TovanicTesseract*, TESSERACT_BLOCK**, int32_t*, TESSERACT_PARAGRAPH**,
                     TESSERACT_TEXT_LINE**, TESSERACT_WORD**, TESSERACT_CHARACTER**) = nullptr;

  Shared() {
    handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    Get(NewEngine, "TOVANICTESS_NewEngine");
    Get(DeleteEngine, "TOVANICTESS_DeleteEngine");
    Get(Init, "TOVANICTESS_Init");
    Get(SetVariable, "TOVANICTESS_SetVariable");
    Get(SetImage, "TOVANICTESS_SetImage");
    Get(HasImage, "TOVANICTESS_HasImage");
    Get(DoOcrExtended, "TOVANICTESS_DoOcrExtended");
    Get(DetectOrientation, "TOVANICTESS_DetectOrientation");
    Get(NewAnalyser, "LAYOUTANALYSIS_NewEngine");
    Get(DeleteAnalyser, "LAYOUTANALYSIS_DeleteEngine");
    Get(DoLayoutAnalysis, "LAYOUTANALYSIS_DoLayoutAnalysis");
    Get(DoLayoutAnalysis2, "LAYOUTANALYSIS_DoLayoutAnalysis2");
    Get(SetRawImage, "_ZN16TovanicTesseract11SetRawImageEiiPKhiiii");
    Get(GetResults,
        "_ZN16TovanicTesseract10GetResultsEPP15TESSERACT_BLOCKPiPP19TESSERACT_PARAGRAPHPP19"
        "TESSERACT_TEXT_LINEPP14TESSERACT_WORDPP19TESSERACT_CHARACTER");
  }
  template <typename F>
  void Get(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    EXPECT_NE(f, nullptr) << name;
  }
};

Shared& Lib() {
  static Shared lib;
  return lib;
}

// The records of one run, walked by the parents' child counts: every box, count, code and
// confidence (pointers into the OCR library left out).
struct Flat {
  int status = -1;
  std::vector<int64_t> values;
};

Flat Flatten(int status, int32_t blockCount, const TESSERACT_BLOCK* b,
             const TESSERACT_PARAGRAPH* p, const TESSERACT_TEXT_LINE* l, const TESSERACT_WORD* w,
             const TESSERACT_CHARACTER* c) {
  Flat f;
  f.status = status;
  if (status != 0) return f;
  std::vector<int64_t>& v = f.values;
  const auto box = [&v](int32_t top, int32_t left, int32_t bottom, int32_t right) {
    v.insert(v.end(), {top, left, bottom, right});
  };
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
  int32_t count = -1;
  const int status = ocr(&b, &count, &p, &l, &w, &c);
  return Flatten(status, count, b, p, l, w, c);
}

TEST(OcrModule, SharedLibraryRecognizesLikeTheStaticTwin) {
  Shared& lib = Lib();
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  const ocrtest::Page& page = ocrtest::GetPage("small");

  // The static twin, set up as the shared engine below.
  const ocrtest::Engine mine(TOVANICTESS_NewEngine());
  ASSERT_EQ(TOVANICTESS_Init(mine.get(), ocrtest::TessData().c_str(), "eng"), 1);
  ASSERT_EQ(ocrtest::SetPage(mine.get(), page), 0);
  TovanicTesseract* theirs = lib.NewEngine();
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(lib.Init(theirs, ocrtest::TessData().c_str(), "eng"), 1);
  EXPECT_EQ(lib.Init(theirs, ocrtest::TessData().c_str(), "eng"), 0);
  EXPECT_EQ(lib.SetVariable(theirs, 1, "tessedit_pageseg_mode", "6"), 0);  // too late
  EXPECT_EQ(lib.SetImage(theirs, page.bits.data(), 8, page.stride, page.width, page.height, 300,
                         300),
            1);
  EXPECT_EQ(lib.SetRawImage(theirs, page.width, page.height, page.bits.data(), page.stride, 1,
                            300, 300),
            0);
  EXPECT_EQ(lib.HasImage(theirs), 1);

  struct Case {
    const char* name;
    int left, top, width, height;
  };
  const Case cases[] = {
      {"whole page", 0, 0, page.width, page.height},
      {"upper half", 0, 0, page.width, page.height / 2},
      {"outside", page.width + 5, 0, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Flat expected = RunArrays([&](auto... out) {
      return TOVANICTESS_DoOcrExtended(mine.get(), out..., c.left, c.top, c.width, c.height, 0,
                                       0);
    });
    const Flat got = RunArrays([&](auto... out) {
      return lib.DoOcrExtended(theirs, out..., c.left, c.top, c.width, c.height, 0, 0);
    });
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.values, expected.values);
  }
  // The exported member parses the last recognition again.
  ASSERT_EQ(lib.DoOcrExtended(theirs, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                              page.width, page.height, 0, 0),
            0);
  const Flat reparsed = RunArrays([&](auto... out) { return lib.GetResults(theirs, out...) ? 0 : 1; });
  const Flat expected = RunArrays([&](auto... out) {
    return TOVANICTESS_DoOcrExtended(mine.get(), out..., 0, 0, page.width, page.height, 0, 0);
  });
  EXPECT_EQ(reparsed.values, expected.values);
  EXPECT_FALSE(reparsed.values.empty());
  lib.DeleteEngine(theirs);
}

TEST(OcrModule, OrientationAndPageAnalysisGoThroughTheModule) {
  Shared& lib = Lib();
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  const ocrtest::Page& page = ocrtest::GetPage("small");

  // Orientation with the legacy data, as the static twin detects it.
  struct Orientation {
    int32_t status, page, detected, evaluated;
    float confidence, again, best, latin;
    std::string script;
  };
  const auto detect = [&](decltype(&TOVANICTESS_DetectOrientation) f, TovanicTesseract* e) {
    Orientation o{};
    const char* script = nullptr;
    o.status = f(e, 0, 0, page.width, page.height, 10, 200, 0, &o.page, &o.detected,
                 &o.confidence, &o.again, &script, &o.evaluated, &o.best, &o.latin);
    o.script = script != nullptr ? script : "(null)";
    return o;
  };
  const ocrtest::Engine mine(TOVANICTESS_NewEngine());
  TOVANICTESS_Init(mine.get(), ocrtest::LegacyTessData().c_str(), ocrtest::kLegacyLanguage);
  ASSERT_EQ(ocrtest::SetPage(mine.get(), page), 0);
  TovanicTesseract* theirs = lib.NewEngine();
  ASSERT_NE(theirs, nullptr);
  lib.Init(theirs, ocrtest::LegacyTessData().c_str(), ocrtest::kLegacyLanguage);
  ASSERT_EQ(lib.SetImage(theirs, page.bits.data(), 1, page.stride, page.width, page.height, 300,
                         300),
            0);
  const Orientation expected = detect(&TOVANICTESS_DetectOrientation, mine.get());
  const Orientation got = detect(lib.DetectOrientation, theirs);
  ASSERT_EQ(expected.status, 0);
  EXPECT_GT(expected.evaluated, 0);
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.page, expected.page);
  EXPECT_EQ(got.detected, expected.detected);
  EXPECT_EQ(got.evaluated, expected.evaluated);
  EXPECT_EQ(got.confidence, expected.confidence);
  EXPECT_EQ(got.best, expected.best);
  EXPECT_EQ(got.latin, expected.latin);
  EXPECT_EQ(got.script, expected.script);
  lib.DeleteEngine(theirs);

  // The layout analyser's page blocks (its OCR object lives in the module) and page layout.
  const Int32Pair size{page.width, page.height};
  const Int32Pair dpi{300, 300};
  const Int32Rect region{0, 0, page.width, page.height};
  TovanicLayoutAnalyser* shared = lib.NewAnalyser();
  TovanicLayoutAnalyser* own = LAYOUTANALYSIS_NewEngine();
  for (LayoutAnalysisContext context :
       {LayoutContextPageBlocks, LayoutContextConnectedComponents}) {
    SCOPED_TRACE(context);
    TovanicBox* boxes[2] = {nullptr, nullptr};
    int32_t counts[2] = {-1, -1};
    EXPECT_EQ(LAYOUTANALYSIS_DoLayoutAnalysis(own, page.bits.data(), size, page.stride, dpi,
                                              context, 0, nullptr, region, &boxes[0], &counts[0]),
              0);
    EXPECT_EQ(lib.DoLayoutAnalysis(shared, page.bits.data(), size, page.stride, dpi, context, 0,
                                   nullptr, region, &boxes[1], &counts[1]),
              0);
    ASSERT_EQ(counts[1], counts[0]);
    EXPECT_GT(counts[0], 0);
    EXPECT_EQ(std::memcmp(boxes[0], boxes[1], sizeof(TovanicBox) * counts[0]), 0);
  }
  for (bool dots : {false, true}) {
    SCOPED_TRACE(dots);
    const Flat expected = RunArrays([&](auto... out) {
      return LAYOUTANALYSIS_DoLayoutAnalysis2(own, dots, page.bits.data(), size, page.stride,
                                              dpi, region, out...);
    });
    const Flat got = RunArrays([&](auto... out) {
      return lib.DoLayoutAnalysis2(shared, dots, page.bits.data(), size, page.stride, dpi,
                                   region, out...);
    });
    EXPECT_EQ(expected.status, 0);
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.values, expected.values);
  }
  lib.DeleteAnalyser(shared);
  LAYOUTANALYSIS_DeleteEngine(own);
}

// ---- Start-up and module placement, in processes of their own ------------------------------

std::string Probe(const std::string& library, const std::string& commands,
                  const std::string& environment = "") {
  int status = -1;
  const std::string out = tntest::RunOutput(environment + " " + tntest::Quote(TN_VISION_PROBE) +
                                                " " + tntest::Quote(library) + " " + commands +
                                                " 2>&1",
                                            &status);
  EXPECT_EQ(status, 0) << commands << "\n" << out;
  return out;
}

bool Has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

constexpr const char* kPlainAnswers = "plain 355 ";
constexpr const char* kMicrAnswer = "micr 0 3\n";

TEST(OcrModule, OpeningTheLibraryLoadsNoOcrLibraryUntilAnOcrCallNeedsIt) {
  // Everything but the OCR engine and the page analysis works without the OCR library.
  const std::string plain = Probe(kLibrary, "plain micr objects");
  ASSERT_TRUE(Has(plain, "object libtnvision.so")) << plain;
  EXPECT_TRUE(Has(plain, kPlainAnswers)) << plain;
  EXPECT_TRUE(Has(plain, " 0 8 1\n")) << plain;  // HasImage(null), DoOcrExtended(null), analyser
  EXPECT_TRUE(Has(plain, kMicrAnswer)) << plain;
  EXPECT_FALSE(Has(plain, "object libtesseract")) << plain;
  EXPECT_FALSE(Has(plain, "object tnvision-ocr.so")) << plain;

  const std::string engine = Probe(kLibrary, "engine objects");
  EXPECT_TRUE(Has(engine, "engine ok\n")) << engine;
  EXPECT_TRUE(Has(engine, "object tnvision-ocr.so")) << engine;
  EXPECT_TRUE(Has(engine, "object libtesseract.so.5")) << engine;

  const std::string layout = Probe(kLibrary, "layout2 objects");
  EXPECT_TRUE(Has(layout, "layout2 0 0\n")) << layout;
  EXPECT_TRUE(Has(layout, "object tnvision-ocr.so")) << layout;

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
    const char* moduleSource;  // what is put beside the copy as the OCR module
  };
  const Case cases[] = {
      {"none", nullptr},
      {"garbage", "garbage"},
      {"another module", "tnimageplug-exr.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tntest::TempPath(std::string("vision_alone_") + c.name);
    ASSERT_EQ(tntest::Run("rm -rf " + tntest::Quote(dir) + " && mkdir -p " + tntest::Quote(dir) +
                          " && cp " + tntest::Quote(kLibrary) + " " + tntest::Quote(dir)),
              0);
    const std::string module = tntest::Quote(dir + "/tnvision-ocr.so");
    if (c.moduleSource != nullptr && std::strcmp(c.moduleSource, "garbage") == 0)
      ASSERT_EQ(tntest::Run("head -c 4096 /dev/urandom > " + module), 0);
    else if (c.moduleSource != nullptr)
      ASSERT_EQ(tntest::Run("cp " + tntest::Quote(kLibDir + "/" + c.moduleSource) + " " + module),
                0);
    const std::string out =
        Probe(dir + "/libtnvision.so", "plain micr engine engine layout2 objects",
              "cd " + tntest::Quote(kLibDir) + " && LD_LIBRARY_PATH=" + tntest::Quote(kLibDir));
    EXPECT_TRUE(Has(out, kPlainAnswers)) << out;
    EXPECT_TRUE(Has(out, kMicrAnswer)) << out;
    EXPECT_EQ(Occurrences(out, "engine null\n"), 2u) << out;
    // The OCR object of the page layout cannot be made: the analyser's status 3.
    EXPECT_TRUE(Has(out, "layout2 3 ")) << out;
    EXPECT_EQ(Occurrences(out, "tnvision: OCR module tnvision-ocr.so is missing or unusable\n"), 1u)
        << out;
    EXPECT_FALSE(Has(out, "object libtesseract")) << out;
  }
}

}  // namespace

// Orientation and script detection: the rules of the detection (candidate shapes, sampling,
// early stop, second sweep, reset, vote shares) on their own, and the export on rotated
// pages against the tesseract CLI's orientation on the same pages, on the orientation data
// and on an engine initialised with the project's legacy English data.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ocr_test_support.h"
#include "vision/ocr/OrientationDetection.h"
#include "vision/ocr/TesseractInternals.h"
#include "vision/ocr/TovanicOrientation.h"

namespace {

namespace osd = tn::ocr::osd;

TEST(OrientationRules, CandidateShapes) {
  struct Case {
    int width, height;
    bool latinOnly;
    osd::CandidateVerdict verdict;
  } cases[] = {
      {15, 40, true, osd::CandidateVerdict::kRejected},   // ratio 2.67 > 2
      {15, 40, false, osd::CandidateVerdict::kAccepted},  // below 3.5
      {40, 15, true, osd::CandidateVerdict::kRejected},
      {14, 20, true, osd::CandidateVerdict::kRejected},   // narrower than 15
      {14, 20, false, osd::CandidateVerdict::kRejected},
      {20, 14, false, osd::CandidateVerdict::kRejected},  // lower than 15
      {15, 30, true, osd::CandidateVerdict::kAccepted},   // ratio 2 exactly
      {15, 53, false, osd::CandidateVerdict::kRejected},  // ratio 3.53
      {15, 52, false, osd::CandidateVerdict::kAccepted},
      {0, 30, false, osd::CandidateVerdict::kEmpty},
      {30, 0, false, osd::CandidateVerdict::kEmpty},
  };
  for (const Case& c : cases) {
    // Outline boxes are (left, bottom, right, top) with y upwards.
    EXPECT_EQ(osd::JudgeCandidate(100, 50, 100 + c.width, 50 + c.height, c.latinOnly),
              c.verdict)
        << c.width << "x" << c.height << " latin " << c.latinOnly;
  }
}

// Indices a sweep classifies with a classifier that reports `confidence(k)` after the k-th.
std::vector<int> Sweep(int candidates, int maximum, float (*confidence)(int)) {
  std::vector<int> tried;
  osd::RunSweeps(candidates, maximum, [&](int index) {
    tried.push_back(index);
    return confidence(static_cast<int>(tried.size()));
  });
  return tried;
}

TEST(OrientationRules, SamplingStrideAndSecondSweep) {
  auto flat = [](int) { return 0.0f; };
  // 250 candidates, at most 100: every second one.
  std::vector<int> tried = Sweep(250, 100, flat);
  ASSERT_EQ(tried.size(), 100u);
  for (size_t i = 0; i < tried.size(); ++i) EXPECT_EQ(tried[i], static_cast<int>(2 * i));
  // 80 candidates: stride 1, all 80.
  tried = Sweep(80, 100, flat);
  ASSERT_EQ(tried.size(), 80u);
  EXPECT_EQ(tried.back(), 79);
  // 399 candidates, at most 100: stride 3 (floor 3.99).
  tried = Sweep(399, 100, flat);
  ASSERT_EQ(tried.size(), 100u);
  EXPECT_EQ(tried[1], 3);
  // A faint but steady lead (0.001 < e < 0.01) after the first sweep: the odd candidates
  // are tried too, the count going on.
  tried = Sweep(250, 100, [](int k) { return 0.005f * static_cast<float>(k); });
  ASSERT_EQ(tried.size(), 200u);
  EXPECT_EQ(tried[99], 198);
  EXPECT_EQ(tried[100], 1);
  EXPECT_EQ(tried[199], 199);
  // No second sweep at stride 1, nor with a lead of 0.01 or more.
  EXPECT_EQ(Sweep(80, 100, [](int k) { return 0.005f * static_cast<float>(k); }).size(), 80u);
  EXPECT_EQ(Sweep(250, 100, [](int k) { return 0.015f * static_cast<float>(k); }).size(), 100u);
  // A clear lead stops the sweep: with e = 0.25 from the start, at q = 0.2 (single 0.2 is
  // above double 0.2).
  EXPECT_EQ(Sweep(250, 100, [](int k) { return 0.25f * static_cast<float>(k); }).size(), 20u);

  EXPECT_TRUE(osd::TooFewCandidates(9, 20, 100));
  EXPECT_FALSE(osd::TooFewCandidates(10, 20, 100));
  EXPECT_TRUE(osd::TooFewCandidates(300, 20, 9));  // at most 9 tried
  EXPECT_FALSE(osd::TooFewCandidates(0, 1, 100));
  EXPECT_EQ(osd::SamplingStride(5, 0), 1);  // nothing is tried, no division by zero
  EXPECT_TRUE(Sweep(5, 0, flat).empty());
}

TEST(OrientationRules, EarlyStopTable) {
  struct Case {
    int evaluated;
    float confidence;  // e = confidence / evaluated
    bool stop;
  } cases[] = {
      {8, 0.68f, true},    // q 0.8 > 0.7: e 0.085 >= 0.08
      {8, 0.60f, false},   // e 0.075
      {7, 0.63f, false},   // single 0.7 is below double 0.7: e 0.09 < 0.1
      {7, 0.71f, true},    // e 0.101
      {6, 0.61f, true},    // q 0.6: e 0.1017 >= 0.1
      {6, 0.59f, false},
      {5, 0.625f, true},   // q 0.5 is not above single 0.5: the 0.12 rule
      {5, 0.55f, false},   // e 0.11
      {4, 0.50f, true},    // single 0.4 counts as above 0.4: e 0.125 >= 0.12
      {4, 0.46f, false},   // e 0.115
      {3, 0.48f, true},    // single 0.3 above 0.3: e 0.16 >= 0.15
      {3, 0.42f, false},   // e 0.14
      {2, 0.50f, true},    // single 0.2 above 0.2: e 0.25 >= 0.2
      {2, 0.38f, false},   // e 0.19
      {1, 5.0f, false},    // q 0.1: never
  };
  for (const Case& c : cases)
    EXPECT_EQ(osd::StopSweep(c.evaluated, 10, c.confidence), c.stop)
        << c.evaluated << " of 10, confidence " << c.confidence;
}

TEST(OrientationRules, LowConfidenceReset) {
  struct Case {
    float confidence;
    int evaluated, orientation;
    bool strong;
    int textBlocks, blobTotal;
    bool reset;
  } cases[] = {
      {0.3f, 6, 1, false, 1, 40, true},    // r 0.05, weak script: back to 0
      {0.3f, 10, 1, false, 1, 40, false},  // ten characters: kept
      {0.3f, 6, 0, false, 1, 40, false},   // already 0
      {0.5f, 6, 1, false, 1, 40, false},   // r 0.083
      {0.3f, 6, 1, true, 1, 40, false},    // strong script, five or more characters
      {0.15f, 4, 3, true, 1, 40, true},    // strong, but few and r 0.0375 < 0.05
      {0.15f, 4, 3, true, 40, 40, false},  // as many blocks as blobs
      {0.22f, 4, 3, true, 1, 40, false},   // r 0.055
  };
  for (const Case& c : cases)
    EXPECT_EQ(osd::ResetOrientation(c.confidence, c.evaluated, c.orientation, c.strong,
                                    c.textBlocks, c.blobTotal),
              c.reset)
        << c.confidence << " " << c.evaluated;
}

TEST(OrientationRules, VoteShares) {
  osd::OrientationRecord record;
  const int common = 1, latin = 3, other = 5;
  record.os.scripts_na[1][common] = 2.2f;
  record.os.scripts_na[1][latin] = 6.7f;
  record.os.scripts_na[1][other] = 3.5f;
  record.os.scripts_na[0][latin] = 50.0f;  // another orientation: not counted
  bool strong = false;
  osd::ComputeShares(record, 1, latin, latin, common, strong);
  // Truncated after every addition: 2, 8, 11; best votes int(int(6.7) + 2.2) = 8.
  EXPECT_EQ(record.voteTotal, 11);
  EXPECT_FLOAT_EQ(record.bestScriptShare, 8.0f / 11.0f);
  EXPECT_FLOAT_EQ(record.commonShare, 2.2f / 11.0f);
  EXPECT_FLOAT_EQ(record.latinShare, 6.7f / 11.0f);
  EXPECT_TRUE(strong);
  // Another best script counts alone: 3 of 11.
  osd::ComputeShares(record, 1, other, latin, common, strong);
  EXPECT_FLOAT_EQ(record.bestScriptShare, 3.0f / 11.0f);
  EXPECT_FALSE(strong);
  // No votes at all: share 1, strong.
  osd::OrientationRecord empty;
  empty.commonShare = 0.25f;
  osd::ComputeShares(empty, 2, latin, latin, common, strong);
  EXPECT_EQ(empty.voteTotal, 0);
  EXPECT_EQ(empty.bestScriptShare, 1.0f);
  EXPECT_EQ(empty.latinShare, 0.0f);
  EXPECT_EQ(empty.commonShare, 0.25f);  // left as it was
  EXPECT_TRUE(strong);
}

// ---------------------------------------------------------------------------------------
// The export on pages.

struct Detection {
  int status = -2;
  int32_t page = -5, detected = -5, count = -5;
  float confidence = -5, confidenceAgain = -5, best = -5, latinCommon = -5;
  const char* script = "unset";
};

Detection Detect(TovanicTesseract* engine, int width, int height, int minimum, int maximum,
                 bool latinOnly) {
  Detection d;
  d.status = TOVANICTESS_DetectOrientation(engine, 0, 0, width, height, minimum, maximum,
                                           latinOnly ? 1 : 0, &d.page, &d.detected,
                                           &d.confidence, &d.confidenceAgain, &d.script,
                                           &d.count, &d.best, &d.latinCommon);
  return d;
}

// An engine on the legacy orientation data only.
ocrtest::ProbeEngine* OsdEngine() {
  static ocrtest::Engine engine = [] {
    ocrtest::Engine e(new ocrtest::ProbeEngine());
    EXPECT_EQ(TOVANICTESS_Init(e.get(), ocrtest::TessData().c_str(), "osd"), 1);
    return e;
  }();
  return static_cast<ocrtest::ProbeEngine*>(engine.get());
}

using ocrtest::LoadPbm;

int CliOrientation(const std::string& image) {
  const std::string out = tntest::RunOutput(
      "OMP_THREAD_LIMIT=1 tesseract " + tntest::Quote(image) + " - --psm 0 --tessdata-dir " +
      tntest::Quote(ocrtest::TessData()) + " 2>/dev/null");
  const std::string key = "Orientation in degrees: ";
  const size_t at = out.find(key);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size());
}

// The A4 page turned clockwise by `rotation` degrees (netpbm's pamflip turns as convert -rotate
// does, many times faster); its file is base + ".pbm".
ocrtest::Page TurnedA4(int rotation, std::string* base) {
  const ocrtest::Page& a4 = ocrtest::GetPage("a4");
  *base = tntest::TempPath("osd_r" + std::to_string(rotation));
  const char* flip = rotation == 0    ? "-null"
                     : rotation == 90 ? "-cw"
                     : rotation == 180 ? "-r180"
                                       : "-ccw";
  EXPECT_EQ(tntest::Run(std::string("pamflip ") + flip + " " + tntest::Quote(a4.prefix + ".pbm") +
                        " > " + tntest::Quote(*base + ".pbm")),
            0);
  return LoadPbm(*base + ".pbm");
}

TEST(OrientationDetection, RotatedPagesMatchTheCli) {
  ocrtest::ProbeEngine* engine = OsdEngine();
  ASSERT_NE(engine, nullptr);
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    std::string base;
    const ocrtest::Page page = TurnedA4(rotation, &base);
    const int expected = CliOrientation(base + ".pbm");
    ASSERT_EQ(expected % 90, 0) << "no orientation from the CLI";
    ASSERT_EQ(ocrtest::SetPage(engine, page), 0);
    for (bool latinOnly : {false, true}) {
      SCOPED_TRACE(latinOnly);
      const Detection d = Detect(engine, page.width, page.height, 50, 250, latinOnly);
      ASSERT_EQ(d.status, 0);
      EXPECT_GT(d.count, 0);
      EXPECT_LE(d.count, 250);
      EXPECT_EQ(d.page, expected);
      EXPECT_EQ(d.detected, expected);  // a clear page is not reset
      ASSERT_NE(d.script, nullptr);
      EXPECT_STREQ(d.script, "Latin");
      EXPECT_GT(d.confidence, 0.0f);
      EXPECT_EQ(d.confidence, d.confidenceAgain);
      EXPECT_GT(d.best, 0.5f);
      EXPECT_LE(d.best, 1.0f);
      EXPECT_GT(d.latinCommon, 0.5f);
      EXPECT_LE(d.latinCommon, 1.0001f);
    }
  }
}

// An engine initialised with a recognition language on the legacy engine (the project's own
// English data, not the orientation data) classifies the candidates with that language's
// templates: every turn of the page is found, with the Latin script.
TEST(OrientationDetection, LegacyLanguageFindsEveryTurn) {
  ocrtest::Engine engine(TOVANICTESS_NewEngine());
  ASSERT_EQ(TOVANICTESS_Init(engine.get(), ocrtest::LegacyTessData().c_str(),
                             ocrtest::kLegacyLanguage),
            1);
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    std::string base;
    const ocrtest::Page page = TurnedA4(rotation, &base);
    ASSERT_EQ(ocrtest::SetPage(engine.get(), page), 0);
    const Detection d = Detect(engine.get(), page.width, page.height, 50, 250, false);
    ASSERT_EQ(d.status, 0);
    EXPECT_GT(d.count, 0);
    EXPECT_EQ(d.page, rotation);
    EXPECT_EQ(d.detected, rotation);
    ASSERT_NE(d.script, nullptr);
    EXPECT_STREQ(d.script, "Latin");
    EXPECT_GT(d.latinCommon, 0.5f);
  }
}

// A page of `letters` bold capital O's in a row, far apart: one candidate each.
ocrtest::Page Letters(int letters) {
  const std::string base = tntest::TempPath("osd_letters" + std::to_string(letters));
  const std::string script =
      "import sys\n"
      "from PIL import Image, ImageDraw, ImageFont\n"
      "n = int(sys.argv[2])\n"
      "img = Image.new('1', (120 * n + 100, 200), 1)\n"
      "d = ImageDraw.Draw(img)\n"
      "f = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', 60)\n"
      "for i in range(n):\n"
      "    d.text((50 + 120 * i, 60), 'O', font=f, fill=0)\n"
      "img.save(sys.argv[1])\n";
  tntest::WriteFile(base + ".py", script);
  EXPECT_EQ(tntest::Run("/usr/bin/python3 " + tntest::Quote(base + ".py") + " " +
                        tntest::Quote(base + ".pbm") + " " + std::to_string(letters)),
            0);
  return LoadPbm(base + ".pbm");
}

TEST(OrientationDetection, TooFewCharacters) {
  ocrtest::ProbeEngine* engine = OsdEngine();
  const ocrtest::Page nine = Letters(9);
  ASSERT_EQ(ocrtest::SetPage(engine, nine), 0);
  testing::internal::CaptureStderr();
  Detection d = Detect(engine, nine.width, nine.height, 20, 100, false);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.page, 0);
  EXPECT_EQ(d.confidence, 0.0f);
  EXPECT_EQ(d.script, nullptr);
  EXPECT_EQ(d.detected, -5);  // not written
  EXPECT_EQ(d.best, -5.0f);
  EXPECT_NE(printed.find("Too few characters. Skipping this page"), std::string::npos) << printed;

  const ocrtest::Page ten = Letters(10);
  ASSERT_EQ(ocrtest::SetPage(engine, ten), 0);
  d = Detect(engine, ten.width, ten.height, 20, 100, false);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.count, 10);
  ASSERT_NE(d.script, nullptr);

  // The member works on the rectangle as it stands (here: the last one set).
  int32_t page = -5, detected = -5;
  float conf = -5, confAgain = -5, best = -5, latinCommon = -5;
  const char* script = "unset";
  EXPECT_EQ(engine->DetectOrientation(20, 100, 0, page, detected, conf, confAgain, script, best,
                                      latinCommon),
            10);
  EXPECT_EQ(page, d.page);
  EXPECT_EQ(detected, d.detected);
  EXPECT_STREQ(script, d.script);
  // A rectangle around the first nine letters only: too few.
  d = Detection{};
  d.status = TOVANICTESS_DetectOrientation(engine, 0, 0, 50 + 120 * 9 - 20, ten.height, 20, 100,
                                           0, &d.page, &d.detected, &d.confidence,
                                           &d.confidenceAgain, &d.script, &d.count, &d.best,
                                           &d.latinCommon);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.count, 0);
}

TEST(OrientationDetection, RefusalsAndEnginesWithoutData) {
  Detection d = Detect(nullptr, 10, 10, 50, 250, false);
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.count, -5);

  // No OCR object: nothing detected.
  ocrtest::Engine fresh(TOVANICTESS_NewEngine());
  d = Detect(fresh.get(), 10, 10, 50, 250, false);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.page, 0);
  EXPECT_EQ(d.script, nullptr);

  // The LSTM-only English data: refused, only the count written.
  const ocrtest::Page& small = ocrtest::GetPage("small");
  TovanicTesseract* eng = ocrtest::Shared();
  ASSERT_EQ(ocrtest::SetPage(eng, small), 0);
  d = Detect(eng, small.width, small.height, 50, 250, false);
  EXPECT_EQ(d.status, 9);
  EXPECT_EQ(d.count, -1);
  EXPECT_EQ(d.page, -5);
  EXPECT_STREQ(d.script, "unset");

  // "eng+osd": the main language is not on the legacy engine.
  ocrtest::Engine both(TOVANICTESS_NewEngine());
  EXPECT_EQ(TOVANICTESS_Init(both.get(), ocrtest::TessData().c_str(), "eng+osd"), 1);
  ASSERT_EQ(ocrtest::SetPage(both.get(), small), 0);
  EXPECT_EQ(Detect(both.get(), small.width, small.height, 50, 250, false).status, 9);

  // Legacy data but no image: nothing detected.
  ocrtest::Engine noImage(new ocrtest::ProbeEngine());
  EXPECT_EQ(TOVANICTESS_Init(noImage.get(), ocrtest::TessData().c_str(), "osd"), 1);
  d = Detect(noImage.get(), 0, 0, 100, 100, false);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.count, 0);
  // Null out arguments are skipped; a blank page finds nothing.
  const ocrtest::Page& blank = ocrtest::GetPage("blank");
  ASSERT_EQ(ocrtest::SetPage(noImage.get(), blank), 0);
  EXPECT_EQ(TOVANICTESS_DetectOrientation(noImage.get(), 0, 0, blank.width, blank.height, 50,
                                          250, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
            0);
  d = Detect(noImage.get(), blank.width, blank.height, 50, 250, true);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.count, 0);
  // Hostile rectangles and character limits: no crash.
  for (auto [l, t, w, h, mn, mx] : std::vector<std::array<int, 6>>{
           {-50, -50, 100, 100, 50, 250}, {0, 0, 1 << 30, 1 << 30, 0, 0},
           {blank.width, blank.height, 10, 10, -5, -5}, {0, 0, 0, 0, 1, 1}}) {
    int32_t count = -5;
    const int status = TOVANICTESS_DetectOrientation(noImage.get(), l, t, w, h, mn, mx, 0,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     &count, nullptr, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 0);
  }
}

}  // namespace

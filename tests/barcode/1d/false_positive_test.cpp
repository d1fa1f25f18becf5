// Plausibility tests before a result is stored: the general and type rules as one table,
// and the trace-record tests (identical records; PDF417 rows from a zint symbol).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/reader/CFalsePositiveClassification.h"
#include "barcode/1d/reader/CTraceRecordsAnalyzer.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using Runs = std::vector<unsigned short>;

struct Case {
  unsigned ydpi;
  int corners[8];
  const char* text;
  bool vertical;
  bool checked;
  int type;
  unsigned sightings;
  bool slowPass;
  bool falsePositive;
  const char* why;
};

// A horizontal rectangle of length l and height h.
#define RECT(l, h) {0, 0, l, 0, l, h, 0, h}

TEST(LinearFalsePositives, GeneralAndTypeRules) {
  const Case cases[] = {
      // Two characters, 4 mm each (762 dpi, 240 px), length over height 1.6 and 1.5.
      {762, RECT(240, 150), "12", false, true, Code39, 2, false, true, "ratio 1.6"},
      {762, RECT(240, 160), "12", false, true, Code39, 2, false, false, "ratio exactly 1.5"},
      // One character as long as high: 3 mm and exactly 2 mm (254 dpi).
      {254, RECT(30, 30), "1", false, true, Code39, 2, false, true, "3 mm, square"},
      {254, RECT(20, 20), "1", false, true, Code39, 2, false, false, "exactly 2 mm"},
      {254, RECT(30, 20), "1", false, true, Code39, 2, false, false, "3 mm but 1.5 x as long"},
      // 5.5 mm per character: four characters fail, five pass the general rule.
      {254, RECT(220, 100), "ABCD", false, true, Code39, 2, false, true, "4 x 5.5 mm"},
      {254, RECT(275, 100), "ABCDE", false, true, Code39, 2, false, false, "5 x 5.5 mm"},
      // The slow pass: two characters seen once, and stored without sightings.
      {254, RECT(60, 60), "12", false, true, Code39, 1, true, true, "slow pass, seen once"},
      {254, RECT(60, 60), "12", false, true, Code39, 0, true, false, "slow pass, no sighting"},
      // Code 128 without a verified check.
      {254, RECT(300, 100), "ABCDEF", false, false, Code128, 2, false, true, "Code 128 unchecked"},
      {254, RECT(300, 100), "ABCDEF", false, true, Code128, 2, false, false, "Code 128 checked"},
      // Interleaved 2 of 5 with bars 12 mm high (120 px at 254 dpi).
      {254, RECT(400, 120), "1234", false, true, Interleaved2Of5, 2, false, true,
       "4 digits: below the 14 mm of short texts"},
      {254, RECT(400, 120), "123456", false, true, Interleaved2Of5, 2, false, false,
       "6 digits: height and narrow width plausible"},
      {254, RECT(400, 50), "123456", false, true, Interleaved2Of5, 2, false, true,
       "bars below 6.35 mm"},
      {254, RECT(4000, 500), "123456", false, true, Interleaved2Of5, 2, false, true,
       "height below 0.15 x length"},
      {254, RECT(400, 200), "1234", false, true, Interleaved2Of5, 2, false, true,
       "4 digits 20 mm high: narrow width 0.89 to 1.05 mm, beyond 0.495"},
      {254, RECT(100, 200), "1234", false, true, Interleaved2Of5, 2, false, false,
       "4 digits 20 mm high, narrow width 0.22 to 0.26 mm: some ratio gives 0.25 to 0.495"},
      // Matrix 2 of 5: bars over 6.4 times a character's width.
      {254, RECT(120, 100), "1234", false, true, Matrix2Of5, 2, false, false, "6.4 limit not met"},
      {254, RECT(60, 70), "1234", false, true, Matrix2Of5, 2, false, true, "bars 7 x a character"},
      // 2-digit add-on shorter than a third of its height.
      {254, RECT(30, 100), "12", false, true, Add2, 2, false, true, "add-on 0.3 x as long"},
      {254, RECT(34, 100), "12", false, true, Add2, 2, false, false, "add-on 0.34 x as long"},
      // The longer of the two long sides is L: 300 and 310 px at 390 dpi give 4.88 and
      // 5.05 mm per character for four characters.
      {390, {0, 0, 300, 0, 310, 60, 0, 60}, "ABCD", false, true, Code39, 2, false, true,
       "top 300, bottom 310: L = 310"},
      {390, {0, 0, 300, 0, 300, 60, 0, 60}, "ABCD", false, true, Code39, 2, false, false,
       "both 300"},
      // Vertical barcodes take the other pair of sides.
      {762, {0, 0, 150, 0, 150, 240, 0, 240}, "12", true, true, Code39, 2, false, true,
       "vertical, ratio 1.6"},
      // No vertical resolution: millimetres are infinite.
      {0, RECT(300, 100), "ABCD", false, true, Code39, 2, false, true, "4 characters, 0 dpi"},
      {0, RECT(300, 100), "ABCDE", false, true, Code39, 2, false, false, "5 characters, 0 dpi"},
      {0, RECT(400, 120), "123456", false, true, Interleaved2Of5, 2, false, false,
       "0 dpi: the narrow-width tests are skipped"},
      {254, RECT(300, 100), "", false, true, 0, 2, false, false, "empty text, no type"},
  };
  CImage image(4, 4, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int* p = c.corners;
    EXPECT_EQ(CFalsePositiveClassification::IsFalsePositiveBarcode(
                  image, c.ydpi, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], c.text,
                  c.vertical, c.checked, c.type, c.sightings, c.slowPass, false),
              c.falsePositive);
  }
}

TEST(LinearFalsePositives, DetectionOverloadAndWideCoordinates) {
  // The cBarcode form skips the tests for fewer than two sightings outside the slow pass.
  CImage image(4, 4, false);
  image.m_uiVerticalDpi = 254;
  cBarcode b;
  b.directions = 3;
  b.type = Code128;
  b.checked = 0;
  b.result.SetText("ABCDEF", 6);
  b.position = CBarcodePosition{0, 0, 300, 0, 300, 100, 0, 100};
  EXPECT_FALSE(CFalsePositiveClassification::IsFalsePositiveBarcode(b, image, 1, false));
  EXPECT_TRUE(CFalsePositiveClassification::IsFalsePositiveBarcode(b, image, 2, false));
  EXPECT_TRUE(CFalsePositiveClassification::IsFalsePositiveBarcode(b, image, 0, true));
  // Sides far beyond 32,000 px: the squared differences need 64 bits.
  EXPECT_EQ(CFalsePositiveClassification::SideLength(0, 0, 60000, 0), 60000);
  EXPECT_EQ(CFalsePositiveClassification::SideLength(-50000, 0, 0, 50000), 70710);
  EXPECT_FALSE(CFalsePositiveClassification::IsFalsePositiveBarcode(
      image, 254, 0, 0, 60000, 0, 60000, 20000, 0, 20000, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF",
      false, true, Code39, 2, false, false));
}

TEST(LinearTraceRecords, PerfectBarcode) {
  const Runs row = {3, 3, 6, 3, 3, 9, 3, 3, 3, 6, 3};
  struct Case {
    unsigned records;
    int differing;  // record with one run changed, -1 none
    bool perfect;
  };
  const Case cases[] = {{9, -1, false}, {10, -1, true}, {10, 7, false}, {50, -1, true}, {12, 11, false}};
  for (const Case& c : cases) {
    CTraceRecordSet set;
    for (unsigned i = 0; i < c.records; ++i) {
      Runs r = row;
      if (static_cast<int>(i) == c.differing) r[4] = 4;
      set.Append(r.data(), static_cast<unsigned>(r.size()));
    }
    EXPECT_EQ(CTraceRecordsAnalyzer::SeemsLikeAPerfectBarcode(set), c.perfect)
        << c.records << " " << c.differing;
  }
  CTraceRecordSet empty;
  for (int i = 0; i < 10; ++i) empty.Append(nullptr, 0);
  EXPECT_TRUE(CTraceRecordsAnalyzer::SeemsLikeAPerfectBarcode(empty));
}

// The rows of a zint symbol, as runs from the first black pixel to the last.
std::vector<Runs> ZintRows(const std::string& args, const std::string& name) {
  int status = 0;
  const std::string out = tntest::RunOutput(
      std::string(tntest::kPython) + " " +
          tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_fixtures.py") +
          " rows " + tntest::Quote(args) + " 1 " + tntest::Quote(tntest::TempPath(name)),
      &status);
  std::vector<Runs> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream values(line);
    Runs r;
    unsigned v;
    while (values >> v) r.push_back(static_cast<unsigned short>(v));
    rows.push_back(r);
  }
  return rows;
}

TEST(LinearTraceRecords, Pdf417Rows) {
  const std::vector<Runs> pdf = ZintRows("-b 55 -d 'PDF417 rows for the linear reader'", "pdf");
  const std::vector<Runs> code128 = ZintRows("-b 20 -d 'Linear 128 rows'", "c128");
  ASSERT_GT(pdf.size(), 6u);
  ASSERT_FALSE(code128.empty());
  const Runs& row = pdf[0];
  ASSERT_GT(row.size(), 40u);

  // The rules one record at a time.
  const auto first = [](const Runs& r, size_t n) { return Runs(r.begin(), r.begin() + n); };
  const auto withoutStart = Runs(row.begin() + 8, row.end());
  Runs noStop = first(row, row.size() - 9);
  Runs shifted = noStop;
  shifted.insert(shifted.begin(), 5);
  Runs afterStop = withoutStart;
  afterStop.push_back(4);
  Runs shortStopPlusOne(withoutStart.begin(), withoutStart.end() - 2);  // 7,1,1,3,1,1,1
  shortStopPlusOne.push_back(4);
  const Runs reversed(row.rbegin(), row.rend());
  const Runs reversedNoStart(reversed.begin(), reversed.end() - 8);
  struct One {
    Runs runs;
    bool counts;
    const char* why;
  };
  const One ones[] = {
      {row, true, "a whole row"},
      {first(row, 22), false, "22 runs never count"},
      {first(row, 23), true, "23 runs with the start"},
      {noStop, true, "the start at run 0"},
      {shifted, false, "the start at run 1 and no stop"},
      {withoutStart, true, "the stop's last nine runs"},
      {afterStop, false, "one further run after the stop"},
      {shortStopPlusOne, false, "the short stop one run before the end"},
      {Runs(withoutStart.begin(), withoutStart.end() - 2), true, "the short stop at the end"},
      {reversed, true, "read backwards"},
      {reversedNoStart, true, "backwards: the inverted stop at run 0"},
      {code128[0], false, "a Code 128 row"},
  };
  for (const One& o : ones) {
    SCOPED_TRACE(o.why);
    CTraceRecord record;
    record.runCount = static_cast<uint32_t>(o.runs.size());
    std::copy(o.runs.begin(), o.runs.end(), record.runs);
    EXPECT_EQ(CTraceRecordsAnalyzer::LooksLikePdf417Row(record), o.counts);
  }

  // The majority: more than half of the records (half rounded down), from 10 records on.
  struct Set {
    unsigned pdfRows, others;
    bool pdf417;
  };
  const Set sets[] = {{5, 5, false}, {6, 4, true},  {6, 5, true},
                      {5, 6, false}, {9, 0, false}, {10, 0, true}};
  for (const Set& s : sets) {
    CTraceRecordSet set;
    for (unsigned i = 0; i < s.pdfRows; ++i) {
      const Runs& r = pdf[i % pdf.size()];
      set.Append(r.data(), static_cast<unsigned>(r.size()));
    }
    for (unsigned i = 0; i < s.others; ++i) {
      const Runs& r = code128[i % code128.size()];
      set.Append(r.data(), static_cast<unsigned>(r.size()));
    }
    EXPECT_EQ(CTraceRecordsAnalyzer::IsPdf417Barcode(set), s.pdf417) << s.pdfRows << "/" << s.others;
    EXPECT_EQ(CTraceRecordsAnalyzer::IsNot1dBarcode(set), s.pdf417);
  }
}

}  // namespace

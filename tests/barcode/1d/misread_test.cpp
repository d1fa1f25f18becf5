// Reads that must not end as a wrong value with success: texts of attempts the reader does
// not accept, EAN/UPC reads whose check digit fails, Code 128 rebuilds of pieces of
// symbols, averaged traces of records that describe other bars, raw-route digit groups
// that straddle two characters, Code 128 reads whose check character fails, and pieces of
// Interleaved 2 of 5 symbols (a start whose fourth element is wide, bars or marks inside
// the quiet zones, slices of the averaged trace, pieces beside more bars of their module
// width closer than the standard quiet zone). Runs come from zint symbols, and from
// traces recorded on the mutated pictures where these faults were found
// (tests/barcode/1d/scan/misreads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/1d/reader/CBarcodeReader.h"
#include "barcode/1d/reader/CClusterRange.h"
#include "barcode/1d/reader/CHistogramThresholder.h"
#include "barcode/1d/reader/CNormalizedRunsComputation.h"
#include "barcode/1d/reader/CReadingMemo.h"
#include "barcode/common/CHistogram.h"
#include "decoder_dispatch_support.h"
#include "decoder_test_support.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using lineartest::Dispatch;
using lineartest::ErrorTolerant;
using lineartest::MakeZintSymbol;
using lineartest::Outcome;
using Runs = std::vector<unsigned short>;
using Widths = std::vector<unsigned>;

Runs Parse(const std::string& text) {
  Runs runs;
  size_t at = 0;
  while (at < text.size()) {
    size_t used = 0;
    runs.push_back(static_cast<unsigned short>(std::stoul(text.substr(at), &used)));
    at += used;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return runs;
}

// Narrow/wide symbols printed with a narrow of 2 px and wide elements alternately 6 and
// 10 px wide: the class thresholds see three widths and the raw route's patterns fit badly,
// so of the averaged trace's attempts only the binary one (every wide element a "1")
// decodes.
Runs IrregularWides(const Widths& modules) {
  Runs runs;
  int wide = 0;
  for (unsigned m : modules) runs.push_back(m == 1 ? 2 : (wide++ % 2 == 0 ? 6 : 10));
  return runs;
}

TEST(LinearMisreads, BinaryRunsAttemptKeepsOnlyWhatItAccepts) {
  // Of what the binary runs decode, only an Interleaved 2 of 5, Code 39 or Codabar of more
  // than four characters is a result; anything else (Matrix 2 of 5 without a verified check
  // digit, 5014, among them) leaves an empty text, and the detection is stored as corrupted.
  struct Case {
    const char* args;
    int binaryStatus;    // what the binary runs alone decode to
    int32_t binaryType;
    const char* kept;    // the text DecodeFromRecordedTrace ends with
    const char* why;
  };
  const Case cases[] = {
      {"-b 2 -d 1234567", 5014, Matrix2Of5, "", "Matrix 2 of 5, check digit fails"},
      {"-b 2 -d 1234565", 0, Matrix2Of5, "", "Matrix 2 of 5 with a verified check"},
      {"-b 7 -d 1234565", 0, Industrial2Of5, "", "Industrial 2 of 5 is not among the three"},
      {"-b 3 -d 1234", 0, Interleaved2Of5, "", "Interleaved 2 of 5 of four digits"},
      {"-b 3 -d 123456", 0, Interleaved2Of5, "123456", "Interleaved 2 of 5 of six digits"},
  };
  c1DBarcodeScanner scanner;
  CBarcodeReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + ": " + c.why);
    const lineartest::ZintSymbol z = MakeZintSymbol(c.args);
    ASSERT_TRUE(z.ok);
    const Runs runs = IrregularWides(z.modules);
    cTrace trace;
    lineartest::FillTrace(trace, runs);
    ComputeRunStatistics(trace, true);

    // The premise: the binary runs decode it, the class thresholds do not.
    cBarcode probe;
    probe.directions = 3;
    probe.runs.Resize(static_cast<uint32_t>(runs.size()));
    const CNormalizedRunsComputation computation(trace.m_pRuns, trace.m_uiRunCount, true,
                                                 trace.m_usMaxWhite, trace.m_usMaxBlack);
    computation.ComputeNormalizedRuns(probe.runs, CHistogramThresholder1(), CClusterRange1());
    EXPECT_EQ(scanner.decoders.DecodeBarcode(probe, true), 5008);
    computation.ComputeBinaryNormalizedRuns(probe.runs);
    EXPECT_EQ(scanner.decoders.DecodeBarcode(probe, true), c.binaryStatus);
    EXPECT_EQ(probe.type, c.binaryType);

    cBarcode b;
    b.directions = 3;
    b.polarity = 1;
    const int status = reader.DecodeFromRecordedTrace(trace, scanner, b);
    EXPECT_STREQ(b.result.GetText(), c.kept);
    EXPECT_EQ(status == 0, std::string(c.kept) != "") << status;
  }
}

TEST(LinearMisreads, EanUpcCheckDigitMustVerify) {
  // An EAN-13, EAN-8 or UPC-A read whose check digit fails is no result on either route:
  // the dispatch and the error-tolerant decoding go on and end with 5008 and no text.
  struct Case {
    const char* args;
    size_t checkRun;  // first run of the check digit character
    unsigned wrongDigit;
    const char* why;
  };
  const Case cases[] = {
      {"-b 13 -d 590123412345", 52, 8, "EAN-13"},
      {"-b 13 -d 1234567", 36, 9, "EAN-8"},
      {"-b 34 -d 01234567890", 52, 4, "UPC-A"},
  };
  const CBarcodeDecoders decoders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const lineartest::ZintSymbol z = MakeZintSymbol(c.args);
    ASSERT_TRUE(z.ok);
    Widths w = z.modules;
    const unsigned* p = CEanDecoder::c_xxuiPatterns[c.wrongDigit];
    std::copy(p, p + 4, w.begin() + static_cast<long>(c.checkRun));
    const Outcome normalized = Dispatch(decoders, w, 3);
    EXPECT_EQ(normalized.status, 5008);
    EXPECT_EQ(normalized.text, "");
    const Outcome raw = ErrorTolerant(lineartest::ToPixelRuns(w, 3, 0, 0), 3);
    EXPECT_EQ(raw.status, 5008);
    EXPECT_EQ(raw.text, "");
    // The intact symbol still reads on both routes.
    EXPECT_EQ(Dispatch(decoders, z.modules, 3).status, 0);
    EXPECT_EQ(ErrorTolerant(lineartest::ToPixelRuns(z.modules, 3, 1, 5), 3).status, 0);
  }
}

// Runs from `at` to `at + 2` merged into one (two runs lost).
Widths MergeThree(Widths w, size_t at) {
  w[at] += w[at + 1] + w[at + 2];
  w.erase(w.begin() + static_cast<long>(at) + 1, w.begin() + static_cast<long>(at) + 3);
  return w;
}

TEST(LinearMisreads, Code128RebuildNeedsWhatASymbolLeaves) {
  // A Code 128 read that lost two runs is rebuilt only from what a damaged symbol leaves: a
  // start character (its own, or the one its remains name) gives the one code set tried, a
  // broken start keeps a whole stop, and a broken stop keeps the stop's first three elements
  // (what ends five runs into a character is a truncated symbol). The pieces below carry,
  // where a check would be read, the check of what precedes it in code set B: only these
  // rules keep them from reading as a wrong text with a verified check.
  const std::vector<unsigned> data = {33, 34, 35, 36, 37, 38, 39, 40, 41};  // "ABCDEFGHI"
  std::vector<unsigned> values = data;
  values.push_back(lineartest::Code128Check(104, data));  // a check in the middle
  values.push_back(43);                                   // "K"
  std::vector<unsigned> all = values;
  all.push_back(lineartest::Code128Check(104, values));
  const Widths whole = lineartest::Code128Widths(104, all);
  const Widths upToMiddleCheck = lineartest::Code128Widths(104, values);  // stop after "K"
  const std::string text = "ABCDEFGHI" + std::string(1, static_cast<char>(32 + values[9])) + "K";
  const auto first = [](const Widths& w, size_t count) {
    return Widths(w.begin(), w.begin() + static_cast<long>(count));
  };
  const auto from = [](const Widths& w, size_t start) {
    return Widths(w.begin() + static_cast<long>(start), w.end());
  };
  const auto join = [](Widths a, const Widths& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The start and the characters up to the middle check, then five runs of "K".
  const Widths truncated = first(whole, 6 + 6 * 10 + 5);
  struct Case {
    Widths widths;
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {from(whole, 2), text.c_str(), "start lost its first bar and space"},
      {MergeThree(whole, 0), text.c_str(), "start's first three elements ran together"},
      {first(whole, whole.size() - 2), text.c_str(), "stop lost its last two runs"},
      {MergeThree(whole, whole.size() - 3), text.c_str(),
       "the stop's last space filled: its last bars ran together"},
      {truncated, "", "ends five runs into a character: a truncated symbol"},
      {join({2, 1, 1, 1, 3, 3}, from(truncated, 6)), "",
       "the same with a data character where the start stood"},
      {join({3, 1, 1, 1}, join(first(from(upToMiddleCheck, 6), 6 * 10),
                               {2, 1, 1, 1, 2, 3, 3})),
       "", "remains of no start, and thirteen modules at the end that are no stop"},
      {join({1, 1, 2, 3}, join(first(from(upToMiddleCheck, 6), 6 * 10),
                               {2, 1, 1, 1, 2, 3, 3})),
       "", "remains of start C, and no stop"},
  };
  const CBarcodeDecoders decoders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ((c.widths.size() + 1) % 6, 0u);
    ASSERT_GE(c.widths.size(), 59u);
    const Outcome o = Dispatch(decoders, c.widths);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(o.status, *c.text != '\0' ? 0 : 5008);
  }
}

TEST(LinearMisreads, Code128RawRouteStartMustBeAStart) {
  // Runs recorded on a Code 128 picture (two pixels per module) that a white blotch cut:
  // a piece whose first character is a data character, not a start, and whose end resembles
  // a stop. Measured against start C it passed the start and stop test, and its check
  // happened to verify: "5115". The start must fit its start better than any data value.
  const Runs piece =
      Parse("4 2 2 2 6 6 4 2 8 2 2 6 2 2 6 4 4 4 2 2 6 4 2 4 4 2 8 2 4 2 4");
  EXPECT_EQ(BAR_TestCode128C_Error(piece.data(), static_cast<unsigned>(piece.size())), 0);
  const Outcome o = ErrorTolerant(piece, 3);
  EXPECT_EQ(o.status, 5008);
  EXPECT_NE(o.type, Code128);
  // A start B symbol, which start A's looser bound also lets through, reads in set B.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 20 -d abc");
  ASSERT_TRUE(z.ok);
  const Runs runs = lineartest::ToPixelRuns(z.modules, 3, 0, 0);
  EXPECT_EQ(BAR_TestCode128A_Error(runs.data(), static_cast<unsigned>(runs.size())), 0);
  const Outcome b = ErrorTolerant(runs);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.text, "abc");
}

// Nine traces recorded across an UPC-A whose right half was erased, turned 22 degrees
// (1d-upce-verified-misread): seven began at the third guard bar and read two runs of the
// right half, two began at the first guard bar; all hold 33 runs, an UPC-E's count.
const char* const kCutUpcaRecords[] = {
    "3 8 6 3 3 2 12 2 3 3 3 3 11 8 6 3 3 8 6 3 2 9 5 3 3 3 3 2 3 3 6 2 6",
    "3 8 6 3 2 3 12 2 3 3 3 2 12 8 6 3 2 9 6 2 3 8 6 3 3 2 3 3 3 3 5 3 6",
    "3 8 6 2 3 3 11 3 3 2 3 3 11 9 5 3 3 8 6 3 3 8 6 3 2 3 3 3 3 2 6 3 5",
    "3 9 5 3 3 2 12 2 3 3 3 3 11 8 6 3 3 8 6 3 2 9 5 3 3 3 3 2 3 3 6 3 5",
    "3 8 6 3 3 2 12 2 3 3 3 3 11 8 6 3 2 9 5 4 2 9 5 3 3 2 3 3 3 3 6 2 4",
    "3 8 6 3 2 3 11 3 3 3 2 3 12 8 5 3 3 8 6 3 3 8 6 3 2 3 3 3 3 3 5 3 2",
    "3 8 6 3 3 2 11 3 3 3 3 3 11 8 6 3 2 9 5 3 3 9 5 3 3 2 3 3 3 3 5 3 1",
    "3 3 3 8 6 2 3 3 11 3 3 3 2 3 12 8 6 2 3 9 5 3 3 8 6 2 3 3 3 3 3 3 2",
    "2 3 3 8 6 3 3 3 11 2 3 3 3 3 11 8 6 3 2 9 6 2 3 9 5 3 3 3 2 3 3 3 1",
};

TEST(LinearMisreads, AveragedTraceLeavesOutRecordsOfOtherBars) {
  // Averaged all together, these records gave runs of no symbol, which the error-tolerant
  // route read as the UPC-E "02192482" with a verified check. Only the seven that agree
  // with the most central record are averaged now, and nothing decodes.
  CBarcodeReader reader;
  for (const char* r : kCutUpcaRecords) {
    const Runs runs = Parse(r);
    reader.traceRecords.Append(runs.data(), static_cast<unsigned>(runs.size()));
  }
  cTrace common(3, 4000, 1000);
  reader.ComputeAgreeingCommonTrace(common, 33, true);
  ASSERT_EQ(common.m_uiRunCount, 33u);
  for (unsigned k = 0; k < 33; ++k) {
    unsigned sum = 0;
    for (int r = 0; r < 7; ++r) sum += Parse(kCutUpcaRecords[r])[k];
    EXPECT_EQ(common.m_pRuns[k], static_cast<unsigned short>(4.0 * sum / 7 + 0.5)) << k;
  }
  c1DBarcodeScanner scanner;
  cBarcode b;
  b.directions = 3;
  b.polarity = 1;
  unsigned typical = 0;
  EXPECT_EQ(reader.DecodeRecordedTraces(scanner, b, typical), 5008);
  EXPECT_EQ(typical, 33u);
  EXPECT_STREQ(b.result.GetText(), "");

  // Records of a readable symbol with a third of them two runs late still average to it.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 13 -d 590123412345");
  ASSERT_TRUE(z.ok);
  CBarcodeReader mixed;
  for (unsigned seed = 0; seed < 9; ++seed) {
    Runs runs = lineartest::ToPixelRuns(z.modules, 3, 1, seed);
    if (seed % 3 == 2) {  // began at the third guard bar, read two runs further
      runs.erase(runs.begin(), runs.begin() + 2);
      runs.push_back(30);
      runs.push_back(3);
    }
    mixed.traceRecords.Append(runs.data(), static_cast<unsigned>(runs.size()));
  }
  cBarcode e;
  e.directions = 3;
  e.polarity = 1;
  EXPECT_EQ(mixed.DecodeRecordedTraces(scanner, e, typical), 0);
  EXPECT_STREQ(e.result.GetText(), "5901234123457");
}

TEST(LinearMisreads, RawRouteDigitGroupsKeepTheSymbolsWidth) {
  // The best pattern of a group of runs does not depend on its total width; a group much
  // wider or narrower than the symbol's average character straddles two characters.
  // The seven agreeing records above averaged (quarter pixels): as an UPC-E its digit
  // groups are 78, 44, 112 ... quarter pixels wide, and it read "16154425".
  const Runs misaligned = Parse(
      "12 33 23 11 11 10 46 10 12 11 11 11 45 33 23 12 10 34 23 12 10 34 22 12 11 10 12 11 12 "
      "11 22 11 17");
  EXPECT_EQ(BAR_TestUPCE_Error(misaligned.data(), 33), 0);
  CResult result;
  unsigned short flags = 0;
  EXPECT_EQ(BAR_DecodeUPCE_Error(misaligned.data(), 33, result, &flags), 5013);
  EXPECT_STREQ(result.GetText(), "");

  // Interleaved 2 of 5: one digit pair's bars printed 60 % wider.
  const lineartest::ZintSymbol itf = MakeZintSymbol("-b 3 -d 12345670");
  ASSERT_TRUE(itf.ok);
  const Widths itfWidths = lineartest::NarrowWide(itf.modules);
  Runs runs = lineartest::ToPixelRuns(itfWidths, 4, 0, 0);
  EXPECT_EQ(ErrorTolerant(runs).text, "12345670");
  for (unsigned k = 0; k < 5; ++k) runs[14 + 2 * k] = static_cast<unsigned short>(runs[14 + 2 * k] * 8 / 5);
  EXPECT_EQ(BAR_DecodeInter2Of5_Error(runs.data(), static_cast<unsigned>(runs.size()), result,
                                      &flags),
            5013);
  // Jitter of a pixel (at 3 and 4 pixels per module) is no straddled character.
  const lineartest::ZintSymbol upce = MakeZintSymbol("-b 37 -d 0123457");
  ASSERT_TRUE(upce.ok);
  for (unsigned seed = 0; seed < 8; ++seed) {
    EXPECT_EQ(ErrorTolerant(lineartest::ToPixelRuns(upce.modules, 3, 1, seed)).text, "01234572")
        << seed;
    EXPECT_EQ(ErrorTolerant(lineartest::ToPixelRuns(itfWidths, 4, 1, seed)).text, "12345670")
        << seed;
  }
}


void Fill(CImage& image, int x0, int y0, int x1, int y1, bool black) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) image.SetPixel(x, y, black);
  }
}

double MeanOf(const Runs& runs, size_t first) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = first; i < runs.size(); i += 2, ++n) sum += runs[i];
  return n == 0 ? 0.0 : sum / n;
}

// An upright detection of the runs drawn from x0 on rows y0 .. y1 - 1.
void UprightDetection(const Runs& runs, int x0, int y0, int y1, cBarcode& b,
                      CBresenhamFourVectors& vectors) {
  b.directions = 3;
  b.polarity = 1;
  b.angle = 0;
  b.meanBlack = MeanOf(runs, 0);
  b.meanWhite = MeanOf(runs, 1);
  const float left = static_cast<float>(x0);
  const float right =
      static_cast<float>(x0 + std::accumulate(runs.begin(), runs.end(), 0) - 1);
  b.position = CBarcodePosition{left, static_cast<float>(y0), right, static_cast<float>(y0),
                                right, static_cast<float>(y1 - 1), left, static_cast<float>(y1 - 1)};
  MakeDirectionVectors(b, vectors);
}

TEST(LinearMisreads, Interleaved2Of5StartIsFourNarrowElements) {
  // A band that cleared the start and most of the first digit pair left a trace that begins
  // at the pair's last wide bar, cut to a narrow width: narrow bar, narrow space, narrow
  // bar look like the start, but the fourth element is a wide space. It read "23456789".
  const CBarcodeDecoders decoders;
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 3 -d 0123456789");
  ASSERT_TRUE(z.ok);
  const Widths whole = lineartest::NarrowWide(z.modules);
  ASSERT_EQ(whole.size(), 57u);
  Widths piece(whole.begin() + 10, whole.end());
  ASSERT_EQ(piece[0], 2u);
  ASSERT_EQ(piece[3], 2u);
  piece[0] = 1;
  EXPECT_EQ(Dispatch(decoders, piece).status, 5008);
  EXPECT_EQ(ErrorTolerant(lineartest::ToPixelRuns(piece, 4, 0, 0)).status, 5008);
  // The whole symbol, whose start's fourth element is narrow, reads on both routes.
  EXPECT_EQ(Dispatch(decoders, whole).text, "0123456789");
  EXPECT_EQ(ErrorTolerant(lineartest::ToPixelRuns(whole, 4, 1, 3)).text, "0123456789");
}

TEST(LinearMisreads, Code128CheckFailureIsNoReading) {
  // Every trace across this upright Code 128 reads the same wrong character, so all of them
  // agree; its check character does not verify, and it was stored as a valid value. A
  // Code 128 symbol always carries its check character: now no attempt reads it.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 20 -d TN-CODE128-0042");
  ASSERT_TRUE(z.ok);
  const std::vector<unsigned> values = lineartest::Code128Values(z.modules);
  // Start B, more than eight symbols (no substitution repair), "D" the sixth character.
  ASSERT_GT(values.size(), 10u);
  ASSERT_EQ(values[0], 104u);
  std::vector<unsigned> changed(values.begin() + 1, values.end());
  ASSERT_EQ(changed[5], static_cast<unsigned>('D' - 32));
  changed[5] = 'e' - 32;  // "TN-COeE128-0042"
  struct Case {
    Widths widths;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {lineartest::Code128Widths(values[0], changed), 5004, ""},
      {z.modules, 0, "TN-CODE128-0042"},
  };
  c1DBarcodeScanner scanner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Runs runs = lineartest::ToPixelRuns(c.widths, 3, 0, 0);
    const int x0 = 40;
    const auto image = lineartest::DrawRunRows(std::accumulate(runs.begin(), runs.end(), 0) + 2 * x0, 80, x0,
                                10, 70, runs);
    cBarcode b;
    CBresenhamFourVectors vectors;
    UprightDetection(runs, x0, 10, 70, b, vectors);
    const int32_t startX = b.startX, startY = b.startY;
    CBarcodeReader reader;
    EXPECT_EQ(reader.BAR_ReadBarcode(*image, scanner, b, vectors), c.status);
    EXPECT_STREQ(b.result.GetText(), c.text);
    if (c.status != 0) {
      EXPECT_FALSE(reader.TryHarderToDecodeBarcode(b, startX, startY, scanner, *image, vectors));
      EXPECT_STREQ(b.result.GetText(), "");
    } else {
      EXPECT_EQ(b.checked, 1);
    }
  }
}

TEST(LinearMisreads, Interleaved2Of5QuietZones) {
  // An Interleaved 2 of 5 stop (wide bar, narrow space, narrow bar) and start (four narrow
  // elements) occur inside its digit pairs: a trace that ended at a mark across the symbol,
  // or one beside a symbol cut across its bars, read a piece of it. Only the quiet zones
  // beside the start and the stop tell.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 3 -d 0123456789");
  ASSERT_TRUE(z.ok);
  const Runs runs = lineartest::ToPixelRuns(lineartest::NarrowWide(z.modules), 3, 0, 0);
  const int x0 = 60, width = std::accumulate(runs.begin(), runs.end(), 0);
  const int stopEnd = x0 + width;  // first column after the last bar
  const int rowRead = 40;
  enum Page { kSame, kMarkOnQuietPage, kMarkOffQuietPage };
  struct Case {
    int markX0, markX1;  // a black mark over every row (none when markX1 < markX0)
    int speckX;          // a one-pixel speck on the row read (none when negative)
    int pageWidth;
    Page page;
    bool alongBars;      // also test the end along the bars
    bool cutAcross;      // more bars beside the stop on the upper half of the rows
    bool quiet;
    const char* why;
  };
  const int wide = stopEnd + 60;
  const Case cases[] = {
      {0, -1, -1, wide, kSame, true, false, true, "clear on both sides"},
      {stopEnd + 4, stopEnd + 9, -1, wide, kSame, false, false, false, "a mark after the stop"},
      {x0 - 9, x0 - 4, -1, wide, kSame, false, false, false, "a mark before the start"},
      {0, -1, stopEnd + 4, wide, kSame, false, false, true, "a speck is noise"},
      {0, -1, -1, stopEnd + 3, kSame, false, false, true, "the page cuts the quiet zone"},
      {stopEnd + 4, stopEnd + 9, -1, wide, kMarkOnQuietPage, false, false, false,
       "a mark the line removal cleared"},
      {stopEnd + 4, stopEnd + 9, -1, wide, kMarkOffQuietPage, false, false, true,
       "the quiet-zone page decides"},
      {0, -1, -1, wide, kSame, false, true, true, "beside the trace alone it looks clear"},
      {0, -1, -1, wide, kSame, true, true, false, "but the end does not run along the bars"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto image = lineartest::DrawRunRows(c.pageWidth, 80, x0, 0, 80, runs);
    if (c.cutAcross) {
      Runs more;
      for (int k = 0; k < 12; ++k) more.insert(more.end(), {3, 3});
      auto extra = lineartest::DrawRunRows(c.pageWidth, 80, stopEnd + 3, 0, 30, more);
      for (int y = 0; y < 30; ++y) {
        for (int x = stopEnd; x < c.pageWidth; ++x) {
          image->SetPixel(x, y, extra->IsBlackPixel(x, y));
        }
      }
    }
    auto page = std::make_unique<CImage>(*image);
    if (c.markX1 >= c.markX0) {
      if (c.page != kMarkOnQuietPage) Fill(*image, c.markX0, 0, c.markX1, 79, true);
      if (c.page != kMarkOffQuietPage) Fill(*page, c.markX0, 0, c.markX1, 79, true);
    }
    if (c.speckX >= 0) {
      image->SetPixel(c.speckX, rowRead, true);
      page->SetPixel(c.speckX, rowRead, true);
    }
    cBarcode b;
    CBresenhamFourVectors vectors;
    UprightDetection(runs, x0, 0, 80, b, vectors);
    const int32_t black = CBarcodeReader::RunLimit(b.meanBlack);
    const int32_t white = CBarcodeReader::RunLimit(b.meanWhite);
    EXPECT_EQ(CBarcodeReader::RunsHaveQuietZones(
                  *image, c.page == kSame ? *image : *page, x0, rowRead, runs.data(),
                  static_cast<uint32_t>(runs.size()), vectors[0], vectors[2], black, white,
                  false, c.alongBars ? &vectors : nullptr, b.position),
              c.quiet);
  }
}

TEST(LinearMisreads, Interleaved2Of5ColumnProfileQuietZones) {
  // The column profile of a rectified area: the columns beside the bars read must be as
  // clear as the symbol's spaces.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 3 -d 0123456789");
  ASSERT_TRUE(z.ok);
  const Runs runs = lineartest::ToPixelRuns(lineartest::NarrowWide(z.modules), 3, 0, 0);
  const int x0 = 60, width = std::accumulate(runs.begin(), runs.end(), 0);
  struct Case {
    int x0, y0, x1, y1;  // a black mark (none when x1 < x0)
    bool quiet;
    const char* why;
  };
  const Case cases[] = {
      {0, 0, -1, 0, true, "clear"},
      {x0 + width + 3, 10, x0 + width + 8, 69, false, "a mark beside the stop"},
      {x0 + width + 3, 10, x0 + width + 8, 39, false, "a mark over half the rows"},
      {0, 40, x0 + width + 59, 41, true, "a line along the whole area darkens every column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto image = lineartest::DrawRunRows(x0 + width + 60, 80, x0, 10, 70, runs);
    if (c.x1 >= c.x0) Fill(*image, c.x0, c.y0, c.x1, c.y1, true);
    const CBarcodePosition p{static_cast<float>(x0), 10, static_cast<float>(x0 + width - 1), 10,
                             static_cast<float>(x0 + width - 1), 69, static_cast<float>(x0), 69};
    CHistogram profile(static_cast<uint32_t>(width));
    CBarcodeReader::ComputeRectifiedColumnProfile(*image, p, width, 60, profile.GetBins());
    EXPECT_EQ(CBarcodeReader::ProfileHasQuietZones(*image, p, width, 60, 30, profile, 1,
                                                   CBarcodeReader::RunLimit(MeanOf(runs, 1))),
              c.quiet);
  }
}

TEST(LinearMisreads, Interleaved2Of5FromASliceIsNoReading) {
  // Records of a trace that read two more runs after the stop: a slice of their average
  // leaves them out, and they lie inside the quiet zone the stop needs.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 3 -d 0123456789");
  ASSERT_TRUE(z.ok);
  Runs runs = lineartest::ToPixelRuns(lineartest::NarrowWide(z.modules), 3, 0, 0);
  c1DBarcodeScanner scanner;
  for (bool extra : {false, true}) {
    SCOPED_TRACE(extra ? "two runs more" : "the symbol's runs");
    Runs recorded = runs;
    if (extra) recorded.insert(recorded.end(), {6, 3});
    CBarcodeReader reader;
    for (int k = 0; k < 3; ++k) {
      reader.traceRecords.Append(recorded.data(), static_cast<unsigned>(recorded.size()));
    }
    cBarcode b;
    b.directions = 3;
    b.polarity = 1;
    unsigned typical = 0;
    const int32_t status = reader.DecodeRecordedTraces(scanner, b, typical);
    EXPECT_EQ(status, extra ? 5008 : 0);
    if (!extra) {
      EXPECT_STREQ(b.result.GetText(), "0123456789");
    }
  }
}

TEST(LinearMisreads, RecordsKeepWhereTheyWereRead) {
  // The quiet zones of the records are looked up on the page from their start points, kept
  // through a replayed reading too; records of raw runs were read nowhere.
  CImage image(16, 16, false);
  CReadingMemo memo;
  memo.Start(image);
  c1DBarcodeScanner scanner;
  cBarcode b;
  CBresenhamFourVectors vectors;
  MakeDirectionVectors(b, vectors);
  CReadingMemo::Key key;
  CReadingMemo::MakeKey(key, image, scanner, b, vectors, 10, 10, 3.0);
  const Runs runs = {3, 4, 5};
  auto records = std::make_unique<CTraceRecordSet>();
  records->Append(runs.data(), 3, 7, 9);
  records->Append(runs.data(), 2);
  CReadingMemo::Entry* entry = memo.Add(std::move(key), 0, b, *records);
  ASSERT_NE(entry, nullptr);
  auto replayed = std::make_unique<CTraceRecordSet>();
  CReadingMemo::ReplayRead(*entry, b, *replayed);
  ASSERT_EQ(replayed->count, 2u);
  EXPECT_TRUE(replayed->records[0].placed);
  EXPECT_EQ(replayed->records[0].startX, 7);
  EXPECT_EQ(replayed->records[0].startY, 9);
  EXPECT_EQ(replayed->records[0].runCount, 3u);
  EXPECT_FALSE(replayed->records[1].placed);
  EXPECT_EQ(replayed->records[1].runCount, 2u);
  memo.Stop();
}

TEST(LinearMisreads, QuietZonesOnTheLineOfEverySymbology) {
  // The quiet zones every value now needs (but EAN-13, UPC-A and EAN-8's; Interleaved
  // 2 of 5 keeps its strict form): clear for a trace's run limit beside each end. The page's
  // edge is no proof that a symbol ends there (Code 39 needs both ends on the page, Code 128
  // the end of its stop, the others one end), specks of a pixel are noise, and one pen
  // stroke is passed over when a quiet zone follows it.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 8 -d CODE39");
  ASSERT_TRUE(z.ok);
  const Runs runs = lineartest::ToPixelRuns(lineartest::NarrowWide(z.modules), 3, 0, 0);
  const int x0 = 60, width = std::accumulate(runs.begin(), runs.end(), 0);
  const int rowRead = 40;
  cBarcode b;
  CBresenhamFourVectors vectors;
  UprightDetection(runs, x0, 0, 80, b, vectors);
  const int32_t black = CBarcodeReader::RunLimit(b.meanBlack);
  const int32_t white = CBarcodeReader::RunLimit(b.meanWhite);
  using PageEdges = CBarcodeReader::PageEdges;
  struct Case {
    int left;         // page columns before the start
    int right;        // page columns after the stop
    PageEdges edges;  // ends that may run into the page's edge
    int marks;        // 6-pixel marks after the stop, 4 pixels apart, from 4 pixels on
    int speckStep;  // one-pixel specks on the row read this far apart after the stop (0: none)
    bool quiet;
    const char* why;
  };
  const Case cases[] = {
      {x0, 60, 0, 0, 0, true, "clear on both sides"},
      {x0, 2, 0, 0, 0, false, "the page ends by the stop: a cut symbol may go on"},
      {x0, 2, 1, 0, 0, true, "one end may (the page may cut a quiet zone)"},
      {2, 2, 1, 0, 0, false, "not both"},
      {2, 2, 2, 0, 0, true, "as before, when both may"},
      {x0, 2, PageEdges(1, true, false), 0, 0, false, "only the first end may"},
      {2, 60, PageEdges(1, true, false), 0, 0, true, "and it does"},
      {2, 60, PageEdges(1, false, true), 0, 0, false, "only the last end may"},
      {x0, white, 0, 0, 0, true, "more than half a quiet zone before the page's edge"},
      {x0, 60, 0, 1, 0, true, "one pen stroke, then a quiet zone"},
      {x0, 60, 0, 2, 0, false, "bars go on after the stop"},
      {x0, 60, 0, 0, 6, true, "scattered specks are noise"},
      {x0, 60, 0, 0, 2, false, "but not as many as a bar's pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int start = c.left;
    auto image = lineartest::DrawRunRows(start + width + c.right, 80, start, 0, 80, runs);
    const int end = start + width;
    for (int m = 0; m < c.marks; ++m) {
      Fill(*image, end + 4 + 10 * m, 0, end + 9 + 10 * m, 79, true);
    }
    for (int x = end + 3; c.speckStep != 0 && x < end + c.right; x += c.speckStep) {
      image->SetPixel(x, rowRead, true);
    }
    UprightDetection(runs, start, 0, 80, b, vectors);
    EXPECT_EQ(CBarcodeReader::RunsHaveQuietZones(*image, *image, start, rowRead, runs.data(),
                                                 static_cast<uint32_t>(runs.size()), vectors[0],
                                                 vectors[2], black, white, false, nullptr,
                                                 b.position, c.edges, 0, true),
              c.quiet);
  }
  // The policy: EAN-13, UPC-A and EAN-8 need none; Code 39 both ends; Code 128 one, the
  // stop's only with a whole stop there, whichever way it was read.
  EXPECT_FALSE(CBarcodeReader::NeedsQuietZones(Ean13));
  EXPECT_TRUE(CBarcodeReader::NeedsQuietZones(Upce));
  EXPECT_EQ(CBarcodeReader::PageEdgesAllowed(Code39, runs.data(), 0, false).count, 0);
  const PageEdges iata = CBarcodeReader::PageEdgesAllowed(Iata2Of5, runs.data(), 0, true);
  EXPECT_TRUE(iata.count == 1 && iata.first && iata.last);
  EXPECT_FALSE(CBarcodeReader::LenientQuietZones(Interleaved2Of5));
  EXPECT_TRUE(CBarcodeReader::LenientQuietZones(Code39));
  const lineartest::ZintSymbol code128 = MakeZintSymbol("-b 20 -d Border");
  ASSERT_TRUE(code128.ok);
  // At 3 pixels a module, ink spread by a pixel: bars a pixel wider, spaces narrower.
  Runs whole = lineartest::ToPixelRuns(code128.modules, 3, 0, 0);
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<unsigned short>(whole[i] + (i % 2 == 0 ? 1 : -1));
  // Recorded on a turned Code 128 the page's edge cut after its check character and the
  // first bar of its stop (the error-tolerant route took them for a stop): 3, 2, 1, 1, 2,
  // 2, 2 modules, read backwards.
  const Runs notAStop = Parse("4 4 4 2 2 4 6 2 2 2 8 2 6 4 2 2 2 4 8 2 6 2 2 6 4 6 8 2 2 2 2 "
                              "4 2 4 4 6 2 4 2 4 4 2 6 4 2 6 4 4 2 4 4 6 2 4 2 4 6 4 2 2 4");
  struct Stop {
    Runs runs;
    bool reversed;
    bool whole;
  };
  Runs backwards(whole.rbegin(), whole.rend());
  for (const Stop& stop : {Stop{whole, false, true}, Stop{backwards, true, true},
                           Stop{Runs(whole.begin(), whole.end() - 2), false, false},
                           Stop{notAStop, true, false}}) {
    const PageEdges edges = CBarcodeReader::PageEdgesAllowed(
        Code128, stop.runs.data(), static_cast<uint32_t>(stop.runs.size()), stop.reversed);
    EXPECT_EQ(edges.count, 1);
    EXPECT_EQ(stop.reversed ? edges.first : edges.last, stop.whole);
    EXPECT_TRUE(stop.reversed ? edges.last : edges.first);
  }
}

TEST(LinearMisreads, QuietZonesOfTheColumnProfileOfEverySymbology) {
  // The column profile's quiet zones in their lenient form: columns as clear as the
  // symbol's spaces against the bars' own level, one stroke passed over, the page's edge
  // allowed at as many ends as asked.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 8 -d CODE39");
  ASSERT_TRUE(z.ok);
  const Runs runs = lineartest::ToPixelRuns(lineartest::NarrowWide(z.modules), 3, 0, 0);
  const int x0 = 60, width = std::accumulate(runs.begin(), runs.end(), 0);
  const int end = x0 + width;
  struct Case {
    int marks;      // 6-column marks over every row beside the stop, 5 columns apart
    int pageWidth;
    int edges;
    bool quiet;
    const char* why;
  };
  const Case cases[] = {
      {0, end + 60, 0, true, "clear"},
      {1, end + 60, 0, true, "one stroke beside the stop, then clear columns"},
      {2, end + 60, 0, false, "bars beside the stop"},
      {0, end + 2, 1, true, "the page ends by the stop: one end may"},
      {0, end + 2, 0, false, "but not when both ends must show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto image = lineartest::DrawRunRows(c.pageWidth, 80, x0, 10, 70, runs);
    for (int m = 0; m < c.marks; ++m) {
      Fill(*image, end + 3 + 11 * m, 10, end + 8 + 11 * m, 69, true);
    }
    // Specks over the whole page, as noise leaves them (a fixed pattern).
    for (int y = 11; y < 70; y += 7) {
      for (int x = (y * 13) % 17; x < c.pageWidth; x += 23) image->SetPixel(x, y, true);
    }
    const CBarcodePosition p{static_cast<float>(x0), 10, static_cast<float>(end - 1), 10,
                             static_cast<float>(end - 1), 69, static_cast<float>(x0), 69};
    CHistogram profile(static_cast<uint32_t>(width));
    CBarcodeReader::ComputeRectifiedColumnProfile(*image, p, width, 60, profile.GetBins());
    EXPECT_EQ(CBarcodeReader::ProfileHasQuietZones(*image, p, width, 60, 30, profile, 1,
                                                   CBarcodeReader::RunLimit(MeanOf(runs, 1)),
                                                   c.edges, true),
              c.quiet);
  }
}

TEST(LinearMisreads, PiecesOfInterleaved2Of5StandApartFromMoreBars) {
  // A piece of a longer symbol beside a white mark has a start or stop of its own inside the
  // digit pairs: more bars of its module width lie closer than the standard quiet zone of
  // ten narrow elements. A pen stroke is one mark, and bars of other widths are no symbol's
  // pieces. A value of two digits without a verified check needs the whole standard quiet
  // zone on the page beside both ends. On the trace's line and on the area's column profile.
  constexpr int kX = 3;  // pixels per narrow element
  const lineartest::ZintSymbol ten = MakeZintSymbol("-b 3 -d 0123456789");
  const lineartest::ZintSymbol two = MakeZintSymbol("-b 3 -d 12");
  ASSERT_TRUE(ten.ok && two.ok);
  const Runs tenRuns = lineartest::ToPixelRuns(lineartest::NarrowWide(ten.modules), kX, 0, 0);
  const Runs twoRuns = lineartest::ToPixelRuns(lineartest::NarrowWide(two.modules), kX, 0, 0);
  // What lies after the stop, `gap` narrow elements away.
  enum Beyond { kNothing, kMoreBars, kStroke, kWideBars, kPageEdge };
  struct Case {
    bool twoDigits;
    int gap;
    Beyond beyond;
    bool apart;
    const char* why;
  };
  const Case cases[] = {
      {false, 6, kMoreBars, false, "more bars six narrow elements away"},
      {false, 9, kMoreBars, false, "more bars nine narrow elements away"},
      {false, 11, kMoreBars, true, "more bars beyond the standard quiet zone"},
      {false, 6, kStroke, true, "a pen stroke six narrow elements away"},
      {false, 6, kWideBars, true, "bars of thrice the symbol's widest"},
      {false, 6, kPageEdge, true, "the page's edge"},
      {false, 30, kNothing, true, "nothing"},
      {true, 30, kNothing, true, "two digits, nothing"},
      {true, 11, kMoreBars, true, "two digits, more bars beyond the standard quiet zone"},
      {true, 8, kStroke, false, "two digits, a pen stroke within it"},
      {true, 8, kPageEdge, false, "two digits, the page's edge within it"},
  };
  const int x0 = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Runs& runs = c.twoDigits ? twoRuns : tenRuns;
    const int width = std::accumulate(runs.begin(), runs.end(), 0);
    const int beyond = x0 + width + c.gap * kX;
    Runs more;
    if (c.beyond == kMoreBars) more = runs;
    if (c.beyond == kStroke) more = {2 * kX};
    if (c.beyond == kWideBars) {
      for (int k = 0; k < 4; ++k) more.insert(more.end(), {6 * kX, 2 * kX});
    }
    const int pageWidth =
        c.beyond == kPageEdge ? beyond : beyond + std::accumulate(more.begin(), more.end(), 60);
    // What lies beyond covers the upper part of the symbol's rows.
    auto image = lineartest::DrawRunRows(pageWidth, 80, x0, 10, 70, runs);
    if (!more.empty()) {
      auto extra = lineartest::DrawRunRows(pageWidth, 80, beyond, 10, 46, more);
      for (int y = 10; y < 46; ++y) {
        for (int x = beyond; x < pageWidth; ++x) image->SetPixel(x, y, extra->IsBlackPixel(x, y));
      }
    }
    cBarcode b;
    CBresenhamFourVectors vectors;
    UprightDetection(runs, x0, 10, 70, b, vectors);
    // A trace across what lies beyond, and one below it (as a trace at a slightly wrong
    // angle runs out of the bars beyond an end), where the lines along the bars inside the
    // area tell.
    for (int row : {30, 62}) {
      EXPECT_EQ(CBarcodeReader::RunsStandApart(*image, *image, x0, row, runs.data(),
                                               static_cast<uint32_t>(runs.size()), vectors,
                                               b.position, false, 0, c.twoDigits),
                c.apart)
          << "trace on row " << row;
    }
    const CBarcodePosition& p = b.position;
    CHistogram profile(static_cast<uint32_t>(width));
    CBarcodeReader::ComputeRectifiedColumnProfile(*image, p, width, 60, profile.GetBins());
    EXPECT_EQ(CBarcodeReader::ProfileStandsApart(
                  *image, p, width, 60, 30, profile,
                  CBarcodeReader::Apartness::Of(runs.data(), static_cast<uint32_t>(runs.size()),
                                                c.twoDigits)),
              c.apart)
        << "profile";
  }
  // The module of narrow/wide runs, whatever their ratio (zint's own is 3); at 2.5 pixels a
  // module, with the edges on whole pixels (runs of 2 and 3 pixels where the module is one,
  // 7 and 8 where it is three; how much wider the bars come out depends on where the edges
  // fall), and with ink spread by a pixel (bars wider, spaces narrower).
  const Runs zintRatio = lineartest::ToPixelRuns(two.modules, 2, 0, 0);
  Runs rounded, spread = tenRuns;
  for (size_t i = 0, edge = 0, modules = 0; i < two.modules.size(); ++i) {
    modules += two.modules[i];
    const size_t next = static_cast<size_t>(std::lround(2.5 * static_cast<double>(modules)));
    rounded.push_back(static_cast<unsigned short>(next - edge));
    edge = next;
  }
  for (size_t i = 0; i < spread.size(); ++i) spread[i] = static_cast<unsigned short>(spread[i] + (i % 2 == 0 ? 1 : -1));
  struct ModuleCase {
    const Runs* runs;
    double width, growth;
    const char* why;
  };
  for (const ModuleCase& c : {ModuleCase{&tenRuns, kX, 0.0, "3 pixels, narrow to wide 2"},
                              ModuleCase{&zintRatio, 2.0, 0.0, "2 pixels, zint's 3"},
                              ModuleCase{&rounded, 2.5, -1.0, "2.5 pixels"},
                              ModuleCase{&spread, kX, 1.0, "ink spread"}}) {
    SCOPED_TRACE(c.why);
    const CBarcodeReader::Module m =
        CBarcodeReader::ModuleOf(c.runs->data(), static_cast<uint32_t>(c.runs->size()));
    EXPECT_NEAR(m.width, c.width, 0.03 * c.width);
    if (c.growth >= 0.0) {
      EXPECT_NEAR(m.growth, c.growth, 0.1);
    }
  }
}

// Industrial (and IATA) 2 of 5 widths of digits: five bars (narrow 1, wide 2 modules) and
// five narrow spaces each, between the start and stop given.
Widths BarsOnly(const std::string& digits, const Widths& start, const Widths& stop) {
  static const char* const kPatterns[] = {"11221", "21112", "12112", "22111", "11212",
                                          "21211", "12211", "11122", "21121", "12121"};
  Widths w = start;
  for (char d : digits) {
    for (char e : std::string(kPatterns[d - '0'])) w.insert(w.end(), {unsigned(e - '0'), 1u});
  }
  w.insert(w.end(), stop.begin(), stop.end());
  return w;
}

TEST(LinearMisreads, BarOnlyTwoOfFiveReadsNeedNarrowSpaces) {
  // An attempt that puts every space in one width class reads the bars of an Interleaved
  // 2 of 5 as Industrial or IATA 2 of 5 (the IATA value "31" from an Interleaved 2 of 5
  // beside a white band). Their spaces are all narrow, Inverted 2 of 5's bars.
  const lineartest::ZintSymbol interleaved = MakeZintSymbol("-b 3 -d 9876543210");
  const lineartest::ZintSymbol iata = MakeZintSymbol("-b 4 -d 9876543210");
  const lineartest::ZintSymbol industrial = MakeZintSymbol("-b 7 -d 9876543210");
  ASSERT_TRUE(interleaved.ok && iata.ok && industrial.ok);
  const auto pixels = [](const std::vector<unsigned>& modules) {
    return lineartest::ToPixelRuns(lineartest::NarrowWide(modules), 3, 0, 0);
  };
  Runs blotched = pixels(industrial.modules);
  blotched[7] = static_cast<unsigned short>(3 * blotched[7]);  // one space widened by a blot
  // Inverted 2 of 5: the spaces carry the digits (wide 3 modules), the bars are narrow.
  Widths inverted = {1, 2, 1, 2, 1, 1, 1};
  for (unsigned e : BarsOnly("7350", {}, {})) inverted.push_back(e);
  inverted.insert(inverted.end(), {2, 1, 1, 1, 2, 1});
  Runs invertedRuns;
  for (size_t i = 0; i < inverted.size(); ++i) {
    // BarsOnly made bar/space pairs: in Inverted 2 of 5 the first of each pair is a space.
    invertedRuns.push_back(static_cast<unsigned short>(3 * (inverted[i] == 2 ? 3 : 1)));
  }
  struct Case {
    int32_t type;
    Runs runs;
    bool fits;
    const char* why;
  };
  const Case cases[] = {
      {Iata2Of5, pixels(interleaved.modules), false, "Interleaved bars as IATA"},
      {Industrial2Of5, pixels(interleaved.modules), false, "Interleaved bars as Industrial"},
      {Interleaved2Of5, pixels(interleaved.modules), true, "Interleaved as itself"},
      {Iata2Of5, pixels(iata.modules), true, "zint's IATA"},
      {Industrial2Of5, pixels(industrial.modules), true, "zint's Industrial"},
      {Industrial2Of5, blotched, true, "a blot on one space"},
      {Inverted2Of5, invertedRuns, true, "Inverted: narrow bars"},
      {Inverted2Of5, pixels(interleaved.modules), false, "Interleaved runs as Inverted"},
      // The averaged runs (quarter pixels) that read as the IATA value "31".
      {Iata2Of5,
       Parse("16 16 16 48 48 16 48 48 16 16 16 16 16 48 48 16 16 16 16 48 16 48 48 16 48 16 16"),
       false, "recorded beside the band"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CBarcodeReader::RunsFitSymbology(c.type, c.runs.data(),
                                               static_cast<uint32_t>(c.runs.size())),
              c.fits);
  }
}

TEST(LinearMisreads, TwoOfFiveTextsHoldDataBesideTheirCheck) {
  // A 2 of 5 family text ends in its check digit: one digit alone, which verifies when it
  // is 0, is no value (IATA "0", check verified, from four digits of an Interleaved 2 of 5
  // at 1.5 pixels per module). Two digits are.
  const CBarcodeDecoders decoders;
  struct Case {
    Widths widths;
    const char* text;
    bool raw;  // also through the error-tolerant route (IATA has none)
    const char* why;
  };
  const Widths iataStart = {1, 1, 1, 1}, iataStop = {2, 1, 1};
  const Widths industrialStart = {2, 1, 2, 1, 1, 1}, industrialStop = {2, 1, 1, 1, 2};
  const Case cases[] = {
      {BarsOnly("0", iataStart, iataStop), "", false, "IATA 0"},
      {BarsOnly("00", iataStart, iataStop), "00", false, "IATA 00"},
      {BarsOnly("0", industrialStart, industrialStop), "", true, "Industrial 0"},
      {BarsOnly("18", industrialStart, industrialStop), "18", true, "Industrial 18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome o = Dispatch(decoders, c.widths);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(o.status, *c.text != '\0' ? 0 : 5008);
    if (!c.raw) continue;
    Runs pixels;
    for (unsigned w : c.widths) pixels.push_back(static_cast<unsigned short>(3 * w));
    const Outcome raw = ErrorTolerant(pixels);
    EXPECT_EQ(raw.text, c.text);
    EXPECT_EQ(raw.status, *c.text != '\0' ? 0 : 5008);
  }
}

TEST(LinearMisreads, Code39RawRouteHoldsItsStartAndStop) {
  // The raw route's test bounds only the summed cost of the start and the stop: a Code 39
  // covered inside a character once read as its prefix, the character's elements taken for
  // a stop with two of the wrong class, or with its outer bar cut short by the cover. A mark
  // that moves one edge of the stop (a boundary between two elements) leaves a stop.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 8 -d CAZ");
  ASSERT_TRUE(z.ok);
  const Runs clean = lineartest::ToPixelRuns(lineartest::NarrowWide(z.modules), 4, 0, 0);
  const size_t n = clean.size();
  Runs wrongClasses = clean;  // n w n n w n w n n -> w w n n n n w n n
  wrongClasses[n - 9] = 8;
  wrongClasses[n - 5] = 4;
  Runs outerBarCut = clean;
  outerBarCut[n - 1] = 1;
  Runs edgeMoved = clean;  // a mark widened the stop's third bar into the space before it
  edgeMoved[n - 6] = static_cast<unsigned short>(edgeMoved[n - 6] - 3);
  edgeMoved[n - 5] = static_cast<unsigned short>(edgeMoved[n - 5] + 3);
  struct Case {
    Runs runs;
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {clean, "CAZ", "the symbol"},
      {wrongClasses, "", "two elements of the wrong class"},
      {outerBarCut, "", "the outer bar cut short"},
      {edgeMoved, "CAZ", "one edge moved by a mark"},
      // The averaged runs (quarter pixels) of zint's "G09" covered from its "0" on, once "G".
      {Parse("12 24 12 12 24 12 24 12 12 12 12 12 12 12 12 24 24 12 24 12 12 12 12 24 24 "
             "12 24 12 4"),
       "", "recorded on a covered symbol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The test accepts each: only the elements tell.
    EXPECT_EQ(BAR_TestCode39_Error(c.runs.data(), static_cast<unsigned>(c.runs.size())), 0);
    const Outcome o = ErrorTolerant(c.runs);
    if (*c.text != '\0') {
      EXPECT_EQ(o.text, c.text);
      EXPECT_EQ(o.type, Code39);
    } else {
      EXPECT_NE(o.type, Code39) << o.text;
    }
  }
}

}  // namespace

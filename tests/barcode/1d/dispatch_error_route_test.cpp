// The decoder dispatch (directions, UPC-A sharing the EAN-13 tests, the statuses kept for
// Code 128 and Matrix 2 of 5, the Code 128 rebuild) and the error-tolerant route over raw
// pixel runs (the start/stop tests as one table, the Code 128 check rule, reversed reads,
// DecodeWithErrorCheck and its bad arguments).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barcode/1d/BarcodeRecords.h"
#include "barcode/1d/TnBarcode1DReader.h"
#include "barcode/1d/decoders/CCode128Decoder.h"
#include "decoder_dispatch_support.h"
#include "support/tn_test_support.h"

namespace {

using namespace tnbc;
using lineartest::Dispatch;
using lineartest::ErrorTolerant;
using lineartest::MakeZintSymbol;
using lineartest::Outcome;
using Widths = std::vector<unsigned>;
using Runs = std::vector<unsigned short>;

Widths Reversed(Widths w) { return Widths(w.rbegin(), w.rend()); }
Runs Reversed(const Runs& r) { return Runs(r.rbegin(), r.rend()); }

// Bits 1 and 4 allow the runs as given, and bits 2 and 8 allow the reversed copy. Each row pairs a
// run order with a mask, so a read succeeds only when an allowed direction turns the runs the
// right way round.
TEST(LinearDispatch, DirectionsDecideWhichCopiesAreTried) {
  const lineartest::ZintSymbol z = MakeZintSymbol("-b CODE39 --vers=1 -d AB12");
  ASSERT_TRUE(z.ok);
  const Widths forward = lineartest::NarrowWide(z.modules);
  const CBarcodeDecoders decoders;
  struct Case {
    bool backwards;
    uint8_t directions;
    int status;
    int reversed;
    const char* why;
  };
  // The -1 in the refused rows is a filler, because the loop compares `reversed` only when the
  // expected status is 0.
  const Case cases[] = {
      {false, 1, 0, 0, "forward read, forward direction"},
      {false, 4, 0, 0, "vertical forward bit"},
      {false, 2, 5008, -1, "reversed-only: the forward runs are never tried forwards"},
      {true, 2, 0, 1, "reversed-only on backwards runs"},
      {true, 8, 0, 1, "vertical reversed bit"},
      {true, 1, 5008, -1, "forward-only on backwards runs"},
      {true, 3, 0, 1, "both: the reversed copy decodes"},
      {false, 0, 5008, -1, "no direction at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome o = Dispatch(decoders, c.backwards ? Reversed(forward) : forward, c.directions);
    EXPECT_EQ(o.status, c.status);
    if (c.status == 0) {
      // zint's text ends in the check character and the '*' stop, so the character before the last
      // is the check character that the reader keeps after the data.
      EXPECT_EQ(o.text, "AB12" + z.text.substr(z.text.size() - 2, 1));
      EXPECT_EQ(o.type, Code39);
      EXPECT_EQ(o.reversed, c.reversed);
      EXPECT_EQ(o.checked, 1);
    }
  }
}

// Checks the final status, type and checked mark through the whole dispatch, then repeats the two
// 2 of 5 cases on single table entries to show where the status is changed.
TEST(LinearDispatch, StatusesAndTheSharedEan13Object) {
  const CBarcodeDecoders decoders;
  struct Case {
    const char* args;
    bool narrowWide;
    int status;
    int32_t type;
    int checked;
    const char* text;
    const char* why;
  };
  // narrowWide picks the digits a decoder expects: width classes for the 2 of 5 codes, plain
  // module counts for EAN. In the last row zint appends the check digit 2, giving 0123456789012,
  // and UPC-A reports it without the leading 0.
  const Case cases[] = {
      {"-b C25STANDARD -d 1234", true, 5014, Matrix2Of5, 0, "1234",
       "Matrix 2 of 5 keeps 5014 without a verified check"},
      {"-b C25INTER -d 1234", true, 0, Interleaved2Of5, 0, "1234",
       "Interleaved 2 of 5 gives 0 with checked 0"},
      {"-b 13 -d 012345678901", false, 0, Upca, 1, "123456789012",
       "EAN-13 runs with a leading 0 go on to UPC-A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const lineartest::ZintSymbol z = MakeZintSymbol(c.args);
    ASSERT_TRUE(z.ok);
    const Outcome o = Dispatch(decoders, c.narrowWide ? lineartest::NarrowWide(z.modules) : z.modules);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.type, c.type);
    EXPECT_EQ(o.checked, c.checked);
    EXPECT_EQ(o.text, c.text);
  }
  // Both slots must hold the same object, not merely equal ones, so this compares pointers.
  EXPECT_EQ(decoders.GetDecoder(CBarcodeDecoders::kUpca),
            decoders.GetDecoder(CBarcodeDecoders::kEan13));

  // The per-entry step: 5014 becomes 0 except for Code 128 and Matrix 2 of 5.
  const lineartest::ZintSymbol inter = MakeZintSymbol("-b C25INTER -d 1234");
  // status starts at -1, a value that no decoder result in this test has, so an untouched status
  // can be recognized.
  cBarcode b;
  lineartest::ToNormalizedRuns(lineartest::NarrowWide(inter.modules), b.runs);
  int status = -1;
  EXPECT_FALSE(decoders.DecodeBarcode(status, b, *decoders.GetDecoder(0), 0, b.runs));
  EXPECT_EQ(status, -1);  // run count refused: status untouched
  EXPECT_TRUE(decoders.DecodeBarcode(status, b, *decoders.GetDecoder(13), 13, b.runs));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(b.type, Interleaved2Of5);
  EXPECT_EQ(b.checked, 0);
  const lineartest::ZintSymbol matrix = MakeZintSymbol("-b C25STANDARD -d 1234");
  lineartest::ToNormalizedRuns(lineartest::NarrowWide(matrix.modules), b.runs);
  EXPECT_TRUE(decoders.DecodeBarcode(status, b, *decoders.GetDecoder(15), 15, b.runs));
  EXPECT_EQ(status, 5014);
  // Either a refusal or a nonzero status is accepted here; only a clean read of Matrix runs by
  // entry 11 would fail. The && makes sure status is read after the call has had its chance to set
  // it.
  EXPECT_FALSE(decoders.DecodeBarcode(status, b, *decoders.GetDecoder(11), 11, b.runs) &&
               status == 0);
}

// A Code 128 read that lost two runs: the runs from `first` to `first + 2` merged into one.
Widths MergeThree(Widths w, size_t first) {
  w[first] += w[first + 1] + w[first + 2];
  w.erase(w.begin() + static_cast<long>(first) + 1, w.begin() + static_cast<long>(first) + 3);
  return w;
}

// A Code 128 symbol has six runs for the start, for each data character and for the check, and
// seven for the stop. Eight data characters give 10 x 6 + 7 = 67 runs and seven give 61, so losing
// two leaves a count of the form 6k + 5.
TEST(LinearDispatch, Code128ReconstructionShapes) {
  const CBarcodeDecoders decoders;
  struct Case {
    const char* data;
    size_t originalRuns;
    int shape;  // 0 broken start, 1 broken stop, 2 broken last two characters
    int status;
    const char* why;
  };
  const Case cases[] = {
      {"ABCDEFGH", 67, 0, 0, "start lost two runs: 65 runs are rebuilt"},
      {"ABCDEFG", 61, 0, 5008, "start lost two runs: 59 runs are not"},
      {"ABCDEFGH", 67, 1, 0, "stop lost its last two runs (2, 3, 3, 1, 1 left)"},
      {"WORLDXYZ", 67, 2, 0, "the last data character and the check merged by two runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + ": " + c.why);
    const lineartest::ZintSymbol z = MakeZintSymbol(std::string("-b 20 -d ") + c.data);
    ASSERT_EQ(z.modules.size(), c.originalRuns);
    Widths w;
    if (c.shape == 0) {
      // Dropping a bar and a space together leaves a bar as the first run, as a decoder expects.
      w.assign(z.modules.begin() + 2, z.modules.end());
    } else if (c.shape == 1) {
      w.assign(z.modules.begin(), z.modules.end() - 2);
    } else {
      // The stop takes the last 7 runs and the check the 6 before it, so size - 14 is the final
      // run of the last data character. With 67 runs that is index 53, and the merge swallows runs
      // 54 and 55, the first two of the check.
      w = MergeThree(z.modules, z.modules.size() - 7 - 7);  // last run of the data character
    }
    ASSERT_EQ(w.size(), c.originalRuns - 2);
    const Outcome o = Dispatch(decoders, w);
    EXPECT_EQ(o.status, c.status);
    // A refused read must leave the text empty, not hold part of the data.
    EXPECT_EQ(o.text, c.status == 0 ? c.data : "");
    if (c.status == 0) {
      EXPECT_EQ(o.type, Code128);
      EXPECT_EQ(o.checked, 1);
    }
    // Trace slices are decoded without the rebuild.
    EXPECT_EQ(Dispatch(decoders, w, 1, false).status, 5008);
  }
  // Shapes that are no Code 128 symbol with two lost runs.
  CNormalizedRuns runs, rebuilt;
  runs.Resize(64);  // 6k + 5 needed
  std::fill(runs.digits, runs.digits + 64, '0');
  EXPECT_FALSE(CBarcodeDecoders::TryReconstructCode128(runs, rebuilt));
  // 53 is 6 x 8 + 5, so it has the right form and only the lower bound refuses it, while 64 above
  // is 6 x 10 + 4 and fails on the form.
  runs.Resize(53);  // fewer than 59
  EXPECT_FALSE(CBarcodeDecoders::TryReconstructCode128(runs, rebuilt));
}

// ---------------------------------------------------------------------------------------
// Error-tolerant route

// Start and stop at `scale` pixels per module around `middle` runs of 3 pixels.
Runs Framed(const Widths& start, size_t middle, const Widths& stop, unsigned scale = 10) {
  Runs r;
  for (unsigned w : start) r.push_back(static_cast<unsigned short>(w * scale));
  r.insert(r.end(), middle, 3);
  for (unsigned w : stop) r.push_back(static_cast<unsigned short>(w * scale));
  return r;
}

// Widths are in modules, with a bar first. The 2 of 5 and Code 39 rows use 1 for narrow and 2 for
// wide.
const Widths kIndustrialStart = {2, 1, 2, 1, 1}, kIndustrialStop = {2, 1, 1, 1, 2};
const Widths kCode39Star = {1, 2, 1, 1, 2, 1, 2, 1, 1};
// Starts A and B differ only in the fourth and sixth runs, where two modules change places. Both
// are 11 modules wide, and the stop is 13.
const Widths kCode128StartA = {2, 1, 1, 4, 1, 2}, kCode128StartB = {2, 1, 1, 2, 1, 4};
const Widths kCode128Stop = {2, 3, 3, 1, 1, 1, 2};

// Industrial 2 of 5 (scale 40, 280 px) whose stop moves `moved` pixels from its first to its
// last element: summed cost 2 x moved / 280 (0.55 exactly at 77).
Runs IndustrialWithStopCost(unsigned moved) {
  Runs r = Framed(kIndustrialStart, 11, kIndustrialStop, 40);
  // Moving pixels inside the stop keeps its total at 280, so only the shape changes. The first
  // element has 2 x 40 = 80 pixels, so `moved` must not exceed 80 or the unsigned short would
  // wrap.
  r[r.size() - 5] = static_cast<unsigned short>(r[r.size() - 5] - moved);
  r[r.size() - 1] = static_cast<unsigned short>(r[r.size() - 1] + moved);
  return r;
}

// Code 128 with an exact start and a stop (scale 40, 520 px) of cost 234 / 520 = 0.45.
Runs Code128WithStopCost045(const Widths& start) {
  Runs r = Framed(start, 6, kCode128Stop, 40);
  // These are the second and third runs of the stop, 3 x 40 = 120 pixels each. Moving 117 leaves 3
  // and 237, so neither run reaches 0 and the total stays 520.
  r[r.size() - 6] = static_cast<unsigned short>(r[r.size() - 6] - 117);
  r[r.size() - 5] = static_cast<unsigned short>(r[r.size() - 5] + 117);
  return r;
}

// Builds one data character between two outer characters, at 5 pixels per module with a one-module
// gap on each side: 7 + 1 + 7 + 1 + 7 = 23 runs. The outer widths come from the caller, so a data
// character can be put where a start belongs.
Runs Codabar(const Widths& first, const Widths& last) {
  Runs r;
  for (unsigned w : first) r.push_back(static_cast<unsigned short>(w * 5));
  r.push_back(5);
  for (unsigned w : {1u, 1u, 1u, 1u, 2u, 2u, 1u}) r.push_back(static_cast<unsigned short>(w * 5));
  r.push_back(5);
  for (unsigned w : last) r.push_back(static_cast<unsigned short>(w * 5));
  return r;
}

// Each row calls one start/stop test directly, without decoding any data. Accepted and refused
// rows often stand side by side around a run count or cost bound, so a changed bound shows up as a
// single failing row.
TEST(LinearErrorRoute, StartAndStopTests) {
  struct Case {
    RawTestFunction test;
    Runs runs;
    int expected;
    const char* why;
  };
  const Widths codabarA = {1, 1, 2, 2, 1, 2, 1}, codabarB = {1, 2, 1, 2, 1, 1, 2};
  Runs tie = Codabar(codabarA, codabarB);
  // The seven runs total 18 pixels over 9 modules, so 2 pixels per module. Against '0'
  // (1,1,1,1,1,2,2) and against '1' (1,1,1,1,2,2,1) the fifth and seventh runs are each off by one
  // pixel, which makes both costs equal.
  const unsigned short tieRuns[7] = {2, 2, 2, 2, 3, 4, 3};  // as far from '0' as from '1'
  std::copy(tieRuns, tieRuns + 7, tie.begin());
  const Case cases[] = {
      {BAR_TestIndustrial2of5_Error, Framed(kIndustrialStart, 1001, kIndustrialStop), 0,
       "1011 runs"},
      {BAR_TestIndustrial2of5_Error, Framed(kIndustrialStart, 1002, kIndustrialStop), 5013,
       "1012 runs"},
      {BAR_TestIndustrial2of5_Error, Framed(kIndustrialStart, 11, kIndustrialStop), 0, "21 runs"},
      {BAR_TestIndustrial2of5_Error, Framed(kIndustrialStart, 12, kIndustrialStop), 5013,
       "22 runs: count mod 10 must be 1"},
      {BAR_TestIndustrial2of5_Error, IndustrialWithStopCost(76), 0, "cost 152/280 below 0.55"},
      {BAR_TestIndustrial2of5_Error, IndustrialWithStopCost(77), 5013,
       "cost exactly 0.55: refused"},
      {BAR_TestIndustrial2of5_Error, Runs(21, 0), 5013, "runs of 0: a cost that is no number"},
      {BAR_TestCode39_Error, Framed(kCode39Star, 11, kCode39Star), 0, "29 runs, cost 0"},
      {BAR_TestCode39_Error, Framed(kCode39Star, 12, kCode39Star), 5013, "30 runs"},
      {BAR_TestCode128A_Error, Code128WithStopCost045(kCode128StartA), 0,
       "cost 0.45 below start A's bound 0.55"},
      {BAR_TestCode128B_Error, Code128WithStopCost045(kCode128StartB), 5013,
       "cost 0.45 above start B's bound 0.4"},
      {BAR_TestCode128C_Error, Framed({2, 1, 1, 2, 3, 2}, 6, kCode128Stop), 0, "start C"},
      {BAR_TestCode128C_Error, Framed({2, 1, 1, 2, 3, 2}, 5, kCode128Stop), 5013, "18 runs"},
      {BAR_TestCode93_Error, Framed({1, 1, 1, 1, 4, 1}, 18, {1, 1, 1, 1, 4, 1, 1}), 0, "31 runs"},
      {BAR_TestMatrix2Of5_Error, Framed({2, 1, 1, 1, 1}, 7, {2, 1, 1, 1, 1}), 0, "17 runs"},
      {BAR_TestBCDMatrix_Error, Framed({1, 1, 2, 2, 1}, 5, {1, 1, 2, 2, 1}), 0, "15 runs"},
      {BAR_TestInter2Of5_Error, Framed({1, 1, 1}, 11, {2, 1, 1}), 0, "17 runs"},
      {BAR_TestInverted2Of5_Error, Framed({1, 2, 1, 2, 1, 1, 1}, 10, {2, 1, 1, 1, 2, 1}), 0,
       "23 runs"},
      {BAR_TestEAN13_Error, Framed({1, 1, 1}, 53, {1, 1, 1}), 0, "59 runs with equal guards"},
      {BAR_TestEAN13_Error, Framed({1, 1, 1}, 52, {1, 1, 1}), 5013, "58 runs"},
      {BAR_TestEAN13_Error, Framed({1, 1, 1}, 54, {1, 1, 1}), 5013, "60 runs"},
      {BAR_TestEAN8_Error, Framed({1, 1, 1}, 37, {1, 1, 1}), 0, "43 runs"},
      {BAR_TestUPCE_Error, Framed({1, 1, 1}, 27, {1, 1, 1}), 0, "33 runs"},
      {BAR_TestCodabar_Error, Codabar(codabarA, codabarB), 0, "start A, stop B"},
      {BAR_TestCodabar_Error, Codabar({1, 1, 1, 1, 2, 2, 1}, codabarB), 5013,
       "the first seven runs fit the data character 1"},
      {BAR_TestCodabar_Error, tie, 5013, "the first seven runs fit two rows equally"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.test(c.runs.data(), static_cast<unsigned>(c.runs.size())), c.expected);
    // The null array goes with the row's own count, so for the accepted rows the refusal can only
    // come from the pointer.
    EXPECT_EQ(c.test(nullptr, static_cast<unsigned>(c.runs.size())), 5013);
  }
  // The tie really is one: two rows share the lowest cost.
  unsigned index = 0;
  double cost = 0.0;
  EXPECT_FALSE(CCodabarDecoder().ConvertToBestPattern(tie.data(), 7, index, cost));
}

// Three symbols are taken through the raw route: one with a wrong check, one read in both
// directions and one that can be repaired. The wrong check is also dispatched as normalized runs,
// to show the different status.
TEST(LinearErrorRoute, Code128CheckRuleAndReversedReads) {
  // A symbol whose check symbol does not verify: 5013 on raw runs with the text kept,
  // 5014 on the normalized route.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 20 -d AB12CD34");
  ASSERT_TRUE(z.ok);
  std::vector<unsigned> values = lineartest::Code128Values(z.modules);
  // The shift by 5 modulo 103 stays within the check symbol's range of 0 to 102 and can never land
  // on the old value, so the check is wrong whatever zint computed.
  values.back() = (values.back() + 5) % 103;  // +1 would be the check of a start C
  const unsigned start = values.front();
  // The list holds the start value first and the check last. Code128Widths takes the start as its
  // own argument, so it must be removed here or it would be printed twice.
  values.erase(values.begin());
  const Widths badCheck = lineartest::Code128Widths(start, values);
  const Runs pixels = lineartest::ToPixelRuns(badCheck, 3, 0, 1);
  CResult raw;
  unsigned short flags = 0;
  // Calling the type B decoder directly shows its own status and text, which the search through
  // the table below does not pass on.
  EXPECT_EQ(BAR_DecodeCode128_TypeB_Error(pixels.data(), static_cast<unsigned>(pixels.size()),
                                          raw, &flags),
            5013);
  EXPECT_STREQ(raw.GetText(), "AB12CD34");
  const CBarcodeDecoders decoders;
  const Outcome normalized = Dispatch(decoders, badCheck);
  EXPECT_EQ(normalized.status, 5014);
  EXPECT_EQ(normalized.text, "AB12CD34");
  // In the table search the 5013 does not count as a read, and no other entry accepts these runs,
  // so the outcome is 5008.
  const Outcome viaTable = ErrorTolerant(pixels);
  EXPECT_EQ(viaTable.status, 5008) << viaTable.text << " type " << viaTable.type;

  // GS1-128 read backwards: reversed 1, and the leading FNC1's flag without 0x4000.
  const lineartest::ZintSymbol gs1 = MakeZintSymbol("-b 16 -d '[01]12345678901231'");
  const Runs gs1Pixels = lineartest::ToPixelRuns(gs1.modules, 3, 1, 5);
  // The runs are turned round and only the reversed direction is allowed, so the route has to turn
  // them back itself to get the text.
  const Outcome back = ErrorTolerant(Reversed(gs1Pixels), 2);
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.text, "0112345678901231");
  EXPECT_EQ(back.reversed, 1);
  EXPECT_EQ(back.checked, 1);
  EXPECT_EQ(back.flags, 1u);
  EXPECT_EQ(ErrorTolerant(Reversed(gs1Pixels), 1).status, 5008);  // never tried backwards
  // With both directions allowed, runs that already read forwards are reported as not reversed.
  const Outcome both = ErrorTolerant(gs1Pixels, 3);
  EXPECT_EQ(both.reversed, 0);
  EXPECT_EQ(both.flags, 1u);

  // A repairable symbol (one value exchanged for its table partner) is repaired on the
  // forward runs and not on the reversed ones (0x4000).
  const lineartest::ZintSymbol ab = MakeZintSymbol("-b 20 -d AB12");
  std::vector<unsigned> v = lineartest::Code128Values(ab.modules);
  // The start value is still at index 0, so index 4 is the fourth data character; this must come
  // before the erase. In set B a value is the character code minus 32: '2' is 18 and 'F' is 38.
  // The check stays that of AB12, so it disagrees with the changed value until the repair.
  v[4] = 38;  // '2' printed as 'F'
  v.erase(v.begin());
  // 104 is the start value of set B.
  const Runs repairable = lineartest::ToPixelRuns(lineartest::Code128Widths(104, v), 3, 0, 1);
  const Outcome fixed = ErrorTolerant(repairable, 1);
  EXPECT_EQ(fixed.status, 0);
  EXPECT_EQ(fixed.text, "AB12");
  EXPECT_EQ(ErrorTolerant(Reversed(repairable), 2).status, 5008);
}

TEST(LinearErrorRoute, BadArgumentsAreRefusedWithoutReading) {
  // Run arrays exactly as long as their count: any read beyond them is caught by ASan.
  const RawDecodeFunction decoders[] = {
      BAR_DecodeIndustrial2of5_Error, BAR_DecodeInverted2Of5_Error, BAR_DecodeInter2Of5_Error,
      BAR_DecodeMatrix2Of5_Error,     BAR_DecodeCode39_Error,       BAR_DecodeCodabar_Error,
      BAR_DecodeBCDMatrix_Error,      BAR_DecodeCode128_TypeA_Error, BAR_DecodeCode128_TypeB_Error,
      BAR_DecodeCode128_TypeC_Error,  BAR_DecodeCode93_Error,       BAR_DecodeEAN13_Error,
      BAR_DecodeUPCA_Error,           BAR_DecodeEAN8_Error,         BAR_DecodeUPCE_Error};
  // Every count here is too short for all fifteen decoders, so each must refuse before it looks at
  // a start or stop pattern beyond the end.
  for (unsigned count : {0u, 1u, 5u, 12u, 13u, 18u}) {
    const Runs runs(count, 7);
    for (RawDecodeFunction decode : decoders) {
      CResult result;
      unsigned short flags = 0;
      EXPECT_EQ(decode(count == 0 ? nullptr : runs.data(), count, result, &flags), 5013)
          << count;
      // 59 and 19 are run counts that EAN-13 and Code 128 accept, so here the null pointer has to
      // be caught by itself, not by a length test.
      EXPECT_EQ(decode(nullptr, 59, result, &flags), 5013);
      EXPECT_EQ(decode(nullptr, 19, result, &flags), 5013);
    }
  }
  for (const ErrorTolerantEntry& e : c_xErrorTolerantEntries) {
    EXPECT_EQ(e.test(nullptr, 59), 5013);
  }

  // The export: null detection or trace 15; no runs 5008; a short trace 5008.
  cBarcode barcode;
  // Both directions are allowed, so the 5008 results below come from the trace and not from a
  // direction mask that permits nothing.
  barcode.directions = 3;
  cTrace trace;
  EXPECT_EQ(DecodeWithErrorCheck(nullptr, nullptr, &trace), 15);
  EXPECT_EQ(DecodeWithErrorCheck(&barcode, nullptr, nullptr), 15);
  EXPECT_EQ(DecodeWithErrorCheck(&barcode, nullptr, &trace), 5008);  // no run array
  trace.m_uiRunCount = 500;  // a count without runs
  EXPECT_EQ(DecodeWithErrorCheck(&barcode, nullptr, &trace), 5008);
  lineartest::FillTrace(trace, Runs(12, 4));
  EXPECT_EQ(DecodeWithErrorCheck(&barcode, nullptr, &trace), 5008);
  // And a real one through the export.
  const lineartest::ZintSymbol z = MakeZintSymbol("-b 13 -d 590123412345");
  // The same detection and trace objects are used again after the refusals, so this also shows
  // that a failed call does not block a later good one. zint appends the final 7, the check digit
  // of the twelve digits given.
  lineartest::FillTrace(trace, lineartest::ToPixelRuns(z.modules, 3, 1, 2));
  EXPECT_EQ(DecodeWithErrorCheck(&barcode, nullptr, &trace), 0);
  EXPECT_STREQ(barcode.result.GetText(), "5901234123457");
  EXPECT_EQ(barcode.type, Ean13);
}

}  // namespace

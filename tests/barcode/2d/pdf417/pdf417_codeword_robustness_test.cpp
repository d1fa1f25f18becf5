// Robustness of the PDF417 codeword layer under the sanitizers: random codeword streams
// with mode codewords mixed in decode or fail with 17; random run lists split, divide,
// decode and merge without reading outside their slots.
#include <gtest/gtest.h>

#include <vector>

#include "barcode/2d/pdf417/CPDF417Decoder.h"
#include "barcode/2d/pdf417/CPdf417Row.h"
#include "support/tn_test_support.h"

namespace {

// Drives the PDF417 codeword decoder and the row class with random input from fixed seeds,
// checking limits rather than decoded content. The first test decodes whole codeword streams. The
// second takes one run list through splitting and dividing, decodes both rows, and merges them
// into a third.
TEST(Pdf417CodewordRobustness, RandomCodewordStreams) {
  tntest::Rng rng(929);
  const uint32_t modes[] = {900, 901, 902, 913, 924, 925, 926, 927, 928, 903, 921};
  // Shared by all streams, so a failed decode must reset the length that an earlier success may
  // have left.
  tnbc::CRawBytes bytes(tnbc::CPDF417Decoder::c_uiMaxValueBytes);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint32_t> codewords(rng.below(300));
    for (auto& c : codewords) {
      // About one codeword in ten is a mode codeword. Every third stream draws the others from 0
      // to 255, the rest from 0 to 899.
      c = rng.below(10) == 0 ? modes[rng.below(11)] : rng.below(i % 3 == 0 ? 256 : 900);
    }
    const int status = tnbc::CPDF417Decoder::DecodeCodewords(codewords.data(),
                                                             static_cast<uint32_t>(codewords.size()), bytes);
    ASSERT_TRUE(status == 0 || status == 17) << i;
    if (status == 17) {
      ASSERT_EQ(bytes.m_uiLength, 0u);
    }
  }
}

TEST(Pdf417CodewordRobustness, RandomRunLists) {
  tntest::Rng rng(417417);
  for (int i = 0; i < 1500; ++i) {
    const uint32_t columns = 1 + rng.below(30);
    const uint32_t width = rng.below(120);
    std::vector<uint16_t> runs(rng.below(400));
    // About one run in eight may reach 65535, the largest uint16_t; the others are 0 to 19, so
    // zero-length runs occur.
    for (auto& r : runs) r = static_cast<uint16_t>(rng.below(8) == 0 ? rng.below(65536) : rng.below(20));
    tnbc::CPdf417Row line(columns, width, i % 2 == 0);
    const uint32_t slots = line.SplitTraceIntoCodewords(runs.data(), static_cast<uint32_t>(runs.size()));
    ASSERT_LE(slots, 35u);
    // The argument is 0, 3 or 6, the three PDF417 clusters.
    const int cluster = line.DecodeUsingBestCluster(3 * static_cast<int>(rng.below(3)));
    ASSERT_TRUE(cluster == -1 || cluster == 0 || cluster == 3 || cluster == 6);
    tnbc::CPdf417Row divided(columns, width, false);
    ASSERT_LE(divided.DivideIntoColumns(runs.data(), 0, static_cast<uint32_t>(runs.size()), 0, columns + 4, width),
              35u);
    const int c = 3 * static_cast<int>(rng.below(3));
    divided.GuessRow(c);
    divided.IsValidRow(c, rng.below(90));
    tnbc::CPdf417Row row(columns, width, false);
    row.AddRowCodewords(line);
    row.AddRowCodewords(divided);
    uint32_t eight[8];
    // Every fifth round uses widths up to 99999; otherwise they stay below 12.
    for (auto& r : eight) r = rng.below(i % 5 == 0 ? 100000 : 12);
    uint32_t value = 0;
    tnbc::CPdf417Row::GuessCodeword(eight, c, value);
    ASSERT_LE(value, 928u);
  }
}

}  // namespace

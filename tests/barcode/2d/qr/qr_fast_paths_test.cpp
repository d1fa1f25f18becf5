// The QR decoder's own table-driven block correction and its direct module sampling against
// the general routines they stand in for (CPgzDecoder::CorrectErrors over the QR field; the
// per-module reads of CQrCodeSampler): the same results and the same codewords.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "barcode/2d/qr/CQrCodeSampler.h"
#include "barcode/2d/qr/CQrCodeScanner.h"
#include "barcode/2d/qr/CQrDecoder.h"
#include "barcode/2d/qr/CQrPlacementMatrix.h"
#include "barcode/common/CBarcodePosition.h"
#include "barcode/common/CGaloisFieldQR.h"
#include "barcode/common/CImage.h"
#include "barcode/common/CPgzDecoder.h"
#include "tests/barcode/common/rs_generator.h"

namespace {

using tnbc::CQrDecoder;
const tnbc::CGaloisField& Field() { return tnbc::CPgzDecoderQR::m_objGaloisFieldQR; }

// A code word: the data followed by the remainder of data(x) x^ecc divided by the generator
// (x - α^0) … (x - α^(ecc - 1)), computed with the general field.
std::vector<uint32_t> Encode(const std::vector<uint32_t>& data, unsigned ecc) {
  const tnbc::CGaloisField& f = Field();
  const std::vector<uint32_t> g = tntest::RsGenerator(f, 0, ecc);  // highest power first
  std::vector<uint32_t> remainder(ecc, 0);
  for (uint32_t d : data) {
    const uint32_t factor = f.Add(d, remainder[0]);
    for (unsigned k = 0; k + 1 < ecc; ++k) remainder[k] = f.Add(remainder[k + 1], f.Multiply(factor, g[k + 1]));
    remainder[ecc - 1] = f.Multiply(factor, g[ecc]);
  }
  std::vector<uint32_t> word = data;
  word.insert(word.end(), remainder.begin(), remainder.end());
  return word;
}

TEST(QrFastPaths, BlockCorrectionMatchesTheGeneralDecoder) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<uint32_t> byte(0, 255), nonzero(1, 255);
  struct Case {
    unsigned n, ecc;
  };
  // Block shapes of the QR tables, a two-check code (single errors not corrected) and
  // blocks the table route hands to the general one (256 codewords and more).
  const Case cases[] = {{26, 7}, {26, 10}, {44, 28}, {100, 26}, {153, 30}, {151, 30}, {10, 2}, {5, 5}, {300, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " ecc " + std::to_string(c.ecc));
    for (int round = 0; round < 40; ++round) {
      std::vector<uint32_t> data(c.n - c.ecc);
      for (uint32_t& d : data) d = byte(rng);
      std::vector<uint32_t> word = Encode(data, c.ecc);
      // From no error to a few past what the block can correct, and now and then noise.
      const unsigned errors = round % (c.ecc / 2 + 4);
      std::uniform_int_distribution<unsigned> place(0, c.n - 1);
      for (unsigned e = 0; e < errors; ++e) word[place(rng)] ^= nonzero(rng);
      if (round % 13 == 12)
        for (uint32_t& w : word) w = byte(rng);
      for (int settings = 0; settings < 2; ++settings) {
        const uint32_t first = settings == 0 ? 0 : 1;
        const bool inverse = settings == 0;
        std::vector<uint32_t> general = word, tables = word;
        const int expected =
            tnbc::CPgzDecoder::CorrectErrors(Field(), general.data(), c.n, c.ecc, first, inverse, false);
        const int got = CQrDecoder::CorrectBlockErrors(tables.data(), c.n, c.ecc, first, inverse);
        ASSERT_EQ(expected, got) << "round " << round << " settings " << settings;
        ASSERT_EQ(general, tables) << "round " << round << " settings " << settings;
      }
    }
  }
  // Values outside the field are refused by both.
  std::vector<uint32_t> word(26, 3);
  word[5] = 256;
  EXPECT_EQ(CQrDecoder::CorrectBlockErrors(word.data(), 26, 10, 0, true), -1);
}

TEST(QrFastPaths, DirectSamplingMatchesModuleReads) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> jitter(-6.0f, 6.0f);
  for (unsigned version : {1u, 2u, 7u, 13u, 40u}) {
    const unsigned n = 4 * version + 17;
    const int module = version == 40 ? 2 : 3;
    const int side = static_cast<int>(n) * module + 40;
    tnbc::CImage image(side, side, false);
    std::bernoulli_distribution black(0.5);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) image.SetPixel(x, y, black(rng));
    tnbc::CQrCodeScanner scanner;
    CQrDecoder decoder(image, scanner);
    for (unsigned level = 0; level < 4; ++level) {
      tnbc::CQrPlacementMatrix matrix(version, level);
      matrix.ConstructMatrix();
      const unsigned count = 3706;  // room for the codewords of every version
      for (unsigned mask = 0; mask < 9; ++mask) {
        SCOPED_TRACE("version " + std::to_string(version) + " mask " + std::to_string(mask));
        // A turned, slightly skewed quadrilateral; now and then corners outside the image.
        const float s = static_cast<float>(n * module), o = 20.0f;
        const float spill = mask == 8 ? 30.0f : 0.0f;
        tnbc::CBarcodePosition p;
        p.x1 = o + jitter(rng) - spill;
        p.y1 = o + 10 + jitter(rng);
        p.x2 = o + s + jitter(rng);
        p.y2 = o + jitter(rng) - spill;
        p.x3 = o + s - 10 + jitter(rng) + spill;
        p.y3 = o + s + jitter(rng);
        p.x4 = o + 5 + jitter(rng);
        p.y4 = o + s - 5 + jitter(rng) + spill;
        tnbc::CQrCodeSampler sampler(p, n);
        std::vector<unsigned> expected(count, 0), got(count, 0);
        for (unsigned r = 0; r < n; ++r)
          for (unsigned c = 0; c < n; ++c) {
            const int32_t cell = matrix.Cell(r, c);
            if (cell <= 0) continue;
            const bool bit = sampler.IsBlackModule(image, r, c, true, true) !=
                             CQrDecoder::IsMasked(static_cast<unsigned char>(mask), r, c);
            if (bit) expected[static_cast<unsigned>(cell / 10 - 1)] |= 1u << (cell % 10);
          }
        decoder.SampleCodewordsBits(got.data(), count, sampler, static_cast<unsigned char>(mask), matrix, n);
        ASSERT_EQ(expected, got);
      }
    }
  }
}

}  // namespace

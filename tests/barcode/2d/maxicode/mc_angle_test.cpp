// The grid angle's direction histogram against a plain count over every pair of box centres
// (atan2 of each pair, 0.5-degree bins modulo 60, first fullest bin; every bin compared): module grids, whose
// offsets recur, random boxes with more distinct offsets than any table keeps, boxes far
// apart, and lists too short to be worth a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "barcode/2d/maxicode/CMaxicodeDetector.h"
#include "barcode/common/cBlob.h"
#include "barcode/common/cBlobList.h"

namespace {

float PlainMostCommonAngle(const tnbc::cBlobList& blobs, uint32_t* bins) {
  std::fill(bins, bins + 120, 0u);
  for (const tnbc::cBlob* a = blobs.m_pHead; a != nullptr; a = a->m_pNext) {
    for (const tnbc::cBlob* b = a->m_pNext; b != nullptr; b = b->m_pNext) {
      const double dx = (b->m_iLeft + b->m_iRight) * 0.5 - (a->m_iLeft + a->m_iRight) * 0.5;
      const double dy = (b->m_iTop + b->m_iBottom) * 0.5 - (a->m_iTop + a->m_iBottom) * 0.5;
      double d = std::atan2(dy, dx) * 180.0 / 3.141592653589793;
      while (d < 0.0) d += 360.0;
      ++bins[static_cast<unsigned>(std::floor(2.0 * d + 0.5)) % 120u];
    }
  }
  unsigned best = 0;
  for (unsigned i = 1; i < 120; ++i)
    if (bins[i] > bins[best]) best = i;
  return bins[best] == 0 ? 0.0f : 0.5f * static_cast<float>(best);
}

void Add(tnbc::cBlobList& list, int left, int top, int width, int height) {
  list.AddElement(new tnbc::cBlob(left, top, left, left + width - 1, top, top + height - 1, 1.0));
}

// The histogram's angle by both routes (the fitted bins where the processor has AVX-512, and
// the slope table) against the plain count.
void ExpectPlainAngle(tnbc::cBlobList& blobs, const std::string& what) {
  std::vector<uint32_t> plainBins(120), bins(120);
  const float plain = PlainMostCommonAngle(blobs, plainBins.data());
  EXPECT_EQ(tnbc::CMaxicodeDetector::GetMostCommonAngle(blobs), plain) << what;
  EXPECT_EQ(tnbc::CMaxicodeDetector::GetMostCommonAngle(blobs, false), plain) << what << " (slope table)";
  for (const bool fitted : {true, false}) {
    tnbc::CMaxicodeDetector::DirectionBins(blobs, fitted, bins.data());
    EXPECT_EQ(bins, plainBins) << what << (fitted ? "" : " (slope table)");
  }
}

TEST(McGridAngle, HistogramMatchesAPlainCountOverEveryPair) {
  std::mt19937 rng(57);
  // Hexagonal grids of modules (pitch p, rows w apart, odd rows shifted), turned by a few
  // angles, with box sizes that give whole and half-pixel centres.
  for (const double turn : {0.0, 7.5, 13.0, 29.75, 44.0}) {
    tnbc::cBlobList grid;
    const double p = 9.3, w = 8.0, t = turn * 3.141592653589793 / 180.0;
    for (int r = 0; r < 20; ++r)
      for (int k = 0; k < 18; ++k) {
        if ((r * 7 + k * 3) % 5 == 0) continue;  // light modules
        const double x = (k + (r % 2 ? 0.5 : 0.0)) * p, y = r * w;
        const int cx = 400 + static_cast<int>(std::lround(x * std::cos(t) - y * std::sin(t)));
        const int cy = 400 + static_cast<int>(std::lround(x * std::sin(t) + y * std::cos(t)));
        Add(grid, cx - 4, cy - 4, 8 + (k % 2), 8 + (r % 2));
      }
    ExpectPlainAngle(grid, "grid " + std::to_string(turn));
  }
  // Random boxes over a large area: far more distinct offsets than slots.
  {
    tnbc::cBlobList scattered;
    std::uniform_int_distribution<int> at(0, 30000), size(1, 12);
    for (int i = 0; i < 700; ++i) Add(scattered, at(rng), at(rng), size(rng), size(rng));
    ExpectPlainAngle(scattered, "scattered");
  }
  // Boxes more than 16384 pixels apart, mixed with near ones.
  {
    tnbc::cBlobList far;
    for (int i = 0; i < 40; ++i) Add(far, (i % 2) * 40000 + i * 3, (i % 3) * 20000 + i * 5, 3, 4);
    ExpectPlainAngle(far, "far");
  }
  // Boxes along one direction the slope table (or the fit) cannot tell: every pair is looked
  // up. Steps of a whole pixel, so that the multiples of the step have its direction.
  for (const bool fit : {false, true}) {
    int stepX = 0, stepY = 0;
    for (int a = 1; a <= 60 && stepX == 0; ++a)
      for (int b = 1; b <= 60 && stepX == 0; ++b) {
        const int32_t dx2 = 2 * a, dy2 = 2 * b;
        uint8_t fitted = 0;
        const bool undecided = fit ? tnbc::CMaxicodeDetector::FittedDirectionBins(&dx2, &dy2, 1, &fitted) &&
                                         fitted == 255
                                   : tnbc::CMaxicodeDetector::SlopeDirectionBin(dx2, dy2) == 255;
        if (undecided && tnbc::CMaxicodeDetector::DirectionBinOfOffset(dx2, dy2) != 0) stepX = a, stepY = b;
      }
    if (fit && stepX == 0) continue;  // no AVX-512
    ASSERT_NE(stepX, 0);
    tnbc::cBlobList line;
    for (int k = 0; k < 40; ++k) Add(line, 100 + k * stepX, 100 + k * stepY, 1, 1);
    ExpectPlainAngle(line, fit ? "line the fit leaves" : "line the table leaves");
  }
  // Short lists, counted without a table; a single box has no pair.
  for (const int count : {1, 2, 5, 32, 33}) {
    tnbc::cBlobList few;
    for (int i = 0; i < count; ++i) Add(few, 10 + 7 * i, 20 + 3 * (i % 4), 5, 5);
    ExpectPlainAngle(few, std::to_string(count));
  }
}

// The slope table and the fitted bins against atan2 for every offset the near count can meet
// (each way below 2048 doubled pixels): where they answer, the bin is atan2's; and they leave
// few offsets to the look-up.
TEST(McGridAngle, SlopeTableAgreesWithAtan2OnEveryNearOffset) {
  uint64_t undecided = 0, wrong = 0, fitUndecided = 0, fitWrong = 0;
  std::vector<int32_t> rowX(4095), rowY(4095);
  std::vector<uint8_t> fitted(4095);
  bool fit = false;
  for (int32_t dy2 = -2047; dy2 <= 2047; ++dy2) {
    for (int32_t k = 0; k < 4095; ++k) {
      rowX[k] = k - 2047;
      rowY[k] = dy2;
    }
    fit = tnbc::CMaxicodeDetector::FittedDirectionBins(rowX.data(), rowY.data(), rowX.size(), fitted.data());
    for (int32_t k = 0; k < 4095; ++k) {
      const int32_t dx2 = rowX[k];
      const unsigned exact = tnbc::CMaxicodeDetector::DirectionBinOfOffset(dx2, dy2);
      const unsigned quick = tnbc::CMaxicodeDetector::SlopeDirectionBin(dx2, dy2);
      if (quick == 255) {
        ++undecided;
      } else if (quick != exact) {
        if (++wrong < 5) ADD_FAILURE() << dx2 << "," << dy2 << ": " << quick;
      }
      if (!fit) continue;
      if (fitted[k] == 255) {
        ++fitUndecided;
      } else if (fitted[k] != exact) {
        if (++fitWrong < 5) ADD_FAILURE() << "fitted " << dx2 << "," << dy2 << ": " << unsigned(fitted[k]);
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_LT(undecided, 4095u * 4095u / 20u);
  EXPECT_EQ(fitWrong, 0u);
  EXPECT_LT(fitUndecided, 4095u * 4095u / 500u);
  // The loop the count runs, with and without the wider registers, agrees with the table
  // offset by offset (whole rows of offsets, so that it runs several at a time).
  std::vector<int32_t> dx(4095), dy(4095);
  std::vector<uint8_t> plain(4095), wide(4095);
  for (int32_t row = -2047; row <= 2047; row += 7) {
    for (int32_t k = 0; k < 4095; ++k) {
      dx[k] = k - 2047;
      dy[k] = (row * 13 + k * 5) % 2047;
    }
    tnbc::CMaxicodeDetector::SlopeDirectionBins(dx.data(), dy.data(), dx.size(), false, plain.data());
    tnbc::CMaxicodeDetector::SlopeDirectionBins(dx.data(), dy.data(), dx.size(), true, wide.data());
    for (size_t k = 0; k < dx.size(); ++k) {
      const unsigned expected = tnbc::CMaxicodeDetector::SlopeDirectionBin(dx[k], dy[k]);
      ASSERT_EQ(plain[k], expected) << dx[k] << "," << dy[k];
      ASSERT_EQ(wide[k], expected) << dx[k] << "," << dy[k];
    }
  }
}

// The half-turn test (pairs of neighbours along the grid angle or 30 degrees off it) against
// the plain count over every pair: grids turned by several angles, neighbour distances from
// below the pitch to the whole list, random boxes, and lists too short for the cells.
struct Directions {
  unsigned along = 0, across = 0;
  bool operator==(const Directions& o) const { return along == o.along && across == o.across; }
};

Directions PlainDirections(const tnbc::cBlobList& blobs, float angle, double distance) {
  auto modulo60 = [](double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 60.0);
    return std::min(d, 60.0 - d);
  };
  Directions out;
  for (const tnbc::cBlob* a = blobs.m_pHead; a != nullptr; a = a->m_pNext)
    for (const tnbc::cBlob* b = a->m_pNext; b != nullptr; b = b->m_pNext) {
      const double dx = (b->m_iLeft + b->m_iRight) * 0.5 - (a->m_iLeft + a->m_iRight) * 0.5;
      const double dy = (b->m_iTop + b->m_iBottom) * 0.5 - (a->m_iTop + a->m_iBottom) * 0.5;
      if (dx * dx + dy * dy > distance * distance) continue;
      double d = std::atan2(dy, dx) * 180.0 / 3.141592653589793;
      if (d < 0.0) d += 360.0;
      if (modulo60(d, angle) < 7.5) ++out.along;
      if (modulo60(d, angle + 30.0) < 7.5) ++out.across;
    }
  return out;
}

// The pair counts and the verdict drawn from them.
void ExpectSameDirections(const tnbc::cBlobList& blobs, float angle, double distance, const std::string& what) {
  const Directions plain = PlainDirections(blobs, angle, distance);
  Directions got;
  tnbc::CMaxicodeDetector::CountNeighbourDirections(blobs, angle, distance, got.along, got.across);
  EXPECT_TRUE(got == plain) << what << ": " << got.along << "/" << got.across << " against " << plain.along << "/"
                            << plain.across;
  EXPECT_EQ(tnbc::CMaxicodeDetector::IsHalfTurnOfGrid(blobs, angle, distance), plain.across > plain.along) << what;
}

TEST(McGridAngle, HalfTurnTestMatchesAPlainCountOverEveryPair) {
  std::mt19937 rng(60);
  for (const double turn : {0.0, 11.0, 30.0, 47.5}) {
    tnbc::cBlobList grid;
    const double p = 9.3, w = 8.0, t = turn * 3.141592653589793 / 180.0;
    for (int r = 0; r < 24; ++r)
      for (int k = 0; k < 22; ++k) {
        if ((r * 5 + k * 3) % 4 == 0) continue;
        const double x = (k + (r % 2 ? 0.5 : 0.0)) * p, y = r * w;
        const int cx = 300 + static_cast<int>(std::lround(x * std::cos(t) - y * std::sin(t)));
        const int cy = 300 + static_cast<int>(std::lround(x * std::sin(t) + y * std::cos(t)));
        Add(grid, cx - 4, cy - 4, 8 + (k % 2), 8 + (r % 3 == 0));
      }
    for (const double distance : {0.0, 5.0, 9.3, 13.95, 14.0, 40.0, 150.0, 1e7})
      for (const float angle : {0.0f, static_cast<float>(turn), static_cast<float>(std::fmod(turn + 30.0, 60.0))})
        ExpectSameDirections(grid, angle, distance,
                             "turn " + std::to_string(turn) + " distance " + std::to_string(distance) + " angle " +
                                 std::to_string(angle));
  }
  // Angles off the half-degree steps (every direction from atan2), and a list spread wider
  // than 512 cells (cells widened, near offsets bounded before the table).
  {
    tnbc::cBlobList spread;
    std::uniform_int_distribution<int> at(0, 120), size(1, 9);
    for (int i = 0; i < 300; ++i) Add(spread, at(rng), at(rng), size(rng), size(rng));
    for (int i = 0; i < 60; ++i) Add(spread, 9000 + at(rng), 20 * i, size(rng), size(rng));
    for (const float angle : {12.3f, 0.0f, 29.5f, 59.5f})
      ExpectSameDirections(spread, angle, 9.0, "spread " + std::to_string(angle));
  }
  for (const int count : {3, 63, 64, 65, 400}) {
    tnbc::cBlobList scattered;
    std::uniform_int_distribution<int> at(0, 200), size(1, 9);
    for (int i = 0; i < count; ++i) Add(scattered, at(rng), at(rng), size(rng), size(rng));
    for (const double distance : {6.0, 12.5, 30.0})
      for (const float angle : {0.0f, 12.5f, 37.5f, 41.0f, 52.5f, 59.5f, 7.25f})
        ExpectSameDirections(scattered, angle, distance,
                             std::to_string(count) + " " + std::to_string(distance) + " " + std::to_string(angle));
  }
}

}  // namespace

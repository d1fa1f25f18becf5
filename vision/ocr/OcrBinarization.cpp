// The OCR binarization driver: contrast stretch, noise estimate and edge threshold, window map,
// local and segmentation decisions, packing into the caller's 1-bit page.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vision/ocr/OcrBinarization.h"

namespace tn::ocr {

// Stretches the grey levels in place so that the lowest used level becomes 0 and the highest 255.
// The histogram needs 256 entries.
void PreProcessImage(unsigned char* bits, const int64_t* histogram, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  int32_t lo = 0, hi = 255;
  while (lo < 256 && histogram[lo] == 0) ++lo;
  while (hi >= 0 && histogram[hi] == 0) --hi;
  // An empty histogram or a page of one single level has no range to stretch; returning here also
  // keeps span above zero for the division.
  if (lo > 255 || hi <= lo) return;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const int32_t span = hi - lo;
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = std::clamp<int32_t>(bits[i], lo, hi);
    // Integer division rounds down: with levels 50 to 200, a pixel of 125 becomes 255 * 75 / 150 =
    // 127.
    bits[i] = static_cast<unsigned char>(255 * (v - lo) / span);
  }
}

// Averages small grey steps towards the left, upper and upper-left neighbours over a sample of the
// page. The result lies between 0 and 20.
float ComputeImageNoise(const unsigned char* bits, int32_t width, int32_t height) {
  if (width < 2 || height < 2) return 0.0f;
  const auto level = [&](int32_t x, int32_t y) {
    return static_cast<int32_t>(bits[static_cast<size_t>(y) * static_cast<size_t>(width) + x]);
  };
  // Steps above 20 are taken for real edges and count as 0, like equal pixels.
  const auto counted = [](int32_t d) { return d >= 1 && d <= 20 ? d : 0; };
  int64_t sum = 0, count = 0;
  int32_t rowCounter = 0, columnCounter = 0;
  for (int32_t y = 1; y < height; ++y) {
    // Of every 160 rows only those numbered 128 to 159 are sampled, so a page of 128 rows or fewer
    // yields 0.
    rowCounter = y % 160 == 0 ? 0 : rowCounter + 1;
    if (rowCounter < 128 || rowCounter > 159) continue;
    for (int32_t x = 1; x < width; ++x) {
      columnCounter = x % 160 == 0 ? 0 : columnCounter + 1;
      if (columnCounter < 128 || columnCounter > 159) continue;
      const int32_t p = level(x, y);
      const int32_t d = std::max({counted(std::abs(p - level(x - 1, y))),
                                  counted(std::abs(p - level(x, y - 1))),
                                  counted(std::abs(p - level(x - 1, y - 1)))});
      sum += d;
      // Pixels without a counted step enter the mean too, so flat areas lower the estimate.
      ++count;
    }
  }
  return count == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(count);
}

}  // namespace tn::ocr

namespace {

struct Buffers {
  unsigned char* block[4] = {};
  // Releases the buffers on every way out, including exceptions. Blocks not yet allocated are
  // null, which free accepts, and g_binarizationAllocate must return memory that free can release.
  ~Buffers() {
    for (unsigned char* b : block) std::free(b);
  }
};

}  // namespace

int32_t TOVANICTESS_Threshold(const unsigned char* source, int32_t sourceStride,
                              unsigned char* destination, int32_t destinationStride,
                              int32_t width, int32_t height) {
  using namespace tn::ocr;
  if (width < 1 || height < 1) return 0;
  const int64_t rowBytes = (static_cast<int64_t>(width) + 7) / 8;
  // Strides may be negative for pages stored bottom up; only their magnitude has to hold a row.
  if (source == nullptr || destination == nullptr || std::llabs(sourceStride) < width ||
      std::llabs(destinationStride) < rowBytes)
    return 2;
  try {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Detects a pixel count that wrapped around in size_t before anything is allocated with it.
    if (n / static_cast<size_t>(height) != static_cast<size_t>(width)) return 3;
    // 1. Working buffers: the copy, the window map, the decisions and the labels.
    Buffers buffers;
    for (unsigned char*& b : buffers.block) {
      b = static_cast<unsigned char*>(g_binarizationAllocate(n));
      if (b == nullptr) return 3;
      std::memset(b, 0, n);
    }
    unsigned char* copy = buffers.block[0];
    unsigned char* window = buffers.block[1];
    unsigned char* decision = buffers.block[2];
    unsigned char* labels = buffers.block[3];
    int64_t histogram[256] = {};
    for (int32_t y = 0; y < height; ++y) {
      // The histogram is taken from the source rows while they are copied, so it matches the copy
      // the stretch then changes.
      const unsigned char* row = source + static_cast<int64_t>(y) * sourceStride;
      std::memcpy(copy + static_cast<size_t>(y) * width, row, static_cast<size_t>(width));
      for (int32_t x = 0; x < width; ++x) ++histogram[row[x]];
    }
    // 2-4. Stretch, noise, edge threshold.
    PreProcessImage(copy, histogram, width, height);
    const float noise = ComputeImageNoise(copy, width, height);
    // Noise is held between 0.25 and 4, which keeps b between 25 and 100: noise 1 gives 50, noise
    // 2.25 gives 75.
    const int32_t b =
        static_cast<int32_t>(std::sqrt(std::min(4.0f, std::max(0.25f, noise))) * 50.0f);
    // 5-7. Window map, local decisions, the rest by segmentation.
    if (!ComputeWindowSizeFromGradients(copy, width, height, b, 20, window) ||
        !ComputeLocalAdaptativeThreshold(copy, width, height, window, 2, decision) ||
        !ComputeGlobalThresholdFromSegmentation(copy, width, height, window, 2, labels, decision))
      return 3;
    // 8. Pack.
    const size_t destinationRow = static_cast<size_t>(std::llabs(destinationStride));
    for (int32_t y = 0; y < height; ++y) {
      unsigned char* row = destination + static_cast<int64_t>(y) * destinationStride;
      // Starts with paper everywhere, padding included, so that only ink bits need clearing. Ink
      // at x = 10 clears 0x20 in byte 1.
      std::memset(row, 0xFF, destinationRow);
      const unsigned char* d = decision + static_cast<size_t>(y) * width;
      for (int32_t x = 0; x < width; ++x)
        if (d[x] == 0) row[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 3;
  } catch (...) {
    // No exception may leave through the C interface, so anything else thrown is reported like
    // lack of memory.
    return 3;
  }
}

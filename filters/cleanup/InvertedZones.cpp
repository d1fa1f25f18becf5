// White-on-black zones of 1-bit pages, and the negative-page test.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/raster/luma_tables.h"
#include "common/raster/raster_helpers.h"
#include "common/raster/raster_internal.h"
#include "filters/cleanup/BitonalMeasures.h"
#include "filters/cleanup/InvertedText.h"
#include "filters/cleanup/tracer/BlobTracer.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

using tn::raster::RowAt;

namespace {

// Frees the array a blob search hands back on whichever path leaves the scope, including the early
// status returns. It is declared inside the zone loop for specks, so one zone's array is gone
// before the next search allocates.
struct RectsHolder {
  tagTVC_RECT* rects = nullptr;
  ~RectsHolder() { std::free(rects); }
};

// A set bit is white, and the highest bit of a byte is its leftmost pixel: x = 10 reads bit 5 of
// row[1].
inline bool IsWhite(const unsigned char* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetWhite(unsigned char* row, int64_t x) { row[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7)); }
inline void SetBlack(unsigned char* row, int64_t x) {
  row[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
}

void Whiten(unsigned char* bits, int stride, const tagTVC_RECT& r) {
  for (int64_t y = r.top; y <= r.bottom; ++y) {
    unsigned char* row = RowAt(bits, y, stride);
    for (int64_t x = r.left; x <= r.right; ++x) SetWhite(row, x);
  }
}

// The white margin between a zone's blob and its rectangle turns black: along every row
// from both ends up to the first black pixel, then along every column likewise.
void BlackenMargins(unsigned char* bits, int stride, const tagTVC_RECT& r) {
  for (int64_t y = r.top; y <= r.bottom; ++y) {
    unsigned char* row = RowAt(bits, y, stride);
    // A row that is white from end to end is blackened whole here, and the scan from the right
    // then stops at once.
    for (int64_t x = r.left; x <= r.right && IsWhite(row, x); ++x) SetBlack(row, x);
    for (int64_t x = r.right; x >= r.left && IsWhite(row, x); --x) SetBlack(row, x);
  }
  // The columns see the rows' result, so this pass only reaches white pockets that are open to the
  // top or bottom edge but were shut in by black on both sides of their row.
  for (int64_t x = r.left; x <= r.right; ++x) {
    for (int64_t y = r.top; y <= r.bottom && IsWhite(RowAt(bits, y, stride), x); ++y) SetBlack(RowAt(bits, y, stride), x);
    for (int64_t y = r.bottom; y >= r.top && IsWhite(RowAt(bits, y, stride), x); --y) SetBlack(RowAt(bits, y, stride), x);
  }
}

}  // namespace

int SpeckLimit(int resolution) {
  if (resolution <= 150) return 4;
  if (resolution <= 200) return 5;
  if (resolution <= 300) return 6;
  return 7;
}

// Zones are found and measured on the detection image, while the margins, the inversion and the
// speck removal change the page. A caller's image is used directly and loses its small blobs, so
// it comes back altered.
int AutoInvertZones(unsigned char* bits, int width, int height, int bpp, int stride, int resolutionA,
                    int resolutionB, int minZoneWidth, int minZoneHeight, int minBlackPercent, int maxBlackPercent,
                    bool removeSpecks, bool useCallerImage, unsigned char* callerImage, int callerImageStride) {
  if (bpp != 1) return kStatusInvalidArgument;
  if (useCallerImage && callerImage == nullptr) return kStatusInvalidArgument;
  // The detection image: the caller's, or a private copy of the page.
  std::unique_ptr<unsigned char, decltype(&std::free)> own(nullptr, &std::free);
  unsigned char* detection = callerImage;
  int detectionStride = callerImageStride;
  if (!useCallerImage) {
    // The private copy is packed without row padding: 10 pixels take 2 bytes.
    detectionStride = (width + 7) / 8;
    own.reset(static_cast<unsigned char*>(std::malloc(static_cast<size_t>(detectionStride) * static_cast<size_t>(height))));
    if (!own) return kStatusOutOfMemory;
    detection = own.get();
    const int status = CopyRegion(detection, detectionStride, bits, 1, stride, 0, 0, width, height);
    if (status != kStatusOk) return status;
  }

  // Text-sized blobs leave the detection image.
  {
    // This must come before the zone search, because letters left in the image would be reported
    // as blobs too. The size limits are doubled in 64 bits and capped, so a huge minimum cannot
    // overflow int.
    RectsHolder small;
    int count = 0;
    const int status = IdentifyBlobsWithSpecificRange(
        detection, 1, detectionStride, 0, 0, width, height, &count, &small.rects, true, 1,
        static_cast<int>(std::min<int64_t>(2LL * minZoneWidth, INT32_MAX)), 1,
        static_cast<int>(std::min<int64_t>(2LL * minZoneHeight, INT32_MAX)), 1, 100);
    if (status != kStatusOk) return status;
    for (int i = 0; i < count; ++i) Whiten(detection, detectionStride, small.rects[i]);
  }

  RectsHolder zones;
  int zoneCount = 0;
  int status = IdentifyBlobs(detection, 1, detectionStride, 0, 0, width, height, &zoneCount, &zones.rects, true);
  if (status != kStatusOk) return status;
  const int speckHeight = SpeckLimit(resolutionA), speckWidth = SpeckLimit(resolutionB);
  for (int z = 0; z < zoneCount; ++z) {
    // The rectangle is inclusive on all sides, hence the + 1 in both sizes.
    const tagTVC_RECT r = zones.rects[z];
    const int64_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    int64_t black = 0;
    for (int64_t y = r.top; y <= r.bottom; ++y) {
      const unsigned char* row = RowAt(detection, y, detectionStride);
      for (int64_t x = r.left; x <= r.right; ++x) black += !IsWhite(row, x);
    }
    // The fraction is cut off, so 200 black pixels of 300 count as 66 percent. Both percentage
    // bounds are inclusive.
    const int64_t percent = static_cast<int64_t>(static_cast<double>(black) / static_cast<double>(w * h) * 100.0);
    if (w < minZoneWidth || h < minZoneHeight || percent < minBlackPercent || percent > maxBlackPercent) continue;
    // Has to precede the inversion: margins left white would come out black around the zone.
    BlackenMargins(bits, stride, r);
    NegativeRegion(bits, width, height, 1, stride, static_cast<int>(r.left), static_cast<int>(r.top),
                   static_cast<int>(w), static_cast<int>(h));
    if (!removeSpecks) continue;
    RectsHolder specks;
    int speckCount = 0;
    // The search runs on the page after the inversion, not on the detection image. If it fails,
    // the zones handled so far, this one included, stay changed.
    status = IdentifyBlobs(bits, 1, stride, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(w),
                           static_cast<int>(h), &speckCount, &specks.rects, true);
    if (status != kStatusOk) return status;
    for (int i = 0; i < speckCount; ++i) {
      const tagTVC_RECT& s = specks.rects[i];
      // One short side is enough: with a limit of 6 both ways, a blob 40 wide and 5 high is
      // whitened.
      if (s.bottom - s.top + 1 < speckHeight || s.right - s.left + 1 < speckWidth) Whiten(bits, stride, s);
    }
  }
  return kStatusOk;
}

// The region is not clipped, so it must lie inside the page. Equal counts give false, and so does
// an unsupported depth, which leaves both counts at 0.
bool IsNegativeRegion(const unsigned char* bits, int bpp, int stride, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  int64_t dark = 0, light = 0;
  switch (bpp) {
    case 1:
      for (int64_t y = 0; y < height; ++y) {
        const unsigned char* row = RowAt(bits, top + y, stride);
        for (int64_t x = left; x < static_cast<int64_t>(left) + width; ++x) dark += !IsWhite(row, x);
      }
      light = static_cast<int64_t>(width) * height - dark;
      break;
    case 8:
      for (int64_t y = 0; y < height; ++y) {
        const unsigned char* row = RowAt(bits, top + y, stride) + left;
        for (int64_t x = 0; x < width; ++x) (row[x] < 128 ? dark : light) += 1;
      }
      break;
    case 24:
    case 32: {
      const int bytes = bpp / 8;
      for (int64_t y = 0; y < height; ++y) {
        const unsigned char* p = RowAt(bits, top + y, stride) + static_cast<int64_t>(left) * bytes;
        // Luma 127 counts as dark and 128 as light, the same split as for grey pixels; a fourth
        // byte is stepped over unread.
        for (int64_t x = 0; x < width; ++x, p += bytes) (LumaOf(p[0], p[1], p[2]) < 128 ? dark : light) += 1;
      }
      break;
    }
    default:
      break;
  }
  return dark > light;
}

}  // namespace tn::filters

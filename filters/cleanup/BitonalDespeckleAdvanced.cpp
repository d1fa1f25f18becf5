/*
 * Removes small connected components from 1-bit images. The class derives one size limit from the
 * whole image, stores it in limit, and erases blobs within it, either directly or while sparing
 * specks close to larger blobs; white specks are handled by inverting the image around the same
 * black routines. BitonalDespeckleAdvanced checks the arguments and runs the class.
 * BitonalVigorousDespeckle works without it, taking its limits from the median size of the
 * components found by Leptonica.
 */
#include "filters/cleanup/BitonalDespeckleAdvanced.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/raster/leptonica/leptonica_bridge.h"
#include "common/raster/raster_internal.h"
#include "filters/cleanup/BlobFramework.h"
#include "filters/cleanup/C1BppMask.h"
#include "filters/cleanup/ShapeRemoval.h"
#include "filters/common/TovanicStatus.h"

namespace tn::filters {

namespace {

// Lets unique_ptr own malloc memory, which must be released with free and not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The stride is widened before its sign is dropped, and a negative height counts as no rows.
size_t WholeBytes(int stride, int height) {
  return static_cast<size_t>(std::abs(static_cast<long long>(stride))) * static_cast<size_t>(std::max(height, 0));
}

}  // namespace

// Caps the requested size in proportion to the image diagonal. For 300 x 400 the diagonal is 500,
// and 500 / 2864 x 20 = 3.49 gives 3, so a size of 10 becomes 3 while a size of 2 stays. Diagonals
// below 143.2 give 0.
int CDespeckleBlackAndWhite::SizeLimit(int size, int width, int height) {
  const double diagonal = std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
  const double scaled = std::trunc(diagonal / 2864.0 * 20.0);
  return static_cast<int>(std::min(static_cast<double>(size), scaled));
}

// Sets limit, which the routines below read, so it has to run before them. The limit comes from
// the full image size, not from the region.
void CDespeckleBlackAndWhite::Despeckle(unsigned char* bits, int width, int height, int stride,
                                        int left, int top, int regionWidth, int regionHeight) {
  if (type_ < 0 || type_ > 7) throw TovanicStatus(kStatusInvalidArgument);
  limit = SizeLimit(size_, width, height);
  if (limit < 1) return;  // a limit of 0 would read as "no limit" and take every blob
  const bool four = type_ < 4;
  // The remainder picks the routine and the half picks the connectivity: type 6 gives case 2,
  // white specks, with four false.
  switch (type_ % 4) {
    case 0:
      DespeckleConnected(bits, width, height, stride, left, top, regionWidth, regionHeight, four);
      break;
    case 1:
      DespeckleConnectedNeighborhood(bits, width, height, stride, left, top, regionWidth, regionHeight, four);
      break;
    case 2:
      DespeckleConnectedWhite(bits, width, height, stride, left, top, regionWidth, regionHeight, four);
      break;
    default:
      DespeckleConnectedNeighborhoodWhite(bits, width, height, stride, left, top, regionWidth, regionHeight, four);
      break;
  }
}

// The same limit bounds width, height and black pixel count. A 2 x 2 block is within a limit of 3
// in both directions, yet its 4 pixels are over it.
void CDespeckleBlackAndWhite::DespeckleConnected(unsigned char* bits, int width, int height,
                                                 int stride, int left, int top, int regionWidth,
                                                 int regionHeight, bool fourConnected) {
  CShapeDetector detector(bits, width, height, stride, false, false, true);
  detector.settings.maxWidth = static_cast<uint32_t>(limit);
  detector.settings.maxHeight = static_cast<uint32_t>(limit);
  detector.settings.maxBlackCount = static_cast<uint32_t>(limit);
  detector.settings.regionLeft = static_cast<uint32_t>(left);
  detector.settings.regionTop = static_cast<uint32_t>(top);
  // Clamped first, since a negative size would turn into a huge unsigned one.
  detector.settings.regionWidth = static_cast<uint32_t>(std::max(regionWidth, 0));
  detector.settings.regionHeight = static_cast<uint32_t>(std::max(regionHeight, 0));
  std::unique_ptr<IBlobDetector> blobs(CBlobDetectorFactory::Create(fourConnected));
  blobs->ProcessBlackAndWhiteImage(bits, width, height, stride, detector);
}

// Removes specks except those near a larger blob. Black is 0, so And merges the ink of both
// images: the grown survivors join up with the original specks they reach, and the second pass
// sees each such group as one large blob. The final Or keeps black only where the copy has it too,
// which strips the halos off again.
void CDespeckleBlackAndWhite::DespeckleConnectedNeighborhood(unsigned char* bits, int width,
                                                             int height, int stride, int left,
                                                             int top, int regionWidth,
                                                             int regionHeight, int dilationCount,
                                                             bool fourConnected) {
  const size_t rowBytes = static_cast<size_t>(std::abs(static_cast<long long>(stride)));
  // The extra byte avoids a zero-byte request, for which malloc may return null and look like a
  // failure.
  std::unique_ptr<unsigned char, FreeDeleter> copy(static_cast<unsigned char*>(std::malloc(WholeBytes(stride, height) + 1)));
  if (!copy) throw TovanicStatus(kStatusOutOfMemory);
  for (int y = 0; y < height; ++y)
    std::memcpy(copy.get() + static_cast<size_t>(y) * rowBytes, tn::raster::RowAt(bits, y, stride), rowBytes);
  const int copyStride = static_cast<int>(rowBytes);
  // Only the larger blobs stay; their halos take in the specks near them.
  DespeckleConnected(bits, width, height, stride, left, top, regionWidth, regionHeight, fourConnected);
  CDilate::Dilate(bits, static_cast<unsigned>(width), static_cast<unsigned>(height), stride,
                  static_cast<unsigned>(dilationCount));
  C1BppMask::And(bits, stride, copy.get(), copyStride, static_cast<unsigned>(height));
  DespeckleConnected(bits, width, height, stride, left, top, regionWidth, regionHeight, fourConnected);
  C1BppMask::Or(bits, stride, copy.get(), copyStride, static_cast<unsigned>(height));
}

void CDespeckleBlackAndWhite::DespeckleConnectedNeighborhood(unsigned char* bits, int width,
                                                             int height, int stride, int left,
                                                             int top, int regionWidth,
                                                             int regionHeight, bool fourConnected) {
  // Passes run from the widest halo to the narrowest, each starting from the previous result. A
  // limit of 12 gives 2 x 2 + 2 = 6, so the counts are 6, 4 and 2; limits of 1 to 5 give a single
  // pass of 2.
  const int first = 2 * ((limit - 1) / 5) + 2;
  for (int count = first; count >= 2; count -= 2)
    DespeckleConnectedNeighborhood(bits, width, height, stride, left, top, regionWidth, regionHeight, count,
                                   fourConnected);
}

void CDespeckleBlackAndWhite::DespeckleConnectedWhite(unsigned char* bits, int width, int height,
                                                      int stride, int left, int top,
                                                      int regionWidth, int regionHeight,
                                                      bool fourConnected) {
  // White specks become black blobs for the shared routine. Every way out must invert again, or
  // the caller would get a negative image.
  C1BppMask::Negative(bits, stride, static_cast<unsigned>(height));
  try {
    DespeckleConnected(bits, width, height, stride, left, top, regionWidth, regionHeight, fourConnected);
  } catch (...) {
    C1BppMask::Negative(bits, stride, static_cast<unsigned>(height));
    throw;
  }
  C1BppMask::Negative(bits, stride, static_cast<unsigned>(height));
}

void CDespeckleBlackAndWhite::DespeckleConnectedNeighborhoodWhite(unsigned char* bits, int width,
                                                                  int height, int stride,
                                                                  int left, int top,
                                                                  int regionWidth,
                                                                  int regionHeight,
                                                                  bool fourConnected) {
  C1BppMask::Negative(bits, stride, static_cast<unsigned>(height));
  try {
    DespeckleConnectedNeighborhood(bits, width, height, stride, left, top, regionWidth, regionHeight,
                                   fourConnected);
  } catch (...) {
    // The copy made in each pass can fail to allocate and throw while the image is still inverted.
    C1BppMask::Negative(bits, stride, static_cast<unsigned>(height));
    throw;
  }
  C1BppMask::Negative(bits, stride, static_cast<unsigned>(height));
}

int BitonalDespeckleAdvanced(int type, int size, unsigned char* bits, int width, int height,
                             int stride, int left, int top, int regionWidth, int regionHeight) {
  if (size <= 0 || type < 0 || type > 7) return kStatusInvalidArgument;
  // An image too small for any limit returns kStatusOk even when bits is null, because this test
  // comes first.
  if (CDespeckleBlackAndWhite::SizeLimit(size, width, height) < 1 || width <= 0 || height <= 0) return kStatusOk;
  if (bits == nullptr) return kStatusInvalidArgument;
  CDespeckleBlackAndWhite(type, size).Despeckle(bits, width, height, stride, left, top, regionWidth, regionHeight);
  return kStatusOk;
}

int BitonalVigorousDespeckle(unsigned char* bits, bool keepDots, int width, int height,
                             int stride) {
  if (width <= 0 || height <= 0 || bits == nullptr) return kStatusOk;
  Pix* pix = PIX1FromRAW(bits, width, height, stride, 200, 200);
  if (!pix) return kStatusOk;
  Boxa* boxa = pixConnComp(pix, nullptr, 4);
  pixDestroy(&pix);
  if (!boxa) return kStatusOk;
  struct Rect {
    int x, y, w, h;
  };
  const int n = boxaGetCount(boxa);
  // At least one slot, so that an image without components does not ask malloc for zero bytes.
  const size_t slots = static_cast<size_t>(std::max(n, 1));
  std::unique_ptr<Rect, FreeDeleter> rects(static_cast<Rect*>(std::malloc(sizeof(Rect) * slots)));
  std::unique_ptr<int, FreeDeleter> heights(static_cast<int*>(std::malloc(sizeof(int) * slots)));
  std::unique_ptr<int, FreeDeleter> widths(static_cast<int*>(std::malloc(sizeof(int) * slots)));
  if (!rects || !heights || !widths) {
    boxaDestroy(&boxa);
    return kStatusOutOfMemory;  // nothing erased yet
  }
  int heightCount = 0, widthCount = 0;
  for (int i = 0; i < n; ++i) {
    Rect& r = rects.get()[i];
    // A box that cannot be read becomes empty: it stays out of the medians and is skipped when
    // erasing.
    if (boxaGetBoxGeometry(boxa, i, &r.x, &r.y, &r.w, &r.h) != 0) r = {0, 0, 0, 0};
    // Letter-sized components (8 px high or more) give the medians; the widths of those
    // at least 2 px wide.
    if (r.h >= 8) {
      heights.get()[heightCount++] = r.h;
      if (r.w >= 2) widths.get()[widthCount++] = r.w;
    }
  }
  boxaDestroy(&boxa);
  if (heightCount == 0 || widthCount == 0) return kStatusOk;
  std::sort(heights.get(), heights.get() + heightCount);
  std::sort(widths.get(), widths.get() + widthCount);
  // Half the median, rounded down; for an even count the upper middle value is used. Medians of 21
  // and 15 give limits of 10 and 7 and an area limit of 70, so an 8 x 8 box (64) is erased and a
  // 10 x 7 box (70) stays.
  const int heightLimit = static_cast<int>(std::floor(heights.get()[heightCount / 2] * 0.5));
  const int widthLimit = static_cast<int>(std::floor(widths.get()[widthCount / 2] * 0.5));
  const long long areaLimit = static_cast<long long>(heightLimit) * widthLimit;
  const Rect* all = rects.get();
  // A dot keeps its place when a stem starts at least two rows below it, overlaps it, is not
  // much wider and is taller than wide.
  auto hasStem = [&](const Rect& d) {
    for (int j = 0; j < n; ++j) {
      const Rect& s = all[j];
      if (&s == &d) continue;
      if (static_cast<long long>(s.y) - d.y - d.h < 2) continue;
      if (s.h < 2 * d.h + 2 || s.w > 3 * d.w + 2 || s.h <= s.w) continue;
      // Three times the shared width, negative when the boxes lie apart. A dot at x 10 and a stem
      // at x 11, both 4 wide, share 3 columns: 9 >= 5, so the stem counts.
      const long long o = 3LL * (std::min(d.x + d.w, s.x + s.w) - std::max(d.x, s.x));
      if (o >= s.w + 1 || o / 2 >= d.w + 1) return true;
    }
    return false;
  };
  // Decisions rest on the boxes measured earlier, so a stem that has already been painted over
  // still protects its dot.
  for (int i = 0; i < n; ++i) {
    const Rect& r = all[i];
    if (r.w == 0 || r.h == 0 || static_cast<long long>(r.w) * r.h >= areaLimit) continue;
    if (keepDots && r.h < heightLimit && r.w < widthLimit && hasStem(r)) continue;
    CImageBuffer::PaintRectangle(bits, width, height, 1, stride, r.x, r.y, r.w, r.h);
  }
  return kStatusOk;
}

}  // namespace tn::filters

/*
 * Copies the host's packed page into CImage objects and repairs or cleans those copies between
 * scan passes. The constructor stores only the page's layout and a pointer into the host's bitmap,
 * so that bitmap must outlive the creator. GetSourceImage is the common route: a fresh image, the
 * restoring of barcode areas and their whitening all start from it. ImproveImage is static and
 * works on the passed image alone.
 */
#include "barcode/1d/CImageCreator.h"

#include <algorithm>
#include <cstring>

#include "barcode/common/CBarcodeNgException.h"
#include "barcode/common/CCopyBarcode.h"
#include "barcode/common/CImageFilter.h"
#include "barcode/common/DibSource.h"
#include "common/raster/raster_helpers.h"

namespace tnbc {

namespace {

CBarcodePosition PositionOf(const BARCODE& r) {
  return CBarcodePosition{static_cast<float>(r.x1), static_cast<float>(r.y1),
                          static_cast<float>(r.x2), static_cast<float>(r.y2),
                          static_cast<float>(r.x3), static_cast<float>(r.y3),
                          static_cast<float>(r.x4), static_cast<float>(r.y4)};
}

}  // namespace

CImageCreator::CImageCreator(const DibSource* source, const DibSourceHeader& page)
    : width(page.width),
      height(page.height),
      horizontalDpi(page.horizontalDpi),
      verticalDpi(page.verticalDpi),
      rowLength(page.rowLength),
      pixels(reinterpret_cast<const unsigned char*>(source) + kDibPixelOffset) {}

CImage* CImageCreator::CreateSourceImage() const {
  // The caller owns the result. GetSourceImage can fill it because both sizes come from the same
  // page.
  CImage* image = new CImage(width, height, false);
  GetSourceImage(*image);
  return image;
}

void CImageCreator::GetSourceImage(CImage& image) const {
  // An image of another size is left untouched, with no error reported.
  if (image.m_iWidth != width || image.m_iHeight != height) return;
  image.m_uiHorizontalDpi = horizontalDpi;
  image.m_uiVerticalDpi = verticalDpi;
  if (image.m_iStride == rowLength) {
    std::memcpy(image.m_pData, pixels, static_cast<size_t>(rowLength) * static_cast<size_t>(height));
    return;
  }
  // With row lengths of 16 and 12 bytes, 12 are copied per row, so neither buffer is overrun.
  const size_t bytes = static_cast<size_t>(std::min(image.m_iStride, rowLength));
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(image.m_pData + static_cast<size_t>(row) * image.m_iStride,
                pixels + static_cast<size_t>(row) * rowLength, bytes);
  }
}

void CImageCreator::ImproveImage(CImage& image, bool keepLines,
                                 std::unique_ptr<CImage>* beforeLines) {
  const int status = MedianOfMedians(image.m_pData, image.m_iWidth, image.m_iHeight, 1,
                                     image.m_iStride, 0, 0, image.m_iWidth, image.m_iHeight);
  // Status 3 becomes the out-of-memory exception, any other nonzero status the unexpected one.
  if (status == 3) throw CBarcodeNgException(kStatusOutOfMemory);
  if (status != 0) throw CBarcodeNgException(kStatusUnexpected);
  if (!keepLines) {
    // The copy before the lines, only when a line is removed (a page without one stays its
    // own page before the lines).
    if (beforeLines != nullptr) beforeLines->reset();
    CImageFilter::RemoveLongHorizontalLines(image, beforeLines);
    CImageFilter::RemoveLongVerticalLines(image, beforeLines);
  }
}

void CImageCreator::AddBarcodes(CImage& image, const IBarcodeList& list) const {
  const int32_t count = list.Count();
  // Returning here spares an empty list the temporary copy of the whole page.
  if (count <= 0) return;
  CImage source(width, height, false);
  GetSourceImage(source);
  for (int32_t i = 0; i < count; ++i) {
    CCopyBarcode::CopyBarcode(source, image, PositionOf(*list.Item(static_cast<unsigned>(i))));
  }
}

void CImageCreator::GetSourceImageWithoutBarcodes(CImage& image, const IBarcodeList& list) const {
  // The page is copied first; copying later would undo the whitening.
  GetSourceImage(image);
  const int32_t count = list.Count();
  for (int32_t i = 0; i < count; ++i) {
    CCopyBarcode::RemoveBarcode(image, PositionOf(*list.Item(static_cast<unsigned>(i))));
  }
}

}  // namespace tnbc

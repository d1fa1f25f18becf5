// CImageCreator: a view of the host's page (a validated DibSource) that hands its unchanged
// pixels to the scan passes: a fresh copy, the median-filtered page, and the source pixels
// of barcode areas an earlier pass blanked.
#pragma once

#include <cstdint>
#include <memory>

#include "barcode/1d/DibSourceCheck.h"
#include "barcode/1d/c1DBarcodeScanner.h"
#include "barcode/common/CImage.h"

namespace tnbc {

class CImageCreator {
 public:
  // The page must have passed IsUsableDibSource, which filled `page`.
  CImageCreator(const DibSource* source, const DibSourceHeader& page);
  virtual ~CImageCreator() = default;

  // A new owned image of the page's size holding the source pixels and resolution
  // (throws CBarcodeNgException 10 when it cannot be allocated).
  CImage* CreateSourceImage() const;
  // Copies the source pixels and resolution into an image of the same size: one block copy
  // when the row lengths agree, else the shorter row length per row.
  void GetSourceImage(CImage& image) const;
  // 3 x 3 majority filter of the whole image, then (unless keepLines) long horizontal and
  // vertical lines removed; when `beforeLines` is given, it receives a copy of the filtered
  // image as it was before when a line was removed, and is left empty when none was (the
  // image is then that page). Throws 10 when the filter or the copy runs out of memory, 999
  // when the filter fails otherwise.
  static void ImproveImage(CImage& image, bool keepLines,
                           std::unique_ptr<CImage>* beforeLines = nullptr);
  // Puts the source pixels of every listed quadrilateral back into the image.
  void AddBarcodes(CImage& image, const IBarcodeList& list) const;
  // The source pixels with every listed quadrilateral whitened.
  void GetSourceImageWithoutBarcodes(CImage& image, const IBarcodeList& list) const;

  int32_t width;
  int32_t height;
  uint32_t horizontalDpi;
  uint32_t verticalDpi;
  int32_t rowLength;
  const unsigned char* pixels;
};

}  // namespace tnbc

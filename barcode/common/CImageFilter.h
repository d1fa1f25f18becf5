// CImageFilter: in-place filters over a whole CImage.
#pragma once

#include <memory>

#include "barcode/common/CImage.h"

namespace tnbc {

class CImageFilter {
 public:
  // Inverts every stored byte (stride x height, the bits after the last pixel included).
  static void Negative(CImage& image);
  // Whitens the top and bottom rows (whole bytes) and pixels 0 and width - 1 of every row.
  static void OnePixelBorder(CImage& image);
  // Whitens isolated black pixels and blackens isolated white ones (rows 1 to height - 2,
  // pixels 1 to 8 x (bytes - 1)); nothing for height < 3 or width <= 8.
  static void FillOnePixelHoles(CImage& image);
  // Turns the image upside down. Throws CBarcodeNgException 10 (image unchanged) when the
  // temporary row cannot be allocated.
  static void FlipImage(CImage& image);
  // Blackens every white run shorter than maxGap (runs at the row or column ends included).
  static void RemoveHorizontalWhiteGaps(CImage& image, unsigned maxGap);
  static void RemoveVerticalWhiteGaps(CImage& image, unsigned maxGap);
  // Whitens black runs of at least 3/4 of the width (height); only above 400 pixels. With
  // `before` (holding no image), a copy of the image as it was (its region of interest
  // kept) is put there before the first pixel changes: it stays empty when none does.
  static void RemoveLongHorizontalLines(CImage& image, std::unique_ptr<CImage>* before = nullptr);
  static void RemoveLongVerticalLines(CImage& image, std::unique_ptr<CImage>* before = nullptr);
};

}  // namespace tnbc

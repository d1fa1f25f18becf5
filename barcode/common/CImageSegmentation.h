// CImageSegmentation: labels the 8-connected black components of a region of a CImage in
// one top-to-bottom pass over run lists, and traces the outer contour and side profiles of
// the components it keeps.
#pragma once

#include "barcode/common/CImage.h"
#include "barcode/common/CRoi.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlob.h"
#include "barcode/common/cBlobList.h"

namespace tnbc {

class CImageSegmentation {
 public:
  // Whitens the image's one-pixel frame, then adds the components of the region that pass
  // the limits to `out`, in the reverse order of their completion (a component is
  // complete on the first row that holds none of its pixels; row roi.bottom is never
  // read). The region is limited to the image. Answers 0, or 10 when an allocation fails
  // (blobs already added stay in `out`).
  static int GetImageSegments(cBlobList& out, CImage& image, SegmentationParameters params,
                              const CRoi& roi);
  // GetImageSegments for callers that read of each blob only its box, start point, fill
  // ratio, chain length and contour point count: with compute profiles set the contour is
  // walked and counted as for GetImageSegments, but neither its points nor the profiles are
  // stored (the contour point array stays empty, the profiles keep their initial values).
  static int GetImageSegmentContours(cBlobList& out, CImage& image, SegmentationParameters params,
                                     const CRoi& roi);
  // A new blob with blob's start point, box and pixel measure, its contour traced and its
  // profiles filled. Throws CBarcodeNgException 10 when an allocation fails.
  static void CheckProfiles(const CImage& image, const cBlob& blob, cBlob*& result);
  // Moore-neighbour trace (clockwise) from the blob's start point; `codes` must have room
  // for width x height x 2 + 1 codes, which bounds the trace. Pixels outside the image
  // count as white. length = number of codes including the final 0.
  static void ComputeChainCode(const CImage& image, const cBlob& blob, char* codes, unsigned& length);
  // The chain length and the contour point count ComputeChainCode and
  // TransformChainCodeToProfiles would give the blob, without storing codes or points.
  static void CountContour(const CImage& image, cBlob& blob);
  // Stores the chain length, makes room for `length` contour points and walks the chain,
  // recording every position inside the blob's box and updating the four profiles.
  static void TransformChainCodeToProfiles(cBlob& blob, const char* codes, unsigned length);
};

}  // namespace tnbc

// CImageSegmentation: labels the 8-connected black components of a region of a CImage in
// one top-to-bottom pass over run lists, and traces the outer contour and side profiles of
// the components it keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/common/CImage.h"
#include "barcode/common/CRoi.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlob.h"
#include "barcode/common/cBlobList.h"

namespace tnbc {

// A component as segmentation completed it, before any limit was applied: its start point
// (the first pixel of its top row), its box and its pixel count.
struct SegmentRecord {
  int32_t startX;
  int32_t startY;
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
  uint64_t pixels;
};

class CImageSegmentation {
 public:
  // Whitens the image's one-pixel frame, then adds the components of the region that pass
  // the limits to `out`, in the reverse order of their completion (a component is
  // complete on the first row that holds none of its pixels; row roi.bottom is never
  // read). The region is limited to the image. Answers 0, or 10 when an allocation fails
  // (blobs already added stay in `out`).
  static int GetImageSegments(cBlobList& out, CImage& image, SegmentationParameters params,
                              const CRoi& roi);
  // GetImageSegments that also appends every component it completes, kept or not, to
  // `completed` in the order of completion.
  static int GetImageSegments(cBlobList& out, CImage& image, SegmentationParameters params, const CRoi& roi,
                              std::vector<SegmentRecord>& completed);
  // GetImageSegments that adds no blobs: the components that pass the limits are appended to
  // `kept` in the order of their completion (the reverse of the blob list's order), and
  // every completed component to `completed` when given.
  static int GetImageSegmentRecords(std::vector<SegmentRecord>& kept, CImage& image, SegmentationParameters params,
                                    const CRoi& roi, std::vector<SegmentRecord>* completed = nullptr);
  // GetImageSegments of `roi` worked out from `completed`, the record of a segmentation of
  // the image's whole interior (see CoversInterior) while it held the same pixels: when
  // every recorded component lies either inside the pixels the region reads or wholly
  // outside them, the region's components are the ones inside, completed in the same order,
  // and the same blobs are added to `out` in the same order (contours and profiles traced
  // on `image` when compute profiles is set); `status` takes GetImageSegments' answer.
  // False, with nothing added, when a component crosses the region's bounds.
  static bool SegmentsFromRecords(cBlobList& out, const CImage& image, SegmentationParameters params, const CRoi& roi,
                                  const std::vector<SegmentRecord>& completed, int& status);
  // SegmentsFromRecords that adds no blobs: the components it would add are appended to
  // `kept` in the order of their completion, as GetImageSegmentRecords keeps them.
  static bool SegmentRecordsFromRecords(std::vector<SegmentRecord>& kept, const CImage& image,
                                        SegmentationParameters params, const CRoi& roi,
                                        const std::vector<SegmentRecord>& completed, int& status);
  // Whether a segmentation of `roi` reads every pixel inside the image's one-pixel frame.
  static bool CoversInterior(const CImage& image, const CRoi& roi);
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
  // The same for a blob given by its start point and box.
  static void CountContour(const CImage& image, int32_t startX, int32_t startY, int32_t left, int32_t right,
                           int32_t top, int32_t bottom, uint32_t& chainLength, uint32_t& points);
  // Stores the chain length, makes room for `length` contour points and walks the chain,
  // recording every position inside the blob's box and updating the four profiles.
  static void TransformChainCodeToProfiles(cBlob& blob, const char* codes, unsigned length);
};

}  // namespace tnbc

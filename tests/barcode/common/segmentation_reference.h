// The plain form of the component labelling, contour trace and profiles, kept beside the
// library's tuned one: run lists from CPixelsParser, a blob object per component, a trace
// that tests every neighbour through CImage::IsBlackPixel. The equivalence tests hold the
// library to every field this form produces.
#pragma once

#include "barcode/common/CImage.h"
#include "barcode/common/CRoi.h"
#include "barcode/common/SegmentationParameters.h"
#include "barcode/common/cBlob.h"
#include "barcode/common/cBlobList.h"

namespace segref {

int GetImageSegments(tnbc::cBlobList& out, tnbc::CImage& image, tnbc::SegmentationParameters params,
                     const tnbc::CRoi& roi);
void CheckProfiles(const tnbc::CImage& image, const tnbc::cBlob& blob, tnbc::cBlob*& result);
void ComputeChainCode(const tnbc::CImage& image, const tnbc::cBlob& blob, char* codes, unsigned& length);
void TransformChainCodeToProfiles(tnbc::cBlob& blob, const char* codes, unsigned length);

}  // namespace segref

// The TIFF plug-in (TIFF and BigTIFF through libtiff): its registration, the process-wide
// choice of BigTIFF for new files, and the procedures the registry calls.
#pragma once

#include "common/tn_export.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicTypes.h"

// 1 selects BigTIFF for files the plug-in creates from the next Open for writing on; any
// other value classic TIFF. Appended and read files keep their own form.
TN_EXTERN_C TN_EXPORT void TOVANIC_SetTiffOutputModel(int model);

// Row converters for LogLuv data: width float triplets X, Y, Z to linear R, G, B (scale is not
// used) and back.
TN_EXTERN_C TN_EXPORT void tiff_ConvertLineXYZToRGB(float* dst, const float* src, double scale,
                                                    int width);
TN_EXTERN_C TN_EXPORT void tiff_ConvertLineRGBToXYZ(float* dst, const float* src, int width);

namespace tovanic::tiffcodec {

// The format id InitTIFF received; every message of the plug-in is sent with it.
int FormatId();

// The registry's procedures over a TiffClientData (the plug-in data).
// Number of directories (pages); 0 for null data.
int PageCount(TovanicIO* io, void* handle, void* data);
TovanicBitmap* Load(TovanicIO* io, void* handle, int page, int flags, void* data, void* options);
// Writes the bitmap as one directory (its thumbnail as a sub-directory); page -1 for a
// single-image save, else the index of a page written page by page.
bool Save(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags, void* data,
          double quality);

// One directory: the bitmap, or its thumbnail (NewSubfileType 1, no page number). With
// hasThumbnail the directory reserves a sub-directory for the next one written. Failures are
// reported with the TIFF format id and answered false.
bool tiff_save_page(TovanicIO* io, TovanicBitmap* bitmap, void* handle, int page, int flags,
                    void* data, double quality, bool thumbnail, bool pageByPage,
                    bool hasThumbnail);

}  // namespace tovanic::tiffcodec

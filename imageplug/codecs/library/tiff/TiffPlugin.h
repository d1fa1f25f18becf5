// The TIFF plug-in (TIFF and BigTIFF through libtiff): its registration, the process-wide
// choice of BigTIFF for new files, and the procedures the registry calls.
#pragma once

#include "common/tn_export.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicTypes.h"

// 1 selects BigTIFF for files the plug-in creates from the next Open for writing on; any
// other value classic TIFF. Appended and read files keep their own form.
TN_EXTERN_C TN_EXPORT void TOVANIC_SetTiffOutputModel(int model);

namespace tovanic::tiffcodec {

// The format id InitTIFF received; every message of the plug-in is sent with it.
int FormatId();

// The registry's procedures over a TiffClientData (the plug-in data).
// Number of directories (pages); 0 for null data.
int PageCount(TovanicIO* io, void* handle, void* data);
TovanicBitmap* Load(TovanicIO* io, void* handle, int page, int flags, void* data, void* options);

}  // namespace tovanic::tiffcodec

// Multi-page files: reading records that keep a file's stream and plug-in data open while
// its pages are selected one by one, and writing records that append pages to a stream.
#pragma once

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// ---- Reading ---------------------------------------------------------------------------------
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_LoadFromHandleAppend(TOVANIC_FORMAT format,
                                                                  TovanicIO* io, void* handle);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_LoadAppendU(TOVANIC_FORMAT* format,
                                                         const char* path);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetPageCount(TovanicBitmap* record);
// A new bitmap of the page (the caller unloads it), or null.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_SelectPage(TovanicBitmap* record, int page,
                                                        bool headerOnly);
TN_EXTERN_C TN_EXPORT void* TOVANIC_GetNativePluginHandle(TovanicBitmap* record);
// 0 after filling the delays (hundredths of a second in the low 16 bits of each element);
// 1 for a null record, a record without a stream or one that is not a GIF record.
TN_EXTERN_C TN_EXPORT int TOVANIC_GetGifFramesDelay(TovanicBitmap* record, int frameCount,
                                                    int32_t* delays);

// ---- Writing ---------------------------------------------------------------------------------
// 0 on success, 12 when the file cannot be created.
TN_EXTERN_C TN_EXPORT int TOVANIC_BeginMultiBitmapToFile(TOVANIC_FORMAT format, const char* path,
                                                         TovanicBitmap** record);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_BeginMultiBitmapToHandle(TOVANIC_FORMAT format,
                                                                      TovanicIO* io,
                                                                      void* handle);
TN_EXTERN_C TN_EXPORT bool TOVANIC_AppendPage(TovanicBitmap* record, TovanicBitmap* bitmap,
                                              int flags, double quality);

namespace tovanic {
// Makes TOVANIC_Unload close page-by-page records (kept TIFF metadata, plug-in Close, the
// owned file). Called wherever records are made; repeated calls do nothing more.
void InstallPageRecordUnload();
}  // namespace tovanic

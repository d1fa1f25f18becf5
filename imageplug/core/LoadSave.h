// Load and save routing: the exported loads and saves, the shared load worker with its
// post-processing, and the shared save worker with the per-format conversions.
#pragma once

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// ---- Exports -----------------------------------------------------------------------------
// Loads a file; the format detected from its name and signature is written through format.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_LoadU(TOVANIC_FORMAT* format, const char* path,
                                                   bool headerOnly, bool firstPageOnly,
                                                   bool rawPreview, bool keepCmyk, bool applyIcc,
                                                   void* options, float scale);
// A null io means the handle holds a file descriptor.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_LoadFromHandle(TOVANIC_FORMAT format, TovanicIO* io,
                                                            void* handle, bool headerOnly,
                                                            bool firstPageOnly, bool rawPreview,
                                                            bool keepCmyk, bool applyIcc,
                                                            void* options, float scale);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_LoadFromMemory(TOVANIC_FORMAT format,
                                                            TovanicMemory* stream,
                                                            bool headerOnly, bool firstPageOnly,
                                                            bool rawPreview, bool keepCmyk,
                                                            bool applyIcc, void* options,
                                                            float scale);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_LoadFromMemoryEx(TOVANIC_FORMAT format,
                                                              TovanicMemory* stream, int flags,
                                                              bool firstPageOnly, void* options,
                                                              float scale);
// A null io means the handle is a TovanicMemory.
TN_EXTERN_C TN_EXPORT bool TOVANIC_SaveToHandle(TOVANIC_FORMAT format, TovanicBitmap* bitmap,
                                                TovanicIO* io, void* handle, int flags,
                                                double quality);
// 0 success, 1 failure (the file at the path is left as it was), 12 file not creatable.
TN_EXTERN_C TN_EXPORT int TOVANIC_SaveToFile(TOVANIC_FORMAT format, TovanicBitmap* bitmap,
                                             const char* path, int flags, double quality);

// ---- Workers shared with the codecs ------------------------------------------------------
// Loads through a private copy of io (the descriptor set when io is null). Returns a bitmap,
// a page-by-page record (several pages, or keepOpen), or null.
TovanicBitmap* TOVANIC_LoadFromHandle_Internal(int format, TovanicIO* io, void* handle, int flags,
                                               bool firstPageOnly, void* options, float scale,
                                               bool keepOpen);
// One Load of the plug-in, then rescaling, CMYK to RGB and the embedded profile by the flags.
TovanicBitmap* TOVANIC_LoadHandler(int format, TovanicIO* io, void* handle, int page, int flags,
                                   void* data, void* options, float scale);
// Converts the bitmap to a form the format takes (a temporary copy) and runs the plug-in.
bool TOVANIC_SaveToHandle_Internal(int format, TovanicBitmap* bitmap, TovanicIO* io,
                                   void* handle, int flags, double quality);

namespace tovanic::routing {

// Load flags of the option-style loads.
int OptionFlags(int format, bool headerOnly, bool rawPreview, bool keepCmyk, bool applyIcc,
                void** options);

// What the save routing does with a bitmap before a save to the format.
enum class SaveForm {
  kAsIs,
  kTo24,
  kTo32,
  kTo8,
  kTo16Bits555,
  kToGreyscale,
  kToRGBF,
  kToRGBAF,
  kRefuse,
};
SaveForm SaveFormFor(int format, TovanicBitmap* bitmap, int flags);

}  // namespace tovanic::routing

// Bitmap record exports: creation, cloning and release, pixel-buffer ownership, geometry,
// palette, masks, background colour, transparency, colour type, thumbnail and ICC block.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// Creation and release.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_CreateBitmap(int headerOnly, TOVANIC_IMAGE_TYPE type,
                                                          int alphaType, int topDown, int width,
                                                          int height, int bpp, unsigned redMask,
                                                          unsigned greenMask, unsigned blueMask,
                                                          unsigned alphaMask);
// Takes no depth, masks, alpha type or row order; a caller that has to choose these itself goes
// through TOVANIC_CreateBitmap.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_CreateBitmapType(TOVANIC_IMAGE_TYPE type, int width,
                                                              int height);
// The stride is passed in rather than worked out from width and bpp, because the rows of an
// existing buffer may be padded differently from what StrideFor gives. Unlike
// TOVANIC_CreateBitmap, there is no parameter for an alpha mask.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_CreateFromRawBits(
    uint8_t* bits, TOVANIC_IMAGE_TYPE type, int alphaType, int topDown, int width, int height,
    unsigned stride, int bpp, unsigned redMask, unsigned greenMask, unsigned blueMask);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_Clone(TovanicBitmap* bitmap);
// The page-record hook described below runs while the record's other members are still in place,
// so a hook may read them; moving it later in the release would take that away.
TN_EXTERN_C TN_EXPORT void TOVANIC_Unload(TovanicBitmap* bitmap);

// Pixel buffer.
TN_EXTERN_C TN_EXPORT void* TOVANIC_Allocate(size_t size, void** out, int zero);
TN_EXTERN_C TN_EXPORT void TOVANIC_Free(void* block, void* sameBlock);
// The block and the first pixel byte travel as two pointers, so bits need not equal buffer. Keep
// both, since the address of the pixels alone does not tell where the block starts.
TN_EXTERN_C TN_EXPORT void TOVANIC_AttachData(TovanicBitmap* bitmap, void* buffer, uint8_t* bits,
                                              uint64_t size);
// Hands back the same three values that TOVANIC_AttachData takes, through out parameters. Check
// the result before using them.
TN_EXTERN_C TN_EXPORT bool TOVANIC_DetachData(TovanicBitmap* bitmap, void** buffer,
                                              uint8_t** bits, uint64_t* size);
TN_EXTERN_C TN_EXPORT void TOVANIC_FreeBits(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT void TOVANIC_SetBits(TovanicBitmap* bitmap, uint8_t* bits);
TN_EXTERN_C TN_EXPORT void TOVANIC_SetExternalData(TovanicBitmap* bitmap, int external);
TN_EXTERN_C TN_EXPORT uint8_t* TOVANIC_GetBits(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT void* TOVANIC_GetMemorySection(TovanicBitmap* bitmap);
// The result has 32 bits while TOVANIC_AttachData and TOVANIC_DetachData carry the size in 64, so
// a size of 4294967296 bytes or more cannot be expressed here.
TN_EXTERN_C TN_EXPORT uint32_t TOVANIC_GetSize(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT bool TOVANIC_HasPixels(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT bool TOVANIC_IsTopDown(TovanicBitmap* bitmap);

// Geometry and rows.
TN_EXTERN_C TN_EXPORT int TOVANIC_GetWidth(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetHeight(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetBPP(TovanicBitmap* bitmap);
// The 32-bit range is why StrideFor works in 64 bits and leaves a check to its caller: 2147483647
// pixels at 32 bpp need 8589934588 bytes a row, which does not fit here.
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_GetStride(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetImageType(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetAlphaType(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int64_t TOVANIC_GetLine(TovanicBitmap* bitmap);
// For scale, under the rounding StrideFor uses, 10 pixels at 24 bpp fill 30 bytes and give a
// stride of 32, while 33 pixels at 1 bpp fill 5 bytes and give 8.
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_CalculateStride(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT uint8_t* TOVANIC_GetScanLineTopDown(TovanicBitmap* bitmap, int y);
// Counts y from the opposite edge to TOVANIC_GetScanLineTopDown: in a bitmap 100 rows high, row 0
// of one is row 99 of the other.
TN_EXTERN_C TN_EXPORT uint8_t* TOVANIC_GetScanLineDownTop(TovanicBitmap* bitmap, int y);
TN_EXTERN_C TN_EXPORT bool TOVANIC_ForceTopDown(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT bool TOVANIC_ForceDownTop(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetDotsPerMeterX(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetDotsPerMeterY(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT void TOVANIC_SetDotsPerMeterX(TovanicBitmap* bitmap, int value);
TN_EXTERN_C TN_EXPORT void TOVANIC_SetDotsPerMeterY(TovanicBitmap* bitmap, int value);

// Palette, masks, background, transparency.
TN_EXTERN_C TN_EXPORT RGBQUAD* TOVANIC_GetPalette(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_GetColorsUsed(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT bool TOVANIC_HasMasks(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_GetRedMask(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_GetGreenMask(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_GetBlueMask(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_GetAlphaMask(TovanicBitmap* bitmap);
// Fills three masks in one call; the alpha mask is not among them and has to be read with
// TOVANIC_GetAlphaMask.
TN_EXTERN_C TN_EXPORT bool TOVANIC_GetMasks(TovanicBitmap* bitmap, unsigned* red, unsigned* green,
                                            unsigned* blue);
TN_EXTERN_C TN_EXPORT bool TOVANIC_HasBackgroundColor(TovanicBitmap* bitmap);
// The colour comes back through the pointer and the result reports success, so test the result
// before reading colour.
TN_EXTERN_C TN_EXPORT bool TOVANIC_GetBackgroundColor(TovanicBitmap* bitmap, RGBQUAD* colour);
TN_EXTERN_C TN_EXPORT bool TOVANIC_SetBackgroundColor(TovanicBitmap* bitmap,
                                                      const RGBQUAD* colour);
// Returns nothing, so a caller gets no direct sign of whether the table was taken. The count
// travels separately because the pointer does not carry the table's length.
TN_EXTERN_C TN_EXPORT void TOVANIC_SetTransparencyTable(TovanicBitmap* bitmap,
                                                        const uint8_t* alphas, int count);
TN_EXTERN_C TN_EXPORT bool TOVANIC_IsTransparent(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT bool TOVANIC_HasGrayPalette(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetPhotoMetric(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetColorType(TovanicBitmap* bitmap);

// Thumbnail.
TN_EXTERN_C TN_EXPORT bool TOVANIC_SetThumbnail(TovanicBitmap* bitmap, TovanicBitmap* thumbnail);
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_GetThumbnail(TovanicBitmap* bitmap);

// ICC block.
TN_EXTERN_C TN_EXPORT TovanicICCProfile* TOVANIC_GetICCProfile(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT TovanicICCProfile* TOVANIC_CreateICCProfile(TovanicBitmap* bitmap,
                                                                  const char* description,
                                                                  const void* data, int length);
// Gives only success or failure, unlike TOVANIC_CreateICCProfile, which returns the profile; after
// a success the caller fetches it with TOVANIC_GetICCProfile.
TN_EXTERN_C TN_EXPORT bool TOVANIC_CreateICCProfileFromFile(TovanicBitmap* bitmap,
                                                            const char* path);
TN_EXTERN_C TN_EXPORT void TOVANIC_DestroyICCProfile(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT bool TOVANIC_HasICCProfile(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT uint32_t TOVANIC_GetICCProfileLength(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT void* TOVANIC_GetICCProfileData(TovanicBitmap* bitmap);
TN_EXTERN_C TN_EXPORT const char* TOVANIC_GetICCProfileDescription(TovanicBitmap* bitmap);

namespace tovanic {

// Stride of a row of width pixels at bpp: the row's bytes rounded up to 4. Computed in
// 64 bits; the caller checks it against the 32-bit field.
uint64_t StrideFor(uint64_t width, uint64_t bpp);

// Records opened or written page by page carry members that the multi-page code releases.
// Unload calls this hook (when installed) before it frees anything else; the hook releases
// the page members and sets them to null. Without a hook, Unload releases the current page
// bitmap, the kept metadata and the private procedures (malloc'ed) itself.
typedef void (*PageRecordUnloadHook)(TovanicBitmap* record);
// Takes no record, so the installed hook is not tied to a single bitmap. Install it before page
// records are unloaded, or Unload falls back to releasing the three members named above by itself.
// A hook must null what it releases, so that no later step of the unload can free the same member
// twice.
void SetPageRecordUnloadHook(PageRecordUnloadHook hook);
// The record is taken as const, so asking does not change it and can be done before deciding how
// to release it.
bool IsPageRecord(const TovanicBitmap* bitmap);

}  // namespace tovanic

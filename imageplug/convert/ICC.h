// ICC colour management over Little CMS 2: a bitmap brought to sRGB through a profile,
// profiles and transforms ("engines") for the host, and transforms over caller-owned rows.
// Profiles and engines are opaque handles (Little CMS objects).
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

typedef void* TovanicICCHandle;

// A new bitmap whose pixels went from the profile's colour space to sRGB (perceptual), alpha
// kept; null when the data is not a usable profile or the bitmap cannot be handled.
TN_EXTERN_C TN_EXPORT TovanicBitmap* TOVANIC_ApplyICCProfileRGB(TovanicBitmap* bitmap,
                                                                const void* profileData,
                                                                uint32_t profileLength);

TN_EXTERN_C TN_EXPORT TovanicICCHandle TOVANIC_OpenICCProfile(const void* data, uint32_t length);
TN_EXTERN_C TN_EXPORT TovanicICCHandle TOVANIC_CreatesRGBProfileTHR();
TN_EXTERN_C TN_EXPORT TovanicICCHandle TOVANIC_CreateGrayProfileTHR();
TN_EXTERN_C TN_EXPORT bool TOVANIC_CloseICCProfile(TovanicICCHandle profile);

TN_EXTERN_C TN_EXPORT TovanicICCHandle TOVANIC_CreateGraytoGrayEngine(TovanicICCHandle input,
                                                                      TovanicICCHandle output);
TN_EXTERN_C TN_EXPORT TovanicICCHandle TOVANIC_CreateRGBtoBGREngine(TovanicICCHandle input,
                                                                    TovanicICCHandle output);
TN_EXTERN_C TN_EXPORT TovanicICCHandle TOVANIC_CreateCMYKtoBGRAEngine(TovanicICCHandle input,
                                                                      TovanicICCHandle output);
TN_EXTERN_C TN_EXPORT void TOVANIC_CloseICCEngine(TovanicICCHandle engine);

// Row transforms over a caller's buffer; a negative stride walks the rows upward from bits.
// 0 done, 2 bad argument (null buffer or engine, negative width, rows too short for the
// engine's pixels), 3 out of memory.
TN_EXTERN_C TN_EXPORT int TOVANIC_ApplyICCProfile(uint8_t* bits, int width, int height,
                                                  int stride, TovanicICCHandle engine,
                                                  int setOpaque);
TN_EXTERN_C TN_EXPORT int TOVANIC_ApplyICCProfile32(uint8_t* bits, int width, int height,
                                                    int stride, TovanicICCHandle engine);

// Animation tags of GIF frames and the exports that set the ones the GIF writer reads.
#pragma once

#include <cstdint>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

TN_EXTERN_C TN_EXPORT void TOVANIC_WriteFrameDelay(TovanicBitmap* bitmap, int milliseconds);
TN_EXTERN_C TN_EXPORT void TOVANIC_WriteLoopCount(TovanicBitmap* bitmap, int count);
TN_EXTERN_C TN_EXPORT void TOVANIC_WriteFrameDisposal(TovanicBitmap* bitmap, int disposal);

namespace tovanic {
namespace gif {

// Stores a copy of a tag built from the arguments (the value is copied only when length
// equals count x the type's width); the description comes from the animation tag table.
bool SetMetadataValue(TOVANIC_MDMODEL model, TovanicBitmap* bitmap, const char* key,
                      uint16_t id, uint16_t type, uint32_t count, uint32_t length,
                      const void* value);

// The value of a tag that exists with the given type and holds at least one value.
const void* GetTypedTag(TOVANIC_MDMODEL model, TovanicBitmap* bitmap, const char* key,
                        uint16_t type, uint32_t* count = nullptr);

}  // namespace gif
}  // namespace tovanic

// Metadata store and tag API: the per-bitmap map (model -> key -> tag), the exported tag
// record operations and the text form of tag values.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// Keys compare as byte strings (std::string compares by unsigned byte).
typedef std::map<std::string, TovanicMetadata*> TovanicTagMap;

struct TovanicMetadataMap {
  std::map<int, TovanicTagMap*> models;
};

struct TovanicMetadataSearchData {
  uint64_t next;  // index of the next tag to hand out
  TovanicTagMap* tags;
};

// ---- Map operations (decorated exports) -----------------------------------------------
TN_EXPORT TovanicMetadataMap* TOVANIC_CreateMetadataMap();
TN_EXPORT void TOVANIC_ReleaseMetadata(TovanicMetadataMap* map);
TN_EXPORT bool TOVANIC_GetMetadata(TOVANIC_MDMODEL model, TovanicBitmap* bitmap,
                                   const char* key, TovanicMetadata** tag);
TN_EXPORT TovanicMetadataSearch* TOVANIC_FindFirstMetadata(TOVANIC_MDMODEL model,
                                                           TovanicMetadataMap* map,
                                                           TovanicMetadata** tag);
TN_EXPORT unsigned TOVANIC_GetMetadataCount(TOVANIC_MDMODEL model, TovanicMetadataMap* map);
TN_EXPORT TovanicMetadataMap* TOVANIC_CloneMetadata(TovanicMetadataMap* map);
TN_EXPORT bool TOVANIC_CloneBitmapMetadata(TovanicBitmap* destination, TovanicBitmap* source,
                                           bool withThumbnail);

// ---- Map operations (plain exports) ---------------------------------------------------
TN_EXTERN_C TN_EXPORT bool TOVANIC_SetMetadata(TOVANIC_MDMODEL model, TovanicBitmap* bitmap,
                                               const char* key, TovanicMetadata* tag);
TN_EXTERN_C TN_EXPORT TovanicMetadataSearch* TOVANIC_FindFirstMetadata(TOVANIC_MDMODEL model,
                                                                       TovanicBitmap* bitmap,
                                                                       TovanicMetadata** tag);
TN_EXTERN_C TN_EXPORT bool TOVANIC_FindNextMetadata(TovanicMetadataSearch* search,
                                                    TovanicMetadata** tag);
TN_EXTERN_C TN_EXPORT void TOVANIC_FindCloseMetadata(TovanicMetadataSearch* search);
TN_EXTERN_C TN_EXPORT unsigned TOVANIC_GetMetadataCount(TOVANIC_MDMODEL model,
                                                        TovanicBitmap* bitmap);

// ---- Tag operations -------------------------------------------------------------------
TN_EXTERN_C TN_EXPORT TovanicMetadata* TOVANIC_CreateTag();
TN_EXTERN_C TN_EXPORT void TOVANIC_DeleteTag(TovanicMetadata* tag);
TN_EXPORT TovanicMetadata* TOVANIC_CloneTag(TovanicMetadata* tag);

TN_EXTERN_C TN_EXPORT const char* TOVANIC_GetTagKey(TovanicMetadata* tag);
TN_EXTERN_C TN_EXPORT uint16_t TOVANIC_GetTagID(TovanicMetadata* tag);
TN_EXTERN_C TN_EXPORT uint16_t TOVANIC_GetTagGroup(TovanicMetadata* tag);
TN_EXTERN_C TN_EXPORT uint16_t TOVANIC_GetTagType(TovanicMetadata* tag);
TN_EXTERN_C TN_EXPORT uint32_t TOVANIC_GetTagCount(TovanicMetadata* tag);
TN_EXTERN_C TN_EXPORT uint32_t TOVANIC_GetTagLength(TovanicMetadata* tag);
TN_EXTERN_C TN_EXPORT const void* TOVANIC_GetTagValue(TovanicMetadata* tag);

TN_EXTERN_C TN_EXPORT bool TOVANIC_SetTagKey(TovanicMetadata* tag, const char* key);
TN_EXPORT bool TOVANIC_SetTagDescription(TovanicMetadata* tag, const char* description);
TN_EXTERN_C TN_EXPORT bool TOVANIC_SetTagID(TovanicMetadata* tag, uint16_t id);
TN_EXTERN_C TN_EXPORT bool TOVANIC_SetTagGroup(TovanicMetadata* tag, uint16_t model);
TN_EXTERN_C TN_EXPORT bool TOVANIC_SetTagType(TovanicMetadata* tag, uint16_t type);
TN_EXTERN_C TN_EXPORT bool TOVANIC_SetTagCount(TovanicMetadata* tag, uint32_t count);
TN_EXTERN_C TN_EXPORT bool TOVANIC_SetTagLength(TovanicMetadata* tag, uint32_t length);
// Copies length bytes from source; refused unless count x width(type) equals the length.
TN_EXTERN_C TN_EXPORT bool TOVANIC_SetTagValue(TovanicMetadata* tag, const void* source);

// Width in bytes of one value of a type (0 for unknown types).
TN_EXPORT unsigned TOVANIC_TagDataWidth(uint16_t type);

// Text form of a value; the caller frees it with free. Null for a null value or length 0.
TN_EXTERN_C TN_EXPORT char* TOVANIC_GetTagValueString(const void* value, uint16_t id,
                                                      uint16_t type, uint32_t count,
                                                      uint32_t length);

// A zero-filled buffer of size bytes for a tag value (caller frees it with free).
void* AllocateTagBuffer(size_t size);

namespace tovanic {
// True when count x width(type) equals length, computed without wrap-around.
bool TagSizeIsConsistent(uint32_t count, uint16_t type, uint32_t length);
// Deep copy of every model, animation included (used when a whole bitmap is cloned).
TovanicMetadataMap* CloneMetadataMapAll(TovanicMetadataMap* map);
}  // namespace tovanic

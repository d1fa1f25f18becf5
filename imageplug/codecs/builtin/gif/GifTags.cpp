/*
 * Builds typed metadata tags on a bitmap and reads them back with checks. The three exported
 * setters each wrap one integer as a single-value animation tag and hand it to the shared tag
 * builder. The reader works the other way, giving out a value only after type, count and length
 * agree. The setters return nothing and swallow exceptions, so a caller gets no sign of failure.
 */
#include "imageplug/codecs/builtin/gif/GifTags.h"

#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TagLib.h"

namespace tovanic {
namespace gif {

bool SetMetadataValue(TOVANIC_MDMODEL model, TovanicBitmap* bitmap, const char* key,
                      uint16_t id, uint16_t type, uint32_t count, uint32_t length,
                      const void* value) {
  TovanicMetadata* tag = TOVANIC_CreateTag();
  if (tag == nullptr) return false;
  bool ok = TOVANIC_SetTagKey(tag, key);
  const char* description = TagLib::instance().getTagDescription(TagLib::ANIMATION, id);
  if (description != nullptr) TOVANIC_SetTagDescription(tag, description);
  // The && chain stops at the first setter that fails, and the later steps are then skipped
  // through ok.
  ok = ok && TOVANIC_SetTagID(tag, id) && TOVANIC_SetTagType(tag, type) &&
       TOVANIC_SetTagCount(tag, count) && TOVANIC_SetTagLength(tag, length);
  // A null value or mismatched size does not clear ok, so the tag is still stored, just without a
  // value.
  if (ok && value != nullptr && TagSizeIsConsistent(count, type, length))
    ok = TOVANIC_SetTagValue(tag, value);
  if (ok) ok = TOVANIC_SetMetadata(model, bitmap, key, tag);
  // Reached on success and failure alike, since the temporary tag belongs to this function.
  TOVANIC_DeleteTag(tag);
  return ok;
}

const void* GetTypedTag(TOVANIC_MDMODEL model, TovanicBitmap* bitmap, const char* key,
                        uint16_t type, uint32_t* count) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(model, bitmap, key, &tag) || tag == nullptr) return nullptr;
  if (TOVANIC_GetTagType(tag) != type || TOVANIC_GetTagCount(tag) == 0) return nullptr;
  const uint32_t n = TOVANIC_GetTagCount(tag);
  if (!TagSizeIsConsistent(n, type, TOVANIC_GetTagLength(tag))) return nullptr;
  // Written only once every check has passed; on a nullptr return the caller's count is unchanged.
  if (count != nullptr) *count = n;
  return TOVANIC_GetTagValue(tag);
}

}  // namespace gif
}  // namespace tovanic

void TOVANIC_WriteFrameDelay(TovanicBitmap* bitmap, int milliseconds) {
  if (bitmap == nullptr) return;
  try {
    TOVANIC_SetMetadata(TOVANIC_MD_ANIMATION, bitmap, nullptr, nullptr);
    const uint32_t value = static_cast<uint32_t>(milliseconds);
    tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, bitmap, "FrameTime", 0,
                                   TOVANIC_MDT_LONG, 1, 4, &value);
  } catch (...) {
  }
}

void TOVANIC_WriteLoopCount(TovanicBitmap* bitmap, int count) {
  if (bitmap == nullptr) return;
  try {
    // A negative count wraps: -1 is stored as 4294967295.
    const uint32_t value = static_cast<uint32_t>(count);
    tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, bitmap, "Loop", 0, TOVANIC_MDT_LONG, 1,
                                   4, &value);
  } catch (...) {
  }
}

void TOVANIC_WriteFrameDisposal(TovanicBitmap* bitmap, int disposal) {
  if (bitmap == nullptr) return;
  try {
    // Only the low eight bits are kept, so 258 becomes 2 and -1 becomes 255.
    const uint8_t value = static_cast<uint8_t>(static_cast<unsigned>(disposal) & 0xFF);
    tovanic::gif::SetMetadataValue(TOVANIC_MD_ANIMATION, bitmap, "DisposalMethod", 0,
                                   TOVANIC_MDT_BYTE, 1, 1, &value);
  } catch (...) {
  }
}

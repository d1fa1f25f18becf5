/*
 * Keeps the metadata of bitmaps as a two-level map, model number to tag map and key to tag, and
 * provides the tags themselves. A tag is built by creating it, setting type, count and length, and
 * then its value, because the value setter checks the other three against each other. Storing a
 * tag puts a deep copy in the bitmap's map, so the caller still owns the tag it passed, while
 * lookups and searches hand out pointers the map owns. Tag memory comes from malloc and calloc and
 * is released with free; maps and search records use new and delete.
 */
#include "imageplug/core/MetadataStore.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/TagLib.h"

namespace {

// The tag ids that get special handling: the first is length-checked when a tag is stored, the
// other three override the declared type when a value is turned into text.
constexpr uint16_t kTransferFunctionId = 301;
constexpr uint16_t kUserCommentId = 37510;
constexpr uint16_t kGpsProcessingMethodId = 27;
constexpr uint16_t kGpsAreaInformationId = 28;

// Width of one value per type, types 0 to 18.
constexpr unsigned kTypeWidth[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 4, 0, 8, 8, 8};

char* CopyText(const char* text) {
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

TovanicTagData* Data(TovanicMetadata* tag) { return tag == nullptr ? nullptr : tag->data; }

// Releases the tags along with the map, since a tag map owns its entries. Null entries are fine
// because TOVANIC_DeleteTag ignores null.
void DeleteTagMap(TovanicTagMap* tags) {
  if (tags == nullptr) return;
  for (auto& entry : *tags) TOVANIC_DeleteTag(entry.second);
  delete tags;
}

// Deep copy of a model's tags; throws std::bad_alloc when memory is short.
TovanicTagMap* CloneTagMap(const TovanicTagMap& source) {
  TovanicTagMap* copy = new TovanicTagMap();
  try {
    for (const auto& entry : source) {
      TovanicMetadata* clone = TOVANIC_CloneTag(entry.second);
      // Until the insertion succeeds the clone belongs to nobody, so a throwing insertion has to
      // release it here; the outer handler then releases the entries already copied.
      try {
        (*copy)[entry.first] = clone;
      } catch (...) {
        TOVANIC_DeleteTag(clone);
        throw;
      }
    }
  } catch (...) {
    DeleteTagMap(copy);
    throw;
  }
  return copy;
}

// Copies model by model. Without withAnimation the TOVANIC_MD_ANIMATION model is left out, which
// is how TOVANIC_CloneMetadata and CloneMetadataMapAll differ. Null comes back only when the outer
// map itself can't be allocated; a later shortage gives a map with fewer models, so a non-null
// result doesn't prove a complete copy.
TovanicMetadataMap* CloneMap(const TovanicMetadataMap& source, bool withAnimation) {
  TovanicMetadataMap* copy = new (std::nothrow) TovanicMetadataMap();
  if (copy == nullptr) return nullptr;
  try {
    for (const auto& model : source.models) {
      if (model.second == nullptr) continue;
      if (!withAnimation && model.first == TOVANIC_MD_ANIMATION) continue;
      TovanicTagMap* tags = CloneTagMap(*model.second);
      try {
        copy->models[model.first] = tags;
      } catch (...) {
        DeleteTagMap(tags);
        throw;
      }
    }
  } catch (...) {
    // Out of memory part-way: keep the models copied so far.
  }
  return copy;
}

// Null means no map, no such model, or a model entry that holds null; callers treat the three
// alike.
TovanicTagMap* FindModel(TovanicMetadataMap* map, TOVANIC_MDMODEL model) {
  if (map == nullptr) return nullptr;
  const auto it = map->models.find(static_cast<int>(model));
  return it == map->models.end() ? nullptr : it->second;
}

// Shared by both FindFirst overloads. The out tag is cleared first, so it is null on every failing
// path. The search record borrows the tag map and doesn't own it, so it must not be used after
// that model or the whole map is released.
TovanicMetadataSearch* StartSearch(TOVANIC_MDMODEL model, TovanicMetadataMap* map,
                                   TovanicMetadata** tag) {
  if (tag != nullptr) *tag = nullptr;
  TovanicTagMap* tags = FindModel(map, model);
  // A model can be present yet empty, for example after its last key was removed; without this
  // test begin()->second below would read past the end.
  if (tags == nullptr || tags->empty()) return nullptr;
  TovanicMetadataSearch* search = new (std::nothrow) TovanicMetadataSearch;
  if (search == nullptr) return nullptr;
  // The position starts at 1 because the tag at position 0 is handed out by this call.
  search->data = new (std::nothrow) TovanicMetadataSearchData{1, tags};
  if (search->data == nullptr) {
    delete search;
    return nullptr;
  }
  if (tag != nullptr) *tag = tags->begin()->second;
  return search;
}

}  // namespace

namespace tovanic {

// The product is taken in 64 bits so that a large count can't wrap into a match: count 0x80000001
// with width 2 would give 2 in 32 bits. Three values of width 2 need length 6. A type of width 0
// passes only with length 0.
bool TagSizeIsConsistent(uint32_t count, uint16_t type, uint32_t length) {
  return static_cast<uint64_t>(count) * TOVANIC_TagDataWidth(type) == length;
}

}  // namespace tovanic

// Zero-filled, and never a request for 0 bytes, so null means that memory ran out. Release the
// buffer with free.
void* AllocateTagBuffer(size_t size) { return calloc(size == 0 ? 1 : size, 1); }

// ---- Map operations ---------------------------------------------------------------------

TovanicMetadataMap* TOVANIC_CreateMetadataMap() {
  return new (std::nothrow) TovanicMetadataMap();
}

void TOVANIC_ReleaseMetadata(TovanicMetadataMap* map) {
  if (map == nullptr) return;
  for (auto& model : map->models) DeleteTagMap(model.second);
  delete map;
}

// The tag returned stays owned by the bitmap's map and is valid until its key is set again or
// removed, or the map is released. A key stored with a null tag counts as not found.
bool TOVANIC_GetMetadata(TOVANIC_MDMODEL model, TovanicBitmap* bitmap, const char* key,
                         TovanicMetadata** tag) {
  if (tag == nullptr) return false;
  *tag = nullptr;
  if (bitmap == nullptr || key == nullptr) return false;
  TovanicTagMap* tags = FindModel(bitmap->metadata, model);
  if (tags == nullptr) return false;
  try {
    const auto it = tags->find(key);
    if (it == tags->end() || it->second == nullptr) return false;
    *tag = it->second;
    return true;
  } catch (...) {
    return false;
  }
}

// Three operations in one: a null key removes the whole model, a null tag (or one without data)
// removes the key, and otherwise a copy of the tag is stored. Removing something absent still
// returns true. The caller's tag isn't left untouched: its key is rewritten to match key, and for
// the IPTC model its id is replaced too, even though only the clone goes into the map.
bool TOVANIC_SetMetadata(TOVANIC_MDMODEL model, TovanicBitmap* bitmap, const char* key,
                         TovanicMetadata* tag) {
  if (bitmap == nullptr) return false;
  try {
    if (bitmap->metadata == nullptr) {
      bitmap->metadata = TOVANIC_CreateMetadataMap();
      if (bitmap->metadata == nullptr) return false;
    }
    auto& models = bitmap->metadata->models;
    auto modelEntry = models.find(static_cast<int>(model));

    if (key == nullptr) {  // remove the whole model
      if (modelEntry != models.end()) {
        DeleteTagMap(modelEntry->second);
        models.erase(modelEntry);
      }
      return true;
    }

    if (modelEntry == models.end() || modelEntry->second == nullptr) {
      // The new tag map is owned by this block until the assignment succeeds. The iterator is
      // looked up again afterwards, as the earlier one may be the end iterator.
      TovanicTagMap* created = new TovanicTagMap();
      try {
        models[static_cast<int>(model)] = created;
      } catch (...) {
        delete created;
        throw;
      }
      modelEntry = models.find(static_cast<int>(model));
    }
    TovanicTagMap& tags = *modelEntry->second;

    if (tag == nullptr || tag->data == nullptr) {  // remove the key
      const auto it = tags.find(key);
      if (it != tags.end()) {
        TOVANIC_DeleteTag(it->second);
        tags.erase(it);
      }
      return true;
    }

    TovanicTagData* data = tag->data;
    if (data->key == nullptr || strcmp(data->key, key) != 0) {
      if (!TOVANIC_SetTagKey(tag, key)) return false;
    }

    // Checked before anything stored is touched, so a refused tag leaves the previous one under
    // this key in place.
    if (!tovanic::TagSizeIsConsistent(data->count, data->type, data->length)) {
      char count[16], width[16], length[16];
      snprintf(count, sizeof count, "%u", data->count);
      snprintf(width, sizeof width, "%u", TOVANIC_TagDataWidth(data->type));
      snprintf(length, sizeof length, "%u", data->length);
      TOVANIC_OutputMessageProc(
          -1, "Invalid data count for tag '%s'. Count: '%s'. DataWidth: '%s', tagLen: '%s'",
          data->key, count, width, length);
      return false;
    }

    // At most 6 bytes are accepted for this id in the EXIF main model; a longer one is reported
    // and refused.
    if (model == TOVANIC_MD_EXIF_MAIN && data->id == kTransferFunctionId && data->length > 6) {
      char length[16];
      snprintf(length, sizeof length, "%u", data->length);
      TOVANIC_OutputMessageProc(
          -1, "Invalid data length for tag TAG_TRANSFER_FUNCTION. tagLen: '%s'", length);
      return false;
    }

    // The id is derived from the key and kept to its low 16 bits, so a lookup result of -1 would
    // be stored as 65535. It has to be set before the clone is made, or the stored copy would
    // carry the old id.
    if (model == TOVANIC_MD_IPTC) {
      const int id = tovanic::TagLib::instance().getTagID(tovanic::TagLib::IPTC, key);
      data->id = static_cast<uint16_t>(static_cast<unsigned>(id) & 0xFFFFu);
    }

    // A tag without a value leaves clone null, and the key is then stored with a null entry:
    // TOVANIC_GetMetadata answers false for it, but it still counts in TOVANIC_GetMetadataCount.
    TovanicMetadata* clone = nullptr;
    if (data->value != nullptr) {
      clone = TOVANIC_CloneTag(tag);
      if (clone == nullptr) {
        TOVANIC_OutputMessageProc(-1, "Memory allocation failed");
        return false;
      }
    }
    try {
      // The old tag is deleted only now, after cloning, because the tag passed in may be the very
      // one stored in this slot. Nothing between the delete and the assignment can throw, so the
      // slot is never left pointing at freed memory.
      TovanicMetadata*& slot = tags[key];
      TOVANIC_DeleteTag(slot);
      slot = clone;
    } catch (...) {
      TOVANIC_DeleteTag(clone);
      throw;
    }
    return true;
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(-1, "Memory allocation failed");
    return false;
  } catch (...) {
    return false;
  }
}

TovanicMetadataSearch* TOVANIC_FindFirstMetadata(TOVANIC_MDMODEL model, TovanicMetadataMap* map,
                                                 TovanicMetadata** tag) {
  return StartSearch(model, map, tag);
}

TovanicMetadataSearch* TOVANIC_FindFirstMetadata(TOVANIC_MDMODEL model, TovanicBitmap* bitmap,
                                                 TovanicMetadata** tag) {
  if (bitmap == nullptr) {
    if (tag != nullptr) *tag = nullptr;
    return nullptr;
  }
  return StartSearch(model, bitmap->metadata, tag);
}

// The record keeps a position, not an iterator, and walks from the beginning on every call.
// Erasing a tag during a search therefore doesn't invalidate an iterator, but it shifts later tags
// down by one, so the next call skips one if the erased tag had already been visited. A full pass
// over n tags costs on the order of n squared steps.
bool TOVANIC_FindNextMetadata(TovanicMetadataSearch* search, TovanicMetadata** tag) {
  if (tag != nullptr) *tag = nullptr;
  if (search == nullptr || search->data == nullptr || search->data->tags == nullptr) return false;
  TovanicMetadataSearchData& state = *search->data;
  if (state.next >= state.tags->size()) return false;
  auto it = state.tags->begin();
  for (uint64_t i = 0; i < state.next; ++i) ++it;
  if (tag != nullptr) *tag = it->second;
  ++state.next;
  return true;
}

// Frees the search record only; the tags found belong to the map.
void TOVANIC_FindCloseMetadata(TovanicMetadataSearch* search) {
  if (search == nullptr) return;
  delete search->data;
  delete search;
}

unsigned TOVANIC_GetMetadataCount(TOVANIC_MDMODEL model, TovanicMetadataMap* map) {
  const TovanicTagMap* tags = FindModel(map, model);
  return tags == nullptr ? 0u : static_cast<unsigned>(tags->size());
}

unsigned TOVANIC_GetMetadataCount(TOVANIC_MDMODEL model, TovanicBitmap* bitmap) {
  return bitmap == nullptr ? 0u : TOVANIC_GetMetadataCount(model, bitmap->metadata);
}

TovanicMetadataMap* TOVANIC_CloneMetadata(TovanicMetadataMap* map) {
  return map == nullptr ? nullptr : CloneMap(*map, false);
}

// Replaces the destination's metadata and does not merge the two. The resolution fields are always
// copied, the thumbnail only on request. A source without metadata leaves the destination without
// any.
bool TOVANIC_CloneBitmapMetadata(TovanicBitmap* destination, TovanicBitmap* source,
                                 bool withThumbnail) {
  if (destination == nullptr || source == nullptr) return false;
  // When both bitmaps share one map there is nothing to copy, and releasing it would pull it from
  // under the source.
  if (destination->metadata != source->metadata) {
    TovanicMetadataMap* copy = TOVANIC_CloneMetadata(source->metadata);
    TOVANIC_ReleaseMetadata(destination->metadata);
    destination->metadata = copy;
  }
  destination->header.biXPelsPerMeter = source->header.biXPelsPerMeter;
  destination->header.biYPelsPerMeter = source->header.biYPelsPerMeter;
  if (withThumbnail && destination->thumbnail != source->thumbnail) {
    // The source may be the destination's thumbnail (or lie inside it): copy, then release.
    TovanicBitmap* copy = (source->thumbnail != nullptr && source->thumbnail->has_pixels)
                              ? TOVANIC_Clone(source->thumbnail)
                              : nullptr;
    TOVANIC_Unload(destination->thumbnail);
    destination->thumbnail = copy;
  }
  return true;
}

namespace tovanic {

TovanicMetadataMap* CloneMetadataMapAll(TovanicMetadataMap* map) {
  return map == nullptr ? nullptr : CloneMap(*map, true);
}

}  // namespace tovanic

// ---- Tag operations ---------------------------------------------------------------------

TovanicMetadata* TOVANIC_CreateTag() {
  // Zero-filled memory leaves key, description and value null, so TOVANIC_DeleteTag can release a
  // tag at any stage of being built; TOVANIC_CloneTag relies on this when it fails half-way.
  TovanicMetadata* tag = static_cast<TovanicMetadata*>(calloc(1, sizeof(TovanicMetadata)));
  if (tag == nullptr) return nullptr;
  tag->data = static_cast<TovanicTagData*>(calloc(1, sizeof(TovanicTagData)));
  if (tag->data == nullptr) {
    free(tag);
    return nullptr;
  }
  return tag;
}

void TOVANIC_DeleteTag(TovanicMetadata* tag) {
  if (tag == nullptr) return;
  if (tag->data != nullptr) {
    free(tag->data->key);
    free(tag->data->description);
    free(tag->data->value);
    free(tag->data);
  }
  free(tag);
}

// Deep copy that shares no memory with the source. Null means either that the tag has no value or
// that memory ran out, so TOVANIC_SetMetadata tests the value first to tell the two apart.
TovanicMetadata* TOVANIC_CloneTag(TovanicMetadata* tag) {
  const TovanicTagData* source = Data(tag);
  if (source == nullptr || source->value == nullptr) return nullptr;
  TovanicMetadata* clone = TOVANIC_CreateTag();
  if (clone == nullptr) return nullptr;
  TovanicTagData* data = clone->data;
  data->model = source->model;
  data->id = source->id;
  data->type = source->type;
  data->count = source->count;
  data->length = source->length;
  bool ok = true;
  if (source->key != nullptr) ok = (data->key = CopyText(source->key)) != nullptr;
  if (ok && source->description != nullptr)
    ok = (data->description = CopyText(source->description)) != nullptr;
  if (ok) {
    const bool ascii = source->type == TOVANIC_MDT_ASCII;
    // ASCII values get one extra byte for a terminator that length doesn't count: length 5
    // allocates 6. A size of 0 is raised to 1 because malloc(0) may return null, which would look
    // like a failure.
    const size_t size = static_cast<size_t>(source->length) + (ascii ? 1 : 0);
    data->value = malloc(size == 0 ? 1 : size);
    ok = data->value != nullptr;
    if (ok) {
      memcpy(data->value, source->value, source->length);
      if (ascii) static_cast<uint8_t*>(data->value)[source->length] = 0;
    }
  }
  if (!ok) {
    TOVANIC_DeleteTag(clone);
    return nullptr;
  }
  return clone;
}

const char* TOVANIC_GetTagKey(TovanicMetadata* tag) {
  return Data(tag) == nullptr ? nullptr : tag->data->key;
}
uint16_t TOVANIC_GetTagID(TovanicMetadata* tag) { return Data(tag) ? tag->data->id : 0; }
uint16_t TOVANIC_GetTagGroup(TovanicMetadata* tag) { return Data(tag) ? tag->data->model : 0; }
uint16_t TOVANIC_GetTagType(TovanicMetadata* tag) { return Data(tag) ? tag->data->type : 0; }
uint32_t TOVANIC_GetTagCount(TovanicMetadata* tag) { return Data(tag) ? tag->data->count : 0; }
uint32_t TOVANIC_GetTagLength(TovanicMetadata* tag) { return Data(tag) ? tag->data->length : 0; }
const void* TOVANIC_GetTagValue(TovanicMetadata* tag) {
  return Data(tag) ? tag->data->value : nullptr;
}

// Copies before freeing, so passing the tag's current key is fine and a failed allocation keeps
// the old one. TOVANIC_SetTagDescription follows the same order.
bool TOVANIC_SetTagKey(TovanicMetadata* tag, const char* key) {
  if (Data(tag) == nullptr || key == nullptr) return false;
  char* copy = CopyText(key);
  if (copy == nullptr) return false;
  free(tag->data->key);
  tag->data->key = copy;
  return true;
}

bool TOVANIC_SetTagDescription(TovanicMetadata* tag, const char* description) {
  if (Data(tag) == nullptr || description == nullptr) return false;
  char* copy = CopyText(description);
  if (copy == nullptr) return false;
  free(tag->data->description);
  tag->data->description = copy;
  return true;
}

bool TOVANIC_SetTagID(TovanicMetadata* tag, uint16_t id) {
  if (Data(tag) == nullptr) return false;
  tag->data->id = id;
  return true;
}

bool TOVANIC_SetTagGroup(TovanicMetadata* tag, uint16_t model) {
  if (Data(tag) == nullptr) return false;
  tag->data->model = model;
  return true;
}

bool TOVANIC_SetTagType(TovanicMetadata* tag, uint16_t type) {
  if (Data(tag) == nullptr) return false;
  tag->data->type = type;
  return true;
}

// Count, type and length are stored without a cross-check, so they can be set in any order;
// TOVANIC_SetTagValue and TOVANIC_SetMetadata do the comparing.
bool TOVANIC_SetTagCount(TovanicMetadata* tag, uint32_t count) {
  if (Data(tag) == nullptr) return false;
  tag->data->count = count;
  return true;
}

// Length must not exceed the bytes behind an existing value, because TOVANIC_CloneTag copies that
// many from it.
bool TOVANIC_SetTagLength(TovanicMetadata* tag, uint32_t length) {
  if (Data(tag) == nullptr) return false;
  tag->data->length = length;
  return true;
}

// Needs type, count and length set beforehand: length decides how many bytes are read from source,
// and an inconsistent trio is refused with the old value kept.
bool TOVANIC_SetTagValue(TovanicMetadata* tag, const void* source) {
  TovanicTagData* data = Data(tag);
  if (data == nullptr || source == nullptr) return false;
  if (!tovanic::TagSizeIsConsistent(data->count, data->type, data->length)) return false;
  // The source may be the tag's own value: the copy is made before the old value goes.
  const bool ascii = data->type == TOVANIC_MDT_ASCII;
  const size_t size = static_cast<size_t>(data->length) + (ascii ? 1 : 0);
  void* value = malloc(size == 0 ? 1 : size);
  if (value == nullptr) return false;
  memcpy(value, source, data->length);
  if (ascii) static_cast<uint8_t*>(value)[data->length] = 0;
  free(data->value);
  data->value = value;
  return true;
}

// Width 0 marks a type with no fixed value size or an unknown one; TOVANIC_GetTagValueString then
// treats the bytes as text.
unsigned TOVANIC_TagDataWidth(uint16_t type) { return type < 19 ? kTypeWidth[type] : 0u; }

// ---- Text form of a value -------------------------------------------------------------

namespace {

// Goes through memcpy because p points into a byte buffer and need not be aligned for T.
template <typename T>
T ReadValue(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Formats the value at p (one value of the type) into buffer.
void FormatOne(uint16_t type, const uint8_t* p, char* buffer, size_t size) {
  switch (type) {
    case TOVANIC_MDT_BYTE:
    case TOVANIC_MDT_UNDEFINED:
      snprintf(buffer, size, "%u", static_cast<unsigned>(*p));
      break;
    case TOVANIC_MDT_SHORT:
      snprintf(buffer, size, "%u", static_cast<unsigned>(ReadValue<uint16_t>(p)));
      break;
    case TOVANIC_MDT_LONG:
      snprintf(buffer, size, "%u", ReadValue<uint32_t>(p));
      break;
    case TOVANIC_MDT_SBYTE:
      snprintf(buffer, size, "%d", static_cast<int>(static_cast<int8_t>(*p)));
      break;
    case TOVANIC_MDT_SSHORT:
      snprintf(buffer, size, "%d", static_cast<int>(ReadValue<int16_t>(p)));
      break;
    case TOVANIC_MDT_SLONG:
      snprintf(buffer, size, "%d", ReadValue<int32_t>(p));
      break;
    case TOVANIC_MDT_RATIONAL:
      snprintf(buffer, size, "%u/%u", ReadValue<uint32_t>(p), ReadValue<uint32_t>(p + 4));
      break;
    case TOVANIC_MDT_SRATIONAL:
      snprintf(buffer, size, "%d/%d", ReadValue<int32_t>(p), ReadValue<int32_t>(p + 4));
      break;
    case TOVANIC_MDT_FLOAT:
      snprintf(buffer, size, "%f", static_cast<double>(ReadValue<float>(p)));
      break;
    case TOVANIC_MDT_DOUBLE:
      snprintf(buffer, size, "%f", ReadValue<double>(p));
      break;
    case TOVANIC_MDT_IFD:
      snprintf(buffer, size, "%X", ReadValue<uint32_t>(p));
      break;
    case TOVANIC_MDT_PALETTE:
      // The first and third bytes are swapped on output: bytes 10, 20, 30, 255 print as
      // (30,20,10,255).
      snprintf(buffer, size, "(%d,%d,%d,%d)", p[2], p[1], p[0], p[3]);
      break;
    case TOVANIC_MDT_LONG8:
    case TOVANIC_MDT_SLONG8:
      snprintf(buffer, size, "%" PRId64, ReadValue<int64_t>(p));
      break;
    case TOVANIC_MDT_IFD8:
      snprintf(buffer, size, "%X", static_cast<uint32_t>(ReadValue<uint64_t>(p) & 0xFFFFFFFFu));
      break;
    default:
      buffer[0] = 0;
      break;
  }
}

}  // namespace

// Returns a malloc'd string that the caller must free, or null for a missing or empty value or
// when memory runs out. Numeric values are joined with single spaces.
char* TOVANIC_GetTagValueString(const void* value, uint16_t id, uint16_t type, uint32_t count,
                                uint32_t length) {
  if (value == nullptr || length == 0) return nullptr;
  // For these ids the declared type is ignored: the first prints as a list of byte numbers, the
  // two GPS ids as text. This must precede the width lookup, which depends on the type.
  if (id == kUserCommentId)
    type = TOVANIC_MDT_UNDEFINED;
  else if (id == kGpsProcessingMethodId || id == kGpsAreaInformationId)
    type = TOVANIC_MDT_ASCII;
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  const unsigned width = TOVANIC_TagDataWidth(type);

  if (type == TOVANIC_MDT_ASCII || width == 0) {
    // The stored bytes may lack a terminator, so one is added after length bytes.
    char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr) return nullptr;
    memcpy(text, bytes, length);
    text[length] = 0;
    return text;
  }

  try {
    // Never more values than the bytes hold.
    uint64_t values = count == 0 ? 1 : count;
    // With count 5, width 2 and length 6 only 3 values are printed. If length is below one width,
    // the result is an empty string, not null.
    if (values > length / width) values = length / width;
    std::string out;
    // Large enough for the longest output, a double near its maximum under %f, which takes a
    // little over 300 characters.
    char scratch[512];
    for (uint64_t i = 0; i < values; ++i) {
      FormatOne(type, bytes + i * width, scratch, sizeof scratch);
      if (i > 0) out += ' ';
      out += scratch;
    }
    char* text = static_cast<char*>(malloc(out.size() + 1));
    if (text == nullptr) return nullptr;
    memcpy(text, out.c_str(), out.size() + 1);
    return text;
  } catch (...) {
    return nullptr;
  }
}

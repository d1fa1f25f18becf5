/*
 * Builds, once per process, a two-level map from metadata model and tag id to rows of the static
 * tag tables, and answers name, description and id queries from it. The maps hold pointers into
 * those tables and copy no text, so a table must outlive the library object. The two exported
 * functions translate a public model number into an internal one and then query the same
 * singleton.
 */
#include "imageplug/core/TagLib.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "imageplug/core/TagTables.h"

namespace tovanic {

TagLib::TagLib() {
  // Index i holds the table of model i + 1. Models 1 and 2 share one table, so an id resolves
  // alike in EXIF_MAIN and EXIF_EXIF.
  static const tagTagInfo* const kTables[] = {
      kExifTags,        kExifTags,        kGpsTags,          kInteropTags,     kCanonTags,
      kCasioType1Tags,  kCasioType2Tags,  kFujifilmTags,     kKyoceraTags,     kMinoltaTags,
      kNikonType1Tags,  kNikonType2Tags,  kNikonType3Tags,   kOlympusTags,     kPanasonicTags,
      kPentaxType1Tags, kPentaxType2Tags, kSonyTags,         kSigmaSD1Tags,    kSigmaFoveonTags,
      kIptcTags,        kAnimationTags,
  };
  for (int model = 1; model <= 22; ++model) addMetadataModel(model, kTables[model - 1]);
}

TagLib& TagLib::instance() {
  // A function-local static: built once under the runtime's guard, destroyed at exit.
  static TagLib library;
  return library;
}

bool TagLib::addMetadataModel(int model, const tagTagInfo* table) {
  // A model that is already present is refused, not merged or replaced.
  if (table == nullptr || models_.count(model) != 0) return false;
  try {
    std::map<uint16_t, const tagTagInfo*> ids;
    // The end row needs both id 0 and a null name, so a named row with id 0 is still stored. If an
    // id occurs twice, the later row replaces the earlier one.
    for (const tagTagInfo* row = table; !(row->id == 0 && row->fieldname == nullptr); ++row)
      ids[row->id] = row;
    models_.emplace(model, std::move(ids));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

const tagTagInfo* TagLib::getTagInfo(int model, uint16_t id) const {
  const auto m = models_.find(model);
  if (m == models_.end()) return nullptr;
  const auto row = m->second.find(id);
  return row == m->second.end() ? nullptr : row->second;
}

const char* TagLib::getTagFieldName(int model, uint16_t id, char* buffer) const {
  const tagTagInfo* row = getTagInfo(model, id);
  if (row != nullptr) return row->fieldname;
  if (buffer == nullptr) return nullptr;
  // Six prefix characters, four hex digits and the terminator make exactly 11 bytes: id 0x9 gives
  // "Tag 0x0009".
  snprintf(buffer, 11, "Tag 0x%04X", static_cast<unsigned>(id));
  return buffer;
}

const char* TagLib::getTagDescription(int model, uint16_t id) const {
  const tagTagInfo* row = getTagInfo(model, id);
  return row == nullptr ? nullptr : row->description;
}

int TagLib::getTagID(int model, const char* name) const {
  const auto m = models_.find(model);
  if (m == models_.end() || name == nullptr) return -1;
  for (const auto& entry : m->second) {
    if (strcmp(entry.second->fieldname, name) == 0) return entry.first;
  }
  return -1;
}

int TagLib::getTovanicModel(int model) {
  switch (model) {
    case EXIF_MAIN: return TOVANIC_MD_EXIF_MAIN;
    case EXIF_EXIF: return TOVANIC_MD_EXIF_EXIF;
    case EXIF_GPS: return TOVANIC_MD_EXIF_GPS;
    case EXIF_INTEROP: return TOVANIC_MD_EXIF_INTEROP;
    case IPTC: return TOVANIC_MD_IPTC;
    case ANIMATION: return TOVANIC_MD_ANIMATION;
    default:
      // Maker-note models 5 to 20 all collapse into one public model, so the mapping cannot be
      // reversed and InternalModel has no maker-note case.
      return (model >= EXIF_MAKERNOTE_CANON && model <= EXIF_MAKERNOTE_SIGMA_FOVEON)
                 ? TOVANIC_MD_EXIF_MAKERNOTE
                 : -1;
  }
}

}  // namespace tovanic

namespace {

// Internal model for the public models the two exports accept; 0 when unsupported.
int InternalModel(TOVANIC_MDMODEL model) {
  switch (static_cast<int>(model)) {
    case TOVANIC_MD_EXIF_MAIN: return tovanic::TagLib::EXIF_MAIN;
    case TOVANIC_MD_EXIF_EXIF: return tovanic::TagLib::EXIF_EXIF;
    case TOVANIC_MD_EXIF_GPS: return tovanic::TagLib::EXIF_GPS;
    case TOVANIC_MD_EXIF_INTEROP: return tovanic::TagLib::EXIF_INTEROP;
    case TOVANIC_MD_IPTC: return tovanic::TagLib::IPTC;
    case TOVANIC_MD_ANIMATION: return tovanic::TagLib::ANIMATION;
    default: return 0;
  }
}

}  // namespace

const char* TOVANIC_GetDefaultTagKey(uint16_t id, TOVANIC_MDMODEL model) {
  const tovanic::TagLib& library = tovanic::TagLib::instance();
  const int internal = InternalModel(model);
  if (internal == 0) return nullptr;
  const tovanic::tagTagInfo* row = library.getTagInfo(internal, id);
  return row == nullptr ? nullptr : row->fieldname;
}

int TOVANIC_GetDefaultTagID(const char* key, TOVANIC_MDMODEL model) {
  const tovanic::TagLib& library = tovanic::TagLib::instance();
  const int internal = InternalModel(model);
  // An unsupported model gives 0, while an unknown or null key in a supported model gives -1 from
  // getTagID.
  if (internal == 0) return 0;
  return library.getTagID(internal, key);
}

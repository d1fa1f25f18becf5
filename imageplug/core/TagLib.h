// Tag library: the process-wide dictionary of known tags, per internal metadata model a
// map from tag id to a row of a static tag table.
#pragma once

#include <cstdint>
#include <map>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

namespace tovanic {

// One table row: id, field name (null only in the end row) and description (or null).
struct tagTagInfo {
  uint16_t id;
  const char* fieldname;
  const char* description;
};

class TagLib {
 public:
  // Internal models.
  enum MDMODEL : int {
    EXIF_MAIN = 1,
    EXIF_EXIF = 2,
    EXIF_GPS = 3,
    EXIF_INTEROP = 4,
    EXIF_MAKERNOTE_CANON = 5,
    EXIF_MAKERNOTE_CASIOTYPE1 = 6,
    EXIF_MAKERNOTE_CASIOTYPE2 = 7,
    EXIF_MAKERNOTE_FUJIFILM = 8,
    EXIF_MAKERNOTE_KYOCERA = 9,
    EXIF_MAKERNOTE_MINOLTA = 10,
    EXIF_MAKERNOTE_NIKONTYPE1 = 11,
    EXIF_MAKERNOTE_NIKONTYPE2 = 12,
    EXIF_MAKERNOTE_NIKONTYPE3 = 13,
    EXIF_MAKERNOTE_OLYMPUSTYPE1 = 14,
    EXIF_MAKERNOTE_PANASONIC = 15,
    EXIF_MAKERNOTE_ASAHI = 16,
    EXIF_MAKERNOTE_PENTAX = 17,
    EXIF_MAKERNOTE_SONY = 18,
    EXIF_MAKERNOTE_SIGMA_SD1 = 19,
    EXIF_MAKERNOTE_SIGMA_FOVEON = 20,
    IPTC = 21,
    ANIMATION = 22,
  };

  // The singleton, built on first use (thread-safe) and destroyed at process exit.
  static TagLib& instance();

  bool addMetadataModel(int model, const tagTagInfo* table);
  const tagTagInfo* getTagInfo(int model, uint16_t id) const;
  // Field name of the id, or "Tag 0x%04X" written into buffer (at least 11 bytes) for an
  // id the model does not hold; null then when buffer is null.
  const char* getTagFieldName(int model, uint16_t id, char* buffer) const;
  const char* getTagDescription(int model, uint16_t id) const;
  // Lowest id whose field name equals the text exactly; -1 when none.
  int getTagID(int model, const char* name) const;
  // Public model of an internal one; -1 outside 1..22.
  static int getTovanicModel(int model);

  TagLib(const TagLib&) = delete;
  TagLib& operator=(const TagLib&) = delete;

 private:
  TagLib();
  ~TagLib() = default;
  std::map<int, std::map<uint16_t, const tagTagInfo*>> models_;
};

}  // namespace tovanic

// Translation between ids and keys for the public models 1, 2, 3, 5, 6 and 9.
TN_EXTERN_C TN_EXPORT const char* TOVANIC_GetDefaultTagKey(uint16_t id, TOVANIC_MDMODEL model);
TN_EXTERN_C TN_EXPORT int TOVANIC_GetDefaultTagID(const char* key, TOVANIC_MDMODEL model);

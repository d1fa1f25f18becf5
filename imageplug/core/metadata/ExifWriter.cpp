// EXIF block writer: the bitmap's main, EXIF and GPS tags and its resolution are put into an
// Exiv2 EXIF data set, which Exiv2 serialises as a little-endian TIFF structure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <exiv2/exiv2.hpp>

#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TagLib.h"
#include "imageplug/core/metadata/ExifBlock.h"

namespace {

using tovanic::TagLib;

// A row ties one tag id to a full Exiv2 key name. The keys are string literals that last as long
// as the program, so Lookup can hand out the bare pointer and nobody frees it.
struct KeyRow {
  uint16_t id;
  const char* key;
};

// Ids whose value text is assigned to a key of Exiv2's standard type.
constexpr KeyRow kTextKeys[] = {
    {254, "Exif.Image.NewSubfileType"},
    {255, "Exif.Image.SubfileType"},
    {270, "Exif.Image.ImageDescription"},
    {271, "Exif.Image.Make"},
    {272, "Exif.Image.Model"},
    {274, "Exif.Image.Orientation"},
    {290, "Exif.Image.GrayResponseUnit"},
    {291, "Exif.Image.GrayResponseCurve"},
    {301, "Exif.Image.TransferFunction"},
    {305, "Exif.Image.Software"},
    {306, "Exif.Image.DateTime"},
    {315, "Exif.Image.Artist"},
    {318, "Exif.Image.WhitePoint"},
    {319, "Exif.Image.PrimaryChromaticities"},
    {529, "Exif.Image.YCbCrCoefficients"},
    {532, "Exif.Image.ReferenceBlackWhite"},
    {33432, "Exif.Image.Copyright"},
    {33434, "Exif.Photo.ExposureTime"},
    {33437, "Exif.Photo.FNumber"},
    {34850, "Exif.Photo.ExposureProgram"},
    {34852, "Exif.Photo.SpectralSensitivity"},
    {34855, "Exif.Photo.ISOSpeedRatings"},
    {34856, "Exif.Photo.OECF"},
    {36864, "Exif.Photo.ExifVersion"},
    {36867, "Exif.Photo.DateTimeOriginal"},
    {36868, "Exif.Photo.DateTimeDigitized"},
    {37121, "Exif.Photo.ComponentsConfiguration"},
    {37122, "Exif.Photo.CompressedBitsPerPixel"},
    {37377, "Exif.Photo.ShutterSpeedValue"},
    {37378, "Exif.Photo.ApertureValue"},
    {37379, "Exif.Photo.BrightnessValue"},
    {37380, "Exif.Photo.ExposureBiasValue"},
    {37381, "Exif.Photo.MaxApertureValue"},
    {37382, "Exif.Photo.SubjectDistance"},
    {37383, "Exif.Photo.MeteringMode"},
    {37384, "Exif.Photo.LightSource"},
    {37385, "Exif.Photo.Flash"},
    {37386, "Exif.Photo.FocalLength"},
    {37396, "Exif.Photo.SubjectArea"},
    {40960, "Exif.Photo.FlashpixVersion"},
    {40961, "Exif.Photo.ColorSpace"},
    {40962, "Exif.Photo.PixelXDimension"},
    {40963, "Exif.Photo.PixelYDimension"},
    {40964, "Exif.Photo.RelatedSoundFile"},
    {41483, "Exif.Photo.FlashEnergy"},
    {41484, "Exif.Photo.SpatialFrequencyResponse"},
    {41486, "Exif.Photo.FocalPlaneXResolution"},
    {41487, "Exif.Photo.FocalPlaneYResolution"},
    {41488, "Exif.Photo.FocalPlaneResolutionUnit"},
    {41492, "Exif.Photo.SubjectLocation"},
    {41493, "Exif.Photo.ExposureIndex"},
    {41495, "Exif.Photo.SensingMethod"},
    {41728, "Exif.Photo.FileSource"},
    {41729, "Exif.Photo.SceneType"},
    {41730, "Exif.Photo.CFAPattern"},
    {41985, "Exif.Photo.CustomRendered"},
    {41986, "Exif.Photo.ExposureMode"},
    {41987, "Exif.Photo.WhiteBalance"},
    {41988, "Exif.Photo.DigitalZoomRatio"},
    {41989, "Exif.Photo.FocalLengthIn35mmFilm"},
    {41990, "Exif.Photo.SceneCaptureType"},
    {41991, "Exif.Photo.GainControl"},
    {41992, "Exif.Photo.Contrast"},
    {41993, "Exif.Photo.Saturation"},
    {41994, "Exif.Photo.Sharpness"},
    {41995, "Exif.Photo.DeviceSettingDescription"},
    {41996, "Exif.Photo.SubjectDistanceRange"},
    {42016, "Exif.Photo.ImageUniqueID"},
};

// Ids whose value bytes are added as an undefined value under a fixed key.
constexpr KeyRow kRawKeys[] = {
    {32932, "Exif.Image.0x80A4"},     {34377, "Exif.Image.0x8649"},
    {37500, "Exif.Image.0x927C"},     {37510, "Exif.Photo.UserComment"},
    {40091, "Exif.Image.0x9C9B"},     {40092, "Exif.Image.0x9C9C"},
    {40093, "Exif.Image.0x9C9D"},     {40094, "Exif.Image.0x9C9E"},
    {40095, "Exif.Image.0x9C9F"},
};

// Ids never written: they describe the image data, which the file's codec writes itself.
bool PassedOver(uint16_t id) {
  // Both ends of each range count, so 259 is held back and 274 goes on to kTextKeys. The
  // resolution tags 282, 283 and 296 must stay in this list: Encode sets those keys from the
  // bitmap header, not from stored tags.
  return (id >= 256 && id <= 259) || id == 262 || id == 273 || (id >= 277 && id <= 279) ||
         (id >= 282 && id <= 284) || id == 296 || id == 317 || id == 530 || id == 531 ||
         id == 700 || (id >= 37520 && id <= 37522);
}

const char* Lookup(const KeyRow* rows, size_t n, uint16_t id) {
  // A plain scan in which the first match wins, so the rows need no order. Null tells MapTag to
  // try the next way of writing the tag.
  for (size_t i = 0; i < n; ++i)
    if (rows[i].id == id) return rows[i].key;
  return nullptr;
}

void AddRaw(Exiv2::ExifData& exif, const std::string& key, const TovanicTagData& data) {
  // The bytes are stored as they are, without conversion. add clones the value, so this local
  // object may end with the function. Unlike the exif[key] assignments in MapTag, add does not
  // look for an entry that already has the key; it appends another.
  Exiv2::DataValue value(Exiv2::undefined);
  value.read(static_cast<const Exiv2::byte*>(data.value), static_cast<long>(data.length),
             Exiv2::littleEndian);
  exif.add(Exiv2::ExifKey(key), &value);
}

// Maps one tag; throws what Exiv2 throws.
void MapTag(Exiv2::ExifData& exif, const TovanicTagData& data) {
  // The low ids are taken as GPS tags whichever model they came from, before the two tables are
  // searched. An id in this range for which TagLib has no name is dropped, since no Exiv2 key can
  // be formed without one.
  if (data.id >= 1 && data.id <= 30) {
    const char* name = TagLib::instance().getTagFieldName(TagLib::EXIF_GPS, data.id, nullptr);
    if (name == nullptr) return;
    char* text = TOVANIC_GetTagValueString(data.value, data.id, data.type, data.count, data.length);
    if (text == nullptr) return;
    // The text is a heap string this function owns. It is copied and freed before the assignment
    // below because Exiv2 may throw there, and the buffer could then no longer be released.
    std::string value(text);
    free(text);
    // Assigning a string makes Exiv2 parse it as the key's own type. A name Exiv2 does not know,
    // or text that does not parse, throws and ends in the catch of build_exif_data.
    exif[std::string("Exif.GPSInfo.") + name] = value;
    return;
  }
  if (const char* key = Lookup(kTextKeys, sizeof kTextKeys / sizeof kTextKeys[0], data.id)) {
    char* text = TOVANIC_GetTagValueString(data.value, data.id, data.type, data.count, data.length);
    if (text == nullptr) return;
    std::string value(text);
    free(text);
    exif[key] = value;
    return;
  }
  if (const char* key = Lookup(kRawKeys, sizeof kRawKeys / sizeof kRawKeys[0], data.id)) {
    AddRaw(exif, key, data);
    return;
  }
  // Ids in neither table get a key made from their number: 50000 becomes "Exif.Image.0xC350". That
  // is 17 characters, and a 16-bit id never needs more than four hex digits, so the buffer has
  // room to spare.
  char key[32];
  snprintf(key, sizeof key, "Exif.Image.0x%04X", static_cast<unsigned>(data.id));
  AddRaw(exif, key, data);
}

// Adds one model's tags to the data set; answers how many tags it mapped or attempted.
int build_exif_data(TOVANIC_MDMODEL model, TovanicMetadataMap* map, Exiv2::ExifData& exif) {
  int handled = 0;
  TovanicMetadata* tag = nullptr;
  TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(model, map, &tag);
  if (search == nullptr) return 0;
  do {
    // In a do-while loop, continue jumps to the condition, so a skipped tag still moves the search
    // on to the next one.
    if (tag == nullptr || tag->data == nullptr || tag->data->value == nullptr) continue;
    const TovanicTagData& data = *tag->data;
    if (data.id == 0 || data.length == 0 || PassedOver(data.id)) continue;
    // Counted before the attempt, so a tag that Exiv2 refuses is in the result too. The try block
    // covers one tag, which keeps a refusal from costing the tags after it.
    ++handled;
    try {
      MapTag(exif, data);
    } catch (...) {
      // A value Exiv2 refuses (text that does not parse as the key's type, an unknown key):
      // the tag is left out.
    }
  } while (TOVANIC_FindNextMetadata(search, &tag));
  TOVANIC_FindCloseMetadata(search);
  return handled;
}

long DotsPerInch(int dotsPerMetre) {
  // An inch is 0.0254 m, and the added 0.5 rounds positive values: 2835 dots per metre give
  // 72.509, cut to 72.
  const double dpi = static_cast<double>(dotsPerMetre) * 0.0254 + 0.5;
  // Truncated to an integer, then kept to its low 16 bits.
  const int64_t whole = (dpi >= -2147483648.0 && dpi < 2147483648.0) ? static_cast<int64_t>(dpi) : 0;
  // The mask also turns a negative resolution into a positive number: -2835 is cut to -71 and
  // comes out as 65465.
  return static_cast<long>(static_cast<uint64_t>(whole) & 0xFFFFu);
}

uint8_t* Encode(TovanicBitmap* bitmap, unsigned* outLength) {
  Exiv2::ExifData exif;
  build_exif_data(TOVANIC_MD_EXIF_MAIN, bitmap->metadata, exif);
  build_exif_data(TOVANIC_MD_EXIF_EXIF, bitmap->metadata, exif);
  build_exif_data(TOVANIC_MD_EXIF_GPS, bitmap->metadata, exif);

  char text[48];
  snprintf(text, sizeof text, " %ld/%ld", DotsPerInch(bitmap->header.biXPelsPerMeter), 1L);
  // The stream parser skips the leading blank, so " 72/1" is read as the rational 72/1.
  exif["Exif.Image.XResolution"] = std::string(text);
  snprintf(text, sizeof text, " %ld/%ld", DotsPerInch(bitmap->header.biYPelsPerMeter), 1L);
  exif["Exif.Image.YResolution"] = std::string(text);
  // Unit 2 means inches, which fits the values DotsPerInch has just supplied; changing one
  // requires changing the other.
  exif["Exif.Image.ResolutionUnit"] = std::string("2");

  Exiv2::Blob blob;
  // With no earlier block passed in, Exiv2 builds the whole structure anew from the data set.
  Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);

  const size_t size = blob.size();
  // The length is set before the checks, so it can be non-zero beside a null result. Callers have
  // to go by the pointer.
  if (outLength != nullptr) *outLength = static_cast<unsigned>(size);
  // A structure longer than one segment cannot be cut without leaving offsets past its end.
  if (size == 0 || size > tovanic::kMaxExifEncoding) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(malloc(size + 6));
  if (block == nullptr) return nullptr;
  // The six bytes, two zeros included, come before the TIFF structure, whose offsets count from
  // the byte after them. A structure of 100 bytes makes a block of 106.
  memcpy(block, "Exif\0\0", 6);
  memcpy(block + 6, blob.data(), size);
  if (outLength != nullptr) *outLength = static_cast<unsigned>(size + 6);
  return block;
}

}  // namespace

uint8_t* jpeg_encode_exif_profile(TovanicBitmap* bitmap, unsigned* outLength) {
  // Cleared first, so a null bitmap or an exception from Exiv2 leaves a length of 0.
  if (outLength != nullptr) *outLength = 0;
  if (bitmap == nullptr) return nullptr;
  try {
    return Encode(bitmap, outLength);
  } catch (...) {
    // Exiv2 failed to encode (or memory is short): no block.
    return nullptr;
  }
}

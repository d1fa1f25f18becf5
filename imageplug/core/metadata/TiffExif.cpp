// TIFF metadata through libtiff: values move through TIFFGetField/TIFFSetField, whose
// variable arguments must match each field's definition exactly, so every call below is
// chosen from the field definition libtiff holds, never from the tag's own claims.
#include "imageplug/core/metadata/TiffExif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TovanicRational.h"

namespace {

using tovanic::TagLib;

constexpr int kTiffFormat = TOVANIC_FORMAT_TIFF;

// The field names are writable arrays because TIFFFieldInfo takes a plain char pointer. They are
// static since libtiff keeps that pointer and does not copy the text.
char kXmlPacket[] = "XMLPacket";
char kWangAnnotation[] = "WangAnnotation";
char kGeoPixelScale[] = "GeoPixelScale";
char kIntergraphMatrix[] = "Intergraph TransformationMatrix";
char kGeoTransformationMatrix[] = "GeoTransformationMatrix";
char kGeoTiePoints[] = "GeoTiePoints";
char kGeoKeyDirectory[] = "GeoKeyDirectory";
char kGeoDoubleParams[] = "GeoDoubleParams";
char kGeoAsciiParams[] = "GeoASCIIParams";
char kJplCarto[] = "JPL Carto IFD offset";

// In each row the two counts come after the tag, and the last flag says whether calls pass a count
// along with the data. TIFF_VARIABLE2 means a 32-bit count and TIFF_VARIABLE a 16-bit one.
// GeoASCIIParams has the flag clear, so it travels as a plain terminated string. The code below
// asks libtiff for these properties, so a changed row changes the arguments used.
const TIFFFieldInfo kExtraFields[] = {
    {700, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_ASCII, FIELD_CUSTOM, 0, 1, kXmlPacket},
    {32932, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, kWangAnnotation},
    {33550, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kGeoPixelScale},
    {33920, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kIntergraphMatrix},
    {34264, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     kGeoTransformationMatrix},
    {33922, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kGeoTiePoints},
    {34735, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_SHORT, FIELD_CUSTOM, 1, 1, kGeoKeyDirectory},
    {34736, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kGeoDoubleParams},
    {34737, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, kGeoAsciiParams},
    {34263, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 1, kJplCarto},
};

// ---- Reading --------------------------------------------------------------------------

// How libtiff hands out a field of the image directory that is not a custom field.
enum class Get { kNone, kU16, kU32, kFloat, kDouble, kTwoU16, kFloatArray6, kPerSampleU16 };

// One row links a tag number to the kind of output arguments ReadStandard must pass for it. A
// wrong form would make libtiff write through pointers of the wrong type or number.
struct StandardField {
  uint16_t tag;
  Get get;
};

// libtiff's own (non-custom) fields and the form its TIFFGetField uses for them. Strip and
// tile offsets, the colour map, sub-IFDs, extra samples, ink names and codec tables are not
// metadata and are passed over.
constexpr StandardField kStandardFields[] = {
    {254, Get::kU32},   {256, Get::kU32},    {257, Get::kU32},          {258, Get::kPerSampleU16},
    {259, Get::kU16},   {262, Get::kU16},    {263, Get::kU16},          {266, Get::kU16},
    {273, Get::kNone},  {274, Get::kU16},    {277, Get::kU16},          {278, Get::kU32},
    {279, Get::kNone},  {280, Get::kPerSampleU16}, {281, Get::kPerSampleU16}, {282, Get::kFloat},
    {283, Get::kFloat}, {284, Get::kU16},    {286, Get::kFloat},        {287, Get::kFloat},
    {292, Get::kU32},   {293, Get::kU32},    {296, Get::kU16},          {297, Get::kTwoU16},
    {301, Get::kNone},  {317, Get::kU16},    {320, Get::kNone},         {321, Get::kTwoU16},
    {322, Get::kU32},   {323, Get::kU32},    {324, Get::kNone},         {325, Get::kNone},
    {326, Get::kU32},   {327, Get::kU16},    {328, Get::kU32},          {330, Get::kNone},
    {332, Get::kU16},   {333, Get::kNone},   {334, Get::kU16},          {336, Get::kTwoU16},
    {338, Get::kNone},  {339, Get::kPerSampleU16}, {340, Get::kNone},   {341, Get::kNone},
    {347, Get::kNone},  {512, Get::kNone},   {513, Get::kNone},         {514, Get::kNone},
    {515, Get::kNone},  {517, Get::kNone},   {518, Get::kNone},         {519, Get::kNone},
    {520, Get::kNone},  {521, Get::kNone},   {530, Get::kTwoU16},       {531, Get::kU16},
    {532, Get::kFloatArray6}, {32995, Get::kNone}, {32996, Get::kNone}, {32997, Get::kU32},
    {32998, Get::kU32},
};

// The argument is wider than the table's tag, so a number above 0xFFFF simply finds nothing. A
// null result sends the tag down the custom-field path.
const StandardField* FindStandard(uint32_t tag) {
  for (const StandardField& f : kStandardFields)
    if (f.tag == tag) return &f;
  return nullptr;
}

// Both types need special care because libtiff hands them out as floating values, while a tag
// stores them as pairs of 32-bit integers.
bool IsRational(TIFFDataType type) { return type == TIFF_RATIONAL || type == TIFF_SRATIONAL; }

// A floating value as a pair: integers over 1, others by the continued fraction of the
// float form; RATIONAL values below 0 count as 0. Values beyond 32 bits saturate.
void ToPair(double value, bool isSigned, uint8_t* out) {
  // NaN and infinity skip the block below and leave the pair 0/0. FieldLayout turns such a pair
  // into 0 when it is written back.
  int64_t n = 0, d = 0;
  if (std::isfinite(value)) {
    // A negative value for an unsigned type becomes 0 and is then stored as 0/1.
    if (!isSigned && value < 0) value = 0;
    if (value == std::trunc(value)) {
      const double limit = isSigned ? 2147483647.0 : 4294967295.0;
      // The clamp comes before the cast because converting a double outside the integer's range is
      // undefined. A whole value such as 72.0 gives 72/1, and 5000000000.0 for an unsigned type
      // gives 4294967295/1.
      const double clamped = value > limit ? limit : (value < -limit ? -limit : value);
      n = static_cast<int64_t>(clamped);
      d = 1;
    } else {
      TovanicRational r(static_cast<float>(value));
      n = r.getNumerator();
      d = r.getDenominator();
    }
  }
  // The fraction branch has not been limited yet, so numerator and denominator are checked again
  // here. The signed minimum is -INT32_MAX, which keeps the range symmetric.
  const int64_t nMax = isSigned ? INT32_MAX : UINT32_MAX;
  const int64_t nMin = isSigned ? -INT32_MAX : 0;
  if (n > nMax) n = nMax;
  if (n < nMin) n = nMin;
  if (d > UINT32_MAX || (isSigned && d > INT32_MAX)) d = isSigned ? INT32_MAX : UINT32_MAX;
  // The cast keeps the two's complement bits, so -1 is stored as 0xFFFFFFFF; FieldLayout casts
  // back to int32_t for signed rationals. The numerator comes first.
  const uint32_t pair[2] = {static_cast<uint32_t>(n), static_cast<uint32_t>(d)};
  memcpy(out, pair, 8);
}

void StoreTag(TovanicBitmap* bitmap, int internalModel, const char* key, uint16_t id,
              uint16_t type, uint32_t count, uint32_t length, const void* value) {
  TovanicMetadata* tag = TOVANIC_CreateTag();
  if (tag == nullptr) return;
  const char* description = TagLib::instance().getTagDescription(internalModel, id);
  TOVANIC_SetTagKey(tag, key);
  if (description != nullptr) TOVANIC_SetTagDescription(tag, description);
  TOVANIC_SetTagID(tag, id);
  TOVANIC_SetTagType(tag, type);
  TOVANIC_SetTagCount(tag, count);
  TOVANIC_SetTagLength(tag, length);
  // The value goes in last because SetTagValue takes no size of its own and depends on the type,
  // count and length set above. If it fails, nothing is stored.
  if (TOVANIC_SetTagValue(tag, value)) {
    // internalModel is one of TagLib's models and must be translated into the public one before
    // the tag is stored.
    TOVANIC_SetMetadata(static_cast<TOVANIC_MDMODEL>(TagLib::getTovanicModel(internalModel)),
                        bitmap, key, tag);
  }
  // The working tag is released whether or not it was stored.
  TOVANIC_DeleteTag(tag);
}

// Converts count values laid out as libtiff stores them (element size elementSize) into the
// tag form of type and stores the tag.
void StoreValues(TovanicBitmap* bitmap, int internalModel, const char* key, uint16_t id,
                 TIFFDataType type, uint32_t count, const uint8_t* values, int elementSize) {
  // Id 0 is accepted in one case only, the GPS model with four values. SetDirectoryTag demands the
  // same count when it writes that tag.
  if (id == 0 && !(internalModel == TagLib::EXIF_GPS && count == 4)) return;
  if (type == TIFF_ASCII) {
    // count holds the text length here
    StoreTag(bitmap, internalModel, key, id, TOVANIC_MDT_ASCII, count, count,
             values == nullptr ? "" : reinterpret_cast<const char*>(values));
    return;
  }
  // Null with a count of 0 passes and can end as an empty tag; null with a count is dropped before
  // anything reads it.
  if (values == nullptr && count != 0) return;
  const int width = TIFFDataWidth(type);
  // Each value becomes eight bytes, whether libtiff held it as a float or a double. elementSize
  // decides how the input is read: three values take 12 bytes as floats or 24 as doubles, and 24
  // bytes as pairs either way.
  if (IsRational(type)) {
    std::vector<uint8_t> pairs(static_cast<size_t>(count) * 8);
    for (uint32_t i = 0; i < count; ++i) {
      double v;
      if (elementSize == 8) {
        memcpy(&v, values + 8 * static_cast<size_t>(i), 8);
      } else {
        float f;
        memcpy(&f, values + 4 * static_cast<size_t>(i), 4);
        v = f;
      }
      ToPair(v, type == TIFF_SRATIONAL, pairs.data() + 8 * static_cast<size_t>(i));
    }
    StoreTag(bitmap, internalModel, key, id, static_cast<uint16_t>(type), count, count * 8u,
             pairs.data());
    return;
  }
  // TIFF has no types 14 and 15, a gap between IFD (13) and LONG8 (16), so they are excluded from
  // the range by number.
  if (width > 0 && type <= TIFF_IFD8 && type != 14 && type != 15) {
    // Stored in its TIFF layout; libtiff keeps the same layout when sizes agree.
    if (elementSize != width) return;
    // Worked out in 64 bits because the product can pass the tag's 32-bit length: 0x40000000 LONG
    // values need 0x100000000 bytes and are dropped rather than stored with a length of 0.
    const uint64_t length = uint64_t{count} * static_cast<unsigned>(width);
    if (length > UINT32_MAX) return;
    StoreTag(bitmap, internalModel, key, id, static_cast<uint16_t>(type), count,
             static_cast<uint32_t>(length), values);
    return;
  }
  // Any other type: the bytes as text.
  const uint64_t length = uint64_t{count} * static_cast<unsigned>(elementSize);
  if (length > UINT32_MAX) return;
  // The extra byte ends the text with a zero, and neither count nor length includes it.
  std::vector<char> text(static_cast<size_t>(length) + 1, 0);
  memcpy(text.data(), values, static_cast<size_t>(length));
  StoreTag(bitmap, internalModel, key, id, TOVANIC_MDT_ASCII, static_cast<uint32_t>(length),
           static_cast<uint32_t>(length), text.data());
}

void ReadStandard(TIFF* tif, const TIFFField* field, const StandardField& form, int model,
                  TovanicBitmap* bitmap, const char* key, uint16_t id) {
  const TIFFDataType type = TIFFFieldDataType(field);
  // Every single value is copied through this buffer so that StoreValues can take all forms as
  // plain bytes. The element size passed along has to match what was copied in.
  alignas(8) uint8_t buffer[32] = {};
  switch (form.get) {
    case Get::kNone:
      return;
    case Get::kPerSampleU16: {
      // The default covers files that do not state the number of samples. Only one value is
      // fetched below, so an image with more samples gets a message and no tag.
      uint16_t samples = 1;
      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
      if (samples != 1) {
        TOVANIC_OutputMessageProc(kTiffFormat,
                                  "Unimplemented variable number of parameters for Tiff Tag %s",
                                  TIFFFieldName(field));
        return;
      }
      uint16_t v = 0;
      // A result other than 1 means the field is not set in this directory. That is normal, so the
      // function leaves without a message; the other cases do the same.
      if (TIFFGetField(tif, form.tag, &v) != 1) return;
      memcpy(buffer, &v, 2);
      StoreValues(bitmap, model, key, id, type, 1, buffer, 2);
      return;
    }
    case Get::kU16: {
      uint16_t v = 0;
      if (TIFFGetField(tif, form.tag, &v) != 1) return;
      memcpy(buffer, &v, 2);
      StoreValues(bitmap, model, key, id, type, 1, buffer, 2);
      return;
    }
    case Get::kU32: {
      uint32_t v = 0;
      if (TIFFGetField(tif, form.tag, &v) != 1) return;
      // libtiff returns 32 bits here even where the field is defined as SHORT. The value is
      // narrowed so that its size agrees with the type, as StoreValues demands; 70000 would not
      // fit and is dropped.
      if (type == TIFF_SHORT) {
        if (v > 0xFFFF) return;
        const uint16_t s = static_cast<uint16_t>(v);
        memcpy(buffer, &s, 2);
        StoreValues(bitmap, model, key, id, type, 1, buffer, 2);
      } else {
        memcpy(buffer, &v, 4);
        StoreValues(bitmap, model, key, id, type, 1, buffer, 4);
      }
      return;
    }
    case Get::kFloat: {
      float v = 0;
      if (TIFFGetField(tif, form.tag, &v) != 1) return;
      memcpy(buffer, &v, 4);
      // For a rational field StoreValues turns the float into a pair, so a resolution of 72.0 is
      // stored as 72/1.
      StoreValues(bitmap, model, key, id, type, 1, buffer, 4);
      return;
    }
    case Get::kDouble:
      return;
    case Get::kTwoU16: {
      uint16_t a = 0, b = 0;
      // These fields take two separate output pointers, not an array. The two values are laid side
      // by side and stored as one tag with a count of 2.
      if (TIFFGetField(tif, form.tag, &a, &b) != 1) return;
      memcpy(buffer, &a, 2);
      memcpy(buffer + 2, &b, 2);
      StoreValues(bitmap, model, key, id, type, 2, buffer, 2);
      return;
    }
    case Get::kFloatArray6: {
      float* values = nullptr;
      // libtiff returns a pointer to its own six floats. They are not freed here and must be used
      // before the directory changes.
      if (TIFFGetField(tif, form.tag, &values) != 1 || values == nullptr) return;
      StoreValues(bitmap, model, key, id, type, 6, reinterpret_cast<const uint8_t*>(values), 4);
      return;
    }
  }
}

// Reads one tag of the current directory.
void tiff_read_exif_directory(TIFF* tif, int model, TovanicBitmap* bitmap, const TagLib& lib,
                              uint32_t tag) {
  // These tags carry embedded profiles or the offsets of the EXIF and GPS directories, not values
  // to keep as tags. The last test makes the cast to 16 bits lossless.
  if (tag == 33723 || tag == 34665 || tag == 34675 || tag == 34853 || tag > 0xFFFF) return;
  const uint16_t id = static_cast<uint16_t>(tag);
  char buffer[16];
  // Asked without a buffer first, so null shows that TagLib has no name for the id. The second
  // call then obtains a name through the buffer, and libraryName is looked at again further down.
  const char* libraryName = lib.getTagFieldName(model, id, nullptr);
  const char* key = libraryName != nullptr ? libraryName : lib.getTagFieldName(model, id, buffer);
  const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
  if (field == nullptr) return;
  const TIFFDataType type = TIFFFieldDataType(field);

  if (model == TagLib::EXIF_MAIN) {
    if (const StandardField* standard = FindStandard(tag)) {
      // An anonymous field was made up for an unknown tag and is not libtiff's own definition. The
      // forms in kStandardFields do not hold for it, so it is read like a custom field.
      if (!TIFFFieldIsAnonymous(field)) {
        ReadStandard(tif, field, *standard, model, bitmap, key, id);
        return;
      }
    }
  }

  // Custom fields: libtiff's uniform forms.
  const int elementSize = TIFFFieldSetGetSize(field);
  const int readCount = TIFFFieldReadCount(field);
  if (TIFFFieldPassCount(field)) {
    uint32_t count = 0;
    void* data = nullptr;
    // The variable that receives the count must have the width libtiff writes, 32 bits here and 16
    // bits in the other branch. A mismatch would spoil the count or the memory beside it.
    if (readCount == TIFF_VARIABLE2) {
      if (TIFFGetField(tif, tag, &count, &data) != 1) return;
    } else {
      uint16_t count16 = 0;
      if (TIFFGetField(tif, tag, &count16, &data) != 1) return;
      count = count16;
    }
    if (type == TIFF_ASCII) {
      const char* text = static_cast<const char*>(data);
      // The data may lack a closing zero, so the search for one stops at count. The bytes "abc"
      // plus a zero, with count 4, give length 3. The string copy then provides the terminator.
      const uint32_t length = text == nullptr ? 0 : static_cast<uint32_t>(strnlen(text, count));
      std::string copy(text == nullptr ? "" : text, length);
      StoreValues(bitmap, model, key, id, type, length,
                  reinterpret_cast<const uint8_t*>(copy.c_str()), 1);
      return;
    }
    StoreValues(bitmap, model, key, id, type, count, static_cast<const uint8_t*>(data),
                elementSize);
    return;
  }

  // libtiff returns the transfer function through one or three array pointers, depending on the
  // samples. The single pointer used below cannot receive that.
  if (tag == 301) return;
  uint32_t count = 1;
  // Such a field has one value per sample, so its count comes from the image and not from the
  // definition.
  if (readCount == TIFF_SPP) {
    uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    count = samples;
  } else if (readCount > 0) {
    count = static_cast<uint32_t>(readCount);
  }
  const bool fixed = readCount > 0;
  // A field of one value is written by libtiff straight into the caller's variable. The aligned
  // buffer can hold any such type, and elementSize tells StoreValues how much of it to use. Text
  // and longer fields come as a pointer instead.
  if (type != TIFF_ASCII && fixed && count < 2) {
    alignas(8) uint8_t value[16] = {};
    if (elementSize <= 0 || elementSize > 8) return;
    if (TIFFGetField(tif, tag, value) != 1) return;
    StoreValues(bitmap, model, key, id, type, 1, value, elementSize);
    return;
  }
  // Past this point a tag is read only if TagLib knows it by name.
  if (libraryName == nullptr) return;
  void* data = nullptr;
  if (TIFFGetField(tif, tag, &data) != 1) return;
  if (type == TIFF_ASCII) {
    const char* text = static_cast<const char*>(data);
    // No count comes with this form, so the text has to be zero-terminated. A null pointer is
    // stored as an empty string.
    const uint32_t length = text == nullptr ? 0 : static_cast<uint32_t>(strlen(text));
    StoreValues(bitmap, model, key, id, type, length, reinterpret_cast<const uint8_t*>(text), 1);
    return;
  }
  StoreValues(bitmap, model, key, id, type, count, static_cast<const uint8_t*>(data), elementSize);
}

// ---- Writing --------------------------------------------------------------------------

// Names of the anonymous fields made for tags libtiff does not know; libtiff keeps the
// pointers, so they live for the process.
const char* PersistentName(const std::string& name) {
  static std::mutex lock;
  // The set is allocated once and not deleted, so the names outlast the destruction of static
  // objects at exit.
  static std::set<std::string>* names = new std::set<std::string>();
  std::lock_guard<std::mutex> guard(lock);
  // Elements of a std::set do not move when others are added, so pointers handed out earlier stay
  // valid. Asking for the same name again returns the same pointer and adds nothing. The lock
  // covers calls from several threads.
  return names->insert(name).first->c_str();
}

// Values of a tag laid out as libtiff stores the field (rationals as floats or doubles).
bool FieldLayout(const TIFFField* field, const TovanicTagData& data, std::vector<uint8_t>* out) {
  const TIFFDataType type = TIFFFieldDataType(field);
  // The types must be equal, since nothing here converts between them. The casts and copies that
  // follow rely on this check.
  if (data.type != static_cast<uint16_t>(type) || data.value == nullptr) return false;
  const int size = TIFFFieldSetGetSize(field);
  const uint8_t* value = static_cast<const uint8_t*>(data.value);
  if (IsRational(type)) {
    if (size != 4 && size != 8) return false;
    // Each stored pair of eight bytes shrinks to one float or stays at eight bytes as a double,
    // depending on the definition. The pair 3/2 becomes 1.5.
    out->resize(static_cast<size_t>(data.count) * static_cast<unsigned>(size));
    for (uint32_t i = 0; i < data.count; ++i) {
      uint32_t pair[2];
      memcpy(pair, value + 8 * static_cast<size_t>(i), 8);
      double v;
      if (type == TIFF_SRATIONAL) {
        v = static_cast<double>(static_cast<int32_t>(pair[0])) /
            static_cast<double>(static_cast<int32_t>(pair[1]));
      } else {
        v = static_cast<double>(pair[0]) / static_cast<double>(pair[1]);
      }
      // A zero denominator gives infinity or NaN; both are written as 0.
      if (!std::isfinite(v)) v = 0;
      if (size == 8) {
        memcpy(out->data() + 8 * static_cast<size_t>(i), &v, 8);
      } else {
        const float f = static_cast<float>(v);
        memcpy(out->data() + 4 * static_cast<size_t>(i), &f, 4);
      }
    }
    return true;
  }
  // Other types are copied byte for byte, which is only right when libtiff's element is as wide as
  // the type in the file.
  if (size != TIFFDataWidth(type)) return false;
  out->assign(value, value + data.length);
  return true;
}

// Sets a field from an array of values: with its count when the field passes one, alone when
// the field takes exactly the tag's count of values.
bool SetArray(TIFF* tif, const TIFFField* field, const TovanicTagData& data) {
  std::vector<uint8_t> values;
  if (!FieldLayout(field, data, &values)) return false;
  const uint32_t tag = TIFFFieldTag(field);
  if (TIFFFieldPassCount(field)) {
    // TIFFSetField reads its arguments without type checks, so the count must be passed as it
    // expects: a 32-bit unsigned value here, an int in the call below. The 16-bit form cannot
    // express more than 65535 values, so larger tags are turned down first.
    if (TIFFFieldWriteCount(field) == TIFF_VARIABLE2) return TIFFSetField(tif, tag, data.count, values.data()) == 1;
    if (data.count > 0xFFFF) return false;
    return TIFFSetField(tif, tag, static_cast<int>(data.count), values.data()) == 1;
  }
  const int writeCount = TIFFFieldWriteCount(field);
  // Without a count argument libtiff takes as many values as the definition says. A tag with fewer
  // would make it read past the array, hence the exact match. Counts of 1 belong to SetScalar, and
  // variable counts are negative and end here too.
  if (writeCount <= 1 || static_cast<uint32_t>(writeCount) != data.count) return false;
  return TIFFSetField(tif, tag, values.data()) == 1;
}

// Sets a field of one value by value.
bool SetScalar(TIFF* tif, const TIFFField* field, const TovanicTagData& data) {
  // All three conditions are needed for passing a bare value: no count argument, one value in the
  // definition and one in the tag.
  if (TIFFFieldPassCount(field) || TIFFFieldWriteCount(field) != 1 || data.count != 1)
    return false;
  const TIFFDataType type = TIFFFieldDataType(field);
  if (data.type != static_cast<uint16_t>(type) || data.value == nullptr) return false;
  const uint32_t tag = TIFFFieldTag(field);
  const uint8_t* v = static_cast<const uint8_t*>(data.value);
  // Each case passes the type libtiff will fetch from its variable arguments. Values narrower than
  // int go as int, floats go as double, and 64-bit types must go at full width. Values wider than
  // a byte are copied out with memcpy because the tag's value is an untyped buffer.
  switch (type) {
    case TIFF_BYTE:
    case TIFF_UNDEFINED:
      return TIFFSetField(tif, tag, static_cast<int>(v[0])) == 1;
    case TIFF_SBYTE:
      // The inner cast makes the byte signed before it is widened, so 0xFF arrives as -1 and not
      // as 255.
      return TIFFSetField(tif, tag, static_cast<int>(static_cast<int8_t>(v[0]))) == 1;
    case TIFF_SHORT: {
      uint16_t s;
      memcpy(&s, v, 2);
      return TIFFSetField(tif, tag, static_cast<int>(s)) == 1;
    }
    case TIFF_SSHORT: {
      int16_t s;
      memcpy(&s, v, 2);
      return TIFFSetField(tif, tag, static_cast<int>(s)) == 1;
    }
    case TIFF_LONG:
    case TIFF_IFD: {
      uint32_t l;
      memcpy(&l, v, 4);
      return TIFFSetField(tif, tag, l) == 1;
    }
    case TIFF_SLONG: {
      int32_t l;
      memcpy(&l, v, 4);
      return TIFFSetField(tif, tag, l) == 1;
    }
    case TIFF_LONG8:
    case TIFF_IFD8: {
      uint64_t l;
      memcpy(&l, v, 8);
      return TIFFSetField(tif, tag, l) == 1;
    }
    case TIFF_SLONG8: {
      int64_t l;
      memcpy(&l, v, 8);
      return TIFFSetField(tif, tag, l) == 1;
    }
    case TIFF_FLOAT: {
      float f;
      memcpy(&f, v, 4);
      return TIFFSetField(tif, tag, static_cast<double>(f)) == 1;
    }
    case TIFF_DOUBLE: {
      double d;
      memcpy(&d, v, 8);
      return TIFFSetField(tif, tag, d) == 1;
    }
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL: {
      std::vector<uint8_t> values;
      // FieldLayout does the division and returns four or eight bytes, depending on the
      // definition. The result is passed as a double in both cases.
      if (!FieldLayout(field, data, &values)) return false;
      double d;
      if (values.size() == 8) {
        memcpy(&d, values.data(), 8);
      } else {
        float f;
        memcpy(&f, values.data(), 4);
        d = f;
      }
      return TIFFSetField(tif, tag, d) == 1;
    }
    default:
      return false;
  }
}

bool SetText(TIFF* tif, const TIFFField* field, const TovanicTagData& data) {
  if (TIFFFieldDataType(field) != TIFF_ASCII || data.type != TOVANIC_MDT_ASCII ||
      data.value == nullptr)
    return false;
  const char* text = static_cast<const char*>(data.value);
  const uint32_t tag = TIFFFieldTag(field);
  if (TIFFFieldPassCount(field)) {
    // The count includes the closing zero, so "abc" is passed as 4. It comes from the text itself
    // and not from the tag's count, so anything behind the first zero is not written.
    const uint32_t count = static_cast<uint32_t>(strlen(text)) + 1;
    if (TIFFFieldWriteCount(field) == TIFF_VARIABLE2) return TIFFSetField(tif, tag, count, text) == 1;
    if (count > 0xFFFF) return false;
    return TIFFSetField(tif, tag, static_cast<int>(count), text) == 1;
  }
  // A field without a count takes the pointer alone, and libtiff finds the end of the string
  // itself.
  return TIFFSetField(tif, tag, text) == 1;
}

bool SetAny(TIFF* tif, const TIFFField* field, const TovanicTagData& data) {
  // Text is tested first because an ASCII field may also pass a count, and SetArray would then use
  // the tag's own count instead of measuring the string. What is left after the array test is a
  // single value.
  if (TIFFFieldDataType(field) == TIFF_ASCII) return SetText(tif, field, data);
  if (TIFFFieldPassCount(field) || TIFFFieldWriteCount(field) > 1) return SetArray(tif, field, data);
  return SetScalar(tif, field, data);
}

// Fields of the image directory that describe the image data or its layout, or that the
// TIFF codec writes itself.
bool WriterPassesOver(uint32_t tag) {
  // Tag 285 lies just outside the range 282 to 284 and is not held back here; tiff_write_exif_tags
  // treats it separately.
  return tag == 254 || (tag >= 256 && tag <= 259) || tag == 262 || tag == 266 || tag == 273 ||
         tag == 274 || (tag >= 277 && tag <= 279) || (tag >= 282 && tag <= 284) || tag == 292 ||
         tag == 296 || tag == 297 || tag == 317 || tag == 320 || tag == 330 || tag == 338 ||
         tag == 339 || (tag >= 512 && tag <= 515) || (tag >= 517 && tag <= 521) ||
         (tag >= 529 && tag <= 532) || tag == 559 || tag == 700 || tag == 33723 ||
         tag == 34675 || (tag >= 32995 && tag <= 32999) || tag > 0xFFFF;
}

// Standard fields with a form of their own; the rest of libtiff's own fields are layout.
bool SetStandard(TIFF* tif, const TIFFField* field, const TovanicTagData& data) {
  const uint32_t tag = TIFFFieldTag(field);
  const TIFFDataType type = TIFFFieldDataType(field);
  if (data.type != static_cast<uint16_t>(type) || data.value == nullptr) return false;
  switch (tag) {
    case 263:
    case 332:
    case 334: {
      // The type was already compared with the definition above. This also requires SHORT, because
      // exactly two bytes are copied and passed on.
      if (data.type != TOVANIC_MDT_SHORT || data.count != 1) return false;
      uint16_t s;
      memcpy(&s, data.value, 2);
      return TIFFSetField(tif, tag, static_cast<int>(s)) == 1;
    }
    case 286:
    case 287: {
      if (data.count != 1) return false;
      std::vector<uint8_t> values;
      // The pair has been divided into a value by now. Four bytes mean libtiff keeps it as a
      // float; any other size is turned down.
      if (!FieldLayout(field, data, &values) || values.size() != 4) return false;
      float f;
      memcpy(&f, values.data(), 4);
      return TIFFSetField(tif, tag, static_cast<double>(f)) == 1;
    }
    case 321:
    case 336: {
      if (data.type != TOVANIC_MDT_SHORT || data.count != 2) return false;
      uint16_t s[2];
      memcpy(s, data.value, 4);
      // These fields take two separate arguments, the counterpart of the two output pointers used
      // for Get::kTwoU16 in ReadStandard.
      return TIFFSetField(tif, tag, static_cast<int>(s[0]), static_cast<int>(s[1])) == 1;
    }
    default:
      return false;
  }
}

// ---- EXIF and GPS directories -----------------------------------------------------------

enum class Form { kArray, kRational, kSRational, kShort, kLong, kFirstByte, kText, kSkip };

// Both ends of the range belong to it, and a single tag has first equal to last. The form decides
// which condition the tag must meet and which setter gets it.
struct FormRange {
  uint16_t first;
  uint16_t last;
  Form form;
};

// The argument form of each EXIF tag the EXIF directory takes.
constexpr FormRange kExifForms[] = {
    {32932, 32932, Form::kArray}, {34856, 34856, Form::kArray}, {37500, 37500, Form::kArray},
    {37510, 37510, Form::kArray}, {40091, 40095, Form::kArray}, {41484, 41484, Form::kArray},
    {41730, 41730, Form::kArray}, {41995, 41995, Form::kArray}, {65000, 65535, Form::kArray},
    {33434, 33434, Form::kRational}, {33437, 33437, Form::kRational},
    {37122, 37122, Form::kRational}, {37378, 37378, Form::kRational},
    {37381, 37382, Form::kRational}, {37386, 37386, Form::kRational},
    {41483, 41483, Form::kRational}, {41486, 41487, Form::kRational},
    {41493, 41493, Form::kRational}, {41988, 41988, Form::kRational},
    {37377, 37377, Form::kSRational}, {37379, 37380, Form::kSRational},
    {34850, 34850, Form::kShort}, {37383, 37385, Form::kShort}, {40961, 40961, Form::kShort},
    {41488, 41488, Form::kShort}, {41495, 41495, Form::kShort}, {41985, 41987, Form::kShort},
    {41989, 41994, Form::kShort},  // GainControl (41991) is a SHORT field
    {41996, 41996, Form::kShort},
    {40962, 40963, Form::kLong}, {41728, 41729, Form::kFirstByte},
    {34852, 34852, Form::kText}, {36867, 36868, Form::kText}, {37520, 37522, Form::kText},
    {40964, 40964, Form::kText}, {42016, 42016, Form::kText},
    {36864, 36864, Form::kArray}, {37121, 37121, Form::kArray}, {40960, 40960, Form::kArray},
    {34855, 34855, Form::kArray}, {37396, 37396, Form::kArray}, {41492, 41492, Form::kArray},
};

// The rows cover the ids 0 to 30 exactly once, so their order has no effect. Extra limits on type
// and count, such as three rationals for most arrays, stand in SetDirectoryTag and must be changed
// along with a row.
constexpr FormRange kGpsForms[] = {
    {0, 0, Form::kArray},      {5, 5, Form::kFirstByte}, {30, 30, Form::kShort},
    {2, 2, Form::kArray},      {4, 4, Form::kArray},      {7, 7, Form::kArray},
    {20, 20, Form::kArray},    {22, 22, Form::kArray},    {6, 6, Form::kRational},
    {11, 11, Form::kRational}, {13, 13, Form::kRational}, {17, 17, Form::kRational},
    {24, 24, Form::kRational}, {26, 26, Form::kRational}, {27, 28, Form::kArray},
    {1, 1, Form::kText},       {3, 3, Form::kText},       {8, 10, Form::kText},
    {12, 12, Form::kText},     {14, 16, Form::kText},     {18, 19, Form::kText},
    {21, 21, Form::kText},     {23, 23, Form::kText},     {25, 25, Form::kText},
    {29, 29, Form::kText},
};

// The array is taken by reference so that its length N is known in the loop. The form is set only
// when a row matches, so callers must not read it after a false result.
template <size_t N>
bool FindForm(const FormRange (&table)[N], uint16_t id, Form* form) {
  for (const FormRange& r : table) {
    if (id >= r.first && id <= r.last) {
      *form = r.form;
      return true;
    }
  }
  return false;
}

// The caller treats the three results differently: a tag that is set is counted, a refused one is
// reported, and one passed over leaves no trace.
enum class TagResult { kPassedOver, kSet, kRefused };

TagResult Answer(bool set) { return set ? TagResult::kSet : TagResult::kRefused; }

// Checks the tag against its row's condition and sets it. A tag whose condition does not hold
// is passed over; one that holds it but that the directory cannot take (no definition, no
// value, a value its definition cannot hold, or libtiff refusing it) is refused.
TagResult SetDirectoryTag(TIFF* tif, uint32_t tag, Form form, const TovanicTagData& data,
                          bool gps) {
  const TagResult passedOver = TagResult::kPassedOver;
  switch (form) {
    case Form::kArray:
      // The first switch only checks conditions and touches nothing in libtiff. GPS id 0 must be
      // exactly four bytes.
      if (gps && tag == 0 && !(data.type == TOVANIC_MDT_BYTE && data.count == 4)) return passedOver;
      // The remaining GPS arrays hold three rationals, as in degrees, minutes and seconds. Ids 27
      // and 28 are exempt, and their type is checked only against the field definition in
      // SetArray.
      if (gps && tag != 0 && tag != 27 && tag != 28 &&
          !(data.type == TOVANIC_MDT_RATIONAL && data.count == 3))
        return passedOver;
      if (!gps && (tag == 36864 || tag == 37121 || tag == 40960) && data.count != 4)
        return passedOver;
      if (!gps && tag == 34855 && data.type != TOVANIC_MDT_SHORT) return passedOver;
      // Up to four SHORT values are let through here, and up to two for 41492 below.
      if (!gps && tag == 37396 && !(data.type == TOVANIC_MDT_SHORT && data.count < 5))
        return passedOver;
      if (!gps && tag == 41492 && !(data.type == TOVANIC_MDT_SHORT && data.count < 3))
        return passedOver;
      break;
    case Form::kRational:
      if (data.type != TOVANIC_MDT_RATIONAL || data.count != 1) return passedOver;
      break;
    case Form::kSRational:
      if (data.type != TOVANIC_MDT_SRATIONAL || data.count != 1) return passedOver;
      break;
    case Form::kShort:
      if (data.type != TOVANIC_MDT_SHORT || data.count != 1) return passedOver;
      break;
    case Form::kLong:
      if (data.type != TOVANIC_MDT_LONG || data.count != 1) return passedOver;
      break;
    case Form::kFirstByte:
      // Only GPS tags have a condition here. An EXIF tag of this form may have any type and
      // length, since just its first byte is used.
      if (gps && !(data.type == TOVANIC_MDT_BYTE && data.count == 1)) return passedOver;
      break;
    case Form::kText:
      break;
    case Form::kSkip:
      return passedOver;
  }
  // Reached only when the condition holds, so a missing definition or value now counts as refused
  // and leads to a message.
  const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
  if (field == nullptr || data.value == nullptr) return TagResult::kRefused;
  switch (form) {
    case Form::kArray:
      return Answer(SetArray(tif, field, data));
    case Form::kFirstByte: {
      const TIFFDataType type = TIFFFieldDataType(field);
      // The byte is passed as a bare int, which is right only for a field of one byte value
      // without a count argument. The length test makes sure there is a first byte to read.
      if (data.length == 0 || TIFFFieldPassCount(field) || TIFFFieldWriteCount(field) != 1 ||
          (type != TIFF_BYTE && type != TIFF_UNDEFINED))
        return TagResult::kRefused;
      const int first = static_cast<const uint8_t*>(data.value)[0];
      return Answer(TIFFSetField(tif, tag, first) == 1);
    }
    case Form::kText:
      return Answer(SetText(tif, field, data));
    // The rational, SHORT and LONG forms all hold one value at this point; SetScalar compares it
    // with the definition once more.
    default:
      return Answer(SetScalar(tif, field, data));
  }
}

bool HasTags(TovanicMetadataMap* map, TOVANIC_MDMODEL model) {
  return TOVANIC_GetMetadataCount(model, map) > 0;
}

}  // namespace

// ---- Exports ----------------------------------------------------------------------------

namespace tovanic {

// libtiff calls this as it sets up a directory for a handle, which makes the extra fields known
// before tags are read or set.
void TiffTagExtender(TIFF* tif) {
  TIFFMergeFieldInfo(tif, kExtraFields, sizeof kExtraFields / sizeof kExtraFields[0]);
}

bool& TiffTagExtenderInstalled() {
  // A static inside a function is created at first use, so the flag does not depend on the order
  // in which files are initialised. The reference lets XTIFFInitialize both test and set it.
  static bool installed = false;
  return installed;
}

}  // namespace tovanic

void XTIFFInitialize() {
  static std::mutex lock;
  // Threads that arrive together wait here, so the extender is installed once. Call this before
  // opening TIFF files, because handles set up earlier have not received the extra fields.
  std::lock_guard<std::mutex> guard(lock);
  bool& installed = tovanic::TiffTagExtenderInstalled();
  if (installed) return;
  TIFFSetTagExtender(tovanic::TiffTagExtender);
  installed = true;
}

bool tiff_load_exif_gps_tags(TIFF* tif, uint64_t offset) {
  if (tif == nullptr) return false;
  // On success the GPS directory becomes the handle's current one. tiff_read_exif_tags can then be
  // called with the GPS model, and the caller has to select an image directory again afterwards.
  return TIFFReadGPSDirectory(tif, offset) == 1;
}

bool tiff_read_exif_tags(TIFF* tif, tovanic::TagLib::MDMODEL model, TovanicBitmap* bitmap) {
  if (tif == nullptr || bitmap == nullptr) return true;
  try {
    const TagLib& lib = TagLib::instance();
    // This list holds the custom tags set in the current directory. libtiff's own fields are not
    // in it, which is why the main model needs the second pass below.
    const int count = TIFFGetTagListCount(tif);
    for (int i = 0; i < count; ++i)
      tiff_read_exif_directory(tif, model, bitmap, lib, TIFFGetTagListEntry(tif, i));
    if (model == TagLib::EXIF_MAIN) {
      // Every definition libtiff holds, in its (ascending tag) order. Only fields that are
      // set give values: libtiff's own fields and the custom ones listed above, so those
      // are the tags visited (rather than every number a definition may have).
      std::vector<uint32_t> tags;
      tags.reserve(sizeof kStandardFields / sizeof kStandardFields[0] + static_cast<size_t>(count));
      for (const StandardField& f : kStandardFields) tags.push_back(f.tag);
      for (int i = 0; i < count; ++i) tags.push_back(TIFFGetTagListEntry(tif, i));
      // A tag can be both in the table and in the directory's list. Sorting puts equal numbers
      // side by side, and unique then leaves one of each.
      std::sort(tags.begin(), tags.end());
      tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
      for (uint32_t tag : tags) {
        if (tag > 0xFFFF || TIFFFindField(tif, tag, TIFF_ANY) == nullptr) continue;
        tiff_read_exif_directory(tif, model, bitmap, lib, tag);
      }
    }
  } catch (...) {
    // Out of memory: the tags stored so far stay.
  }
  return true;
}

bool tiff_write_exif_tags(TIFF* tif, tovanic::TagLib::MDMODEL model, TovanicBitmap* bitmap) {
  // Only the main tags are handled here; the EXIF and GPS models are written by
  // tiff_write_exif_custom_profile.
  if (tif == nullptr || model != TagLib::EXIF_MAIN || bitmap == nullptr) return false;
  if (!HasTags(bitmap->metadata, TOVANIC_MD_EXIF_MAIN)) return false;
  try {
    const TagLib& lib = TagLib::instance();
    // Tags libtiff does not know become anonymous custom fields of their own type.
    TovanicMetadata* tag = nullptr;
    // This pass only adds definitions. It has to finish before the loop over ids, which skips
    // every id that libtiff cannot find.
    TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(TOVANIC_MD_EXIF_MAIN, bitmap, &tag);
    if (search != nullptr) {
      do {
        if (tag == nullptr || tag->data == nullptr) continue;
        const TovanicTagData& data = *tag->data;
        if (TIFFFindField(tif, data.id, TIFF_ANY) != nullptr) continue;
        // These numbers are not TIFF data types, so no field can be defined with them.
        if (data.type == 0 || data.type == 14 || data.type == 15 || data.type > 18) continue;
        char name[16];
        snprintf(name, sizeof name, "Tag %u", static_cast<unsigned>(data.id));
        // The definition passes a 32-bit count, so SetArray and SetText can write a tag of any
        // length through it. The name must come from PersistentName, as the local buffer ends with
        // this iteration.
        TIFFFieldInfo info{data.id, TIFF_VARIABLE2, TIFF_VARIABLE2,
                           static_cast<TIFFDataType>(data.type), FIELD_CUSTOM, 1, 1,
                           const_cast<char*>(PersistentName(name))};
        TIFFMergeFieldInfo(tif, &info, 1);
      } while (TOVANIC_FindNextMetadata(search, &tag));
      TOVANIC_FindCloseMetadata(search);
    }

    // The counter is wider than 16 bits on purpose: a uint16_t would wrap from 65535 to 0 and the
    // loop would not end.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
      const TIFFField* field = TIFFFindField(tif, id, TIFF_ANY);
      if (field == nullptr || WriterPassesOver(id)) continue;
      if (id == 285) {
        char* pageName = nullptr;
        // A page name already set on the handle is kept, and the bitmap's tag does not replace it.
        if (TIFFGetField(tif, id, &pageName) == 1) continue;
      }
      char buffer[16];
      // Tags are looked up by name, so this must yield the same name the tag was stored under. The
      // reader above gets its names from the same function.
      const char* key = lib.getTagFieldName(TagLib::EXIF_MAIN, static_cast<uint16_t>(id), buffer);
      TovanicMetadata* found = nullptr;
      if (!TOVANIC_GetMetadata(TOVANIC_MD_EXIF_MAIN, bitmap, key, &found) || found == nullptr ||
          found->data == nullptr)
        continue;
      // A tag whose type differs from the definition is left out, because the setters read the
      // value as the field's type.
      if (found->data->type != static_cast<uint16_t>(TIFFFieldDataType(field))) continue;
      // libtiff's own fields have fixed argument forms and go through SetStandard, which takes
      // just a few of them. The setters' results are not used, so a tag that libtiff refuses is
      // simply absent.
      if (FindStandard(id) != nullptr && !TIFFFieldIsAnonymous(field)) {
        SetStandard(tif, field, *found->data);
      } else {
        SetAny(tif, field, *found->data);
      }
    }
  } catch (...) {
    // Out of memory: the fields set so far stay.
  }
  return true;
}

bool tiff_write_exif_custom_profile(void* codecData, TovanicMetadataMap* map) {
  if (codecData == nullptr) return false;
  TIFF* tif = static_cast<TiffClientData*>(codecData)->tiff;
  if (tif == nullptr) return false;
  const bool hasExif = HasTags(map, TOVANIC_MD_EXIF_EXIF);
  const bool hasGps = HasTags(map, TOVANIC_MD_EXIF_GPS);
  // False also stands for nothing to write, so a caller cannot tell it from a failure by the
  // result alone.
  if (!hasExif && !hasGps) return false;

  // A tag that meets its row's condition but that the directory cannot take is left out
  // with a message. A directory left without tags is not written (libtiff writes no empty
  // directory) and the image does not point to it.
  auto setTag = [tif](uint16_t id, Form form, const TovanicTagData& data, bool gps, int* set) {
    const TagResult result = SetDirectoryTag(tif, id, form, data, gps);
    // The counter decides further down whether the directory is written at all.
    if (result == TagResult::kSet) ++*set;
    if (result == TagResult::kRefused)
      TOVANIC_OutputMessageProc(kTiffFormat, "tiff_write_exif_custom_profile(): Tag %d skipped",
                                static_cast<int>(id));
  };
  uint64_t exifOffset = 0, gpsOffset = 0;
  if (hasExif) {
    // Zero means success here, unlike most libtiff calls in this file. The new directory replaces
    // the current one in memory, so the image's own directory must already have been written to
    // the file.
    if (TIFFCreateEXIFDirectory(tif) != 0) {
      TOVANIC_OutputMessageProc(kTiffFormat, "TIFFCreateEXIFDirectory() failed.\n");
      return false;
    }
    int set = 0;
    TovanicMetadata* tag = nullptr;
    TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(TOVANIC_MD_EXIF_EXIF, map, &tag);
    if (search != nullptr) {
      do {
        // A tag without data gets id 0, used only for the message below.
        const uint16_t id = tag == nullptr || tag->data == nullptr ? 0 : tag->data->id;
        Form form;
        if (tag == nullptr || tag->data == nullptr || !FindForm(kExifForms, id, &form)) {
          TOVANIC_OutputMessageProc(kTiffFormat, "tiff_write_exif_custom_profile(): Tag %d skipped",
                                    static_cast<int>(id));
          continue;
        }
        setTag(id, form, *tag->data, false, &set);
      } while (TOVANIC_FindNextMetadata(search, &tag));
      TOVANIC_FindCloseMetadata(search);
    }
    // libtiff puts the position of the written directory into exifOffset. It stays 0 when no tag
    // was set, and that 0 later means there is nothing to point to.
    if (set > 0 && TIFFWriteCustomDirectory(tif, &exifOffset) != 1) {
      TOVANIC_OutputMessageProc(kTiffFormat, "TIFFWriteCustomDirectory() with EXIF failed.\n");
      return false;
    }
    // libtiff keeps the written directory's values until the next directory is read;
    // creating another custom directory over them would lose them.
    TIFFFreeDirectory(tif);
  }
  if (hasGps) {
    if (TIFFCreateGPSDirectory(tif) != 0) {
      TOVANIC_OutputMessageProc(kTiffFormat, "TIFFCreateEXIFDirectory() failed.\n");
      return false;
    }
    int set = 0;
    TovanicMetadata* tag = nullptr;
    TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(TOVANIC_MD_EXIF_GPS, map, &tag);
    if (search != nullptr) {
      do {
        // Ids above 30 and ids without a row are left out without a message, unlike in the EXIF
        // loop. continue still moves the search on.
        if (tag == nullptr || tag->data == nullptr || tag->data->id > 30) continue;
        Form form;
        if (!FindForm(kGpsForms, tag->data->id, &form)) continue;
        setTag(tag->data->id, form, *tag->data, true, &set);
      } while (TOVANIC_FindNextMetadata(search, &tag));
      TOVANIC_FindCloseMetadata(search);
    }
    if (set > 0 && TIFFWriteCustomDirectory(tif, &gpsOffset) != 1) {
      TOVANIC_OutputMessageProc(kTiffFormat, "TIFFWriteCustomDirectory() with gps failed.\n");
      return false;
    }
    TIFFFreeDirectory(tif);
  }
  // The first image directory is loaded again from the file. This has to wait until both other
  // directories are written, because only then are their offsets known and the handle free to
  // change directory.
  TIFFSetDirectory(tif, 0);
  // An offset is set only for a directory that was written, so the image never gets a pointer to
  // position 0.
  if (exifOffset != 0) TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
  if (gpsOffset != 0) TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOffset);
  // The first directory, now pointing to them, is written again here rather than when the
  // file is closed, where a failed write would go unnoticed.
  if (!TIFFFlush(tif)) {
    TOVANIC_OutputMessageProc(kTiffFormat, "TIFFRewriteDirectory() failed.\n");
    return false;
  }
  return true;
}

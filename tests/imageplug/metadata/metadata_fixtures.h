// Helpers of the metadata tests: bitmaps and tags, JPEG segments, and the text the
// independent tools print.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"
#include "support/tn_test_support.h"

namespace mdtest {

struct BitmapDeleter {
  void operator()(TovanicBitmap* b) const { TOVANIC_Unload(b); }
};
using BitmapPtr = std::unique_ptr<TovanicBitmap, BitmapDeleter>;

inline BitmapPtr NewBitmap() {
  return BitmapPtr(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 24, 0, 0, 0, 0));
}

// Stores a tag (id, type, count, value bytes) under key in the model.
inline bool PutTag(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, const char* key, uint16_t id,
                   uint16_t type, uint32_t count, const void* value, uint32_t length) {
  TovanicMetadata* tag = TOVANIC_CreateTag();
  TOVANIC_SetTagKey(tag, key);
  TOVANIC_SetTagID(tag, id);
  TOVANIC_SetTagType(tag, type);
  TOVANIC_SetTagCount(tag, count);
  TOVANIC_SetTagLength(tag, length);
  bool ok = TOVANIC_SetTagValue(tag, value) && TOVANIC_SetMetadata(model, bitmap, key, tag);
  TOVANIC_DeleteTag(tag);
  return ok;
}

inline bool PutText(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, const char* key, uint16_t id,
                    const std::string& text) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  return PutTag(bitmap, model, key, id, TOVANIC_MDT_ASCII, n, text.data(), n);
}

inline TovanicMetadata* Find(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, const std::string& key) {
  TovanicMetadata* tag = nullptr;
  TOVANIC_GetMetadata(model, bitmap, key.c_str(), &tag);
  return tag;
}

// The value text of a tag ("" when absent).
inline std::string Text(TovanicMetadata* tag) {
  if (tag == nullptr) return "";
  char* s = TOVANIC_GetTagValueString(TOVANIC_GetTagValue(tag), TOVANIC_GetTagID(tag),
                                      TOVANIC_GetTagType(tag), TOVANIC_GetTagCount(tag),
                                      TOVANIC_GetTagLength(tag));
  std::string out = s == nullptr ? "" : s;
  free(s);
  return out;
}

inline std::string Text(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, const std::string& key) {
  return Text(Find(bitmap, model, key));
}

// A JPEG made by ImageMagick.
inline std::vector<uint8_t> MakeJpeg(const std::string& name) {
  const std::string path = tntest::TempPath(name);
  if (tntest::Run(std::string(tntest::kConvert) + " -size 16x16 gradient:red-blue " +
                  tntest::Quote(path)) != 0)
    return {};
  return tntest::ReadFile(path);
}

// The data of the first segment with the marker whose data begins with prefix (empty when none).
inline std::vector<uint8_t> LiftSegment(const std::vector<uint8_t>& jpeg, uint8_t marker,
                                        const std::string& prefix) {
  size_t p = 2;
  while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
    const uint8_t m = jpeg[p + 1];
    const size_t length = static_cast<size_t>(jpeg[p + 2] << 8 | jpeg[p + 3]);
    if (m == 0xDA || length < 2 || p + 2 + length > jpeg.size()) break;
    const uint8_t* data = jpeg.data() + p + 4;
    const size_t size = length - 2;
    if (m == marker && size >= prefix.size() && memcmp(data, prefix.data(), prefix.size()) == 0)
      return std::vector<uint8_t>(data, data + size);
    p += 2 + length;
  }
  return {};
}

// The JPEG with a segment (marker, data) put after its start marker and its JFIF segment.
inline std::vector<uint8_t> InsertSegment(const std::vector<uint8_t>& jpeg, uint8_t marker,
                                          const std::vector<uint8_t>& data) {
  size_t at = 2;
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (jpeg[4] << 8 | jpeg[5]);
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + at);
  const size_t length = data.size() + 2;
  out.push_back(0xFF);
  out.push_back(marker);
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length & 0xFF));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), jpeg.begin() + at, jpeg.end());
  return out;
}

inline std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Equal lists of fractions "n/d" (compared by value; 0-denominators compared as written).
inline bool SameFractions(const std::string& a, const std::string& b) {
  const auto x = Words(a), y = Words(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    long long n1 = 0, d1 = 0, n2 = 0, d2 = 0;
    if (sscanf(x[i].c_str(), "%lld/%lld", &n1, &d1) != 2) return false;
    if (sscanf(y[i].c_str(), "%lld/%lld", &n2, &d2) != 2) return false;
    if (d1 == 0 || d2 == 0) {
      if (d1 != d2) return false;
      continue;
    }
    if (n1 * d2 != n2 * d1) return false;
  }
  return true;
}

}  // namespace mdtest

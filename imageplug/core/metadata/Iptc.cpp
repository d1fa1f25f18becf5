// IPTC block reader and writer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/TagLib.h"
#include "imageplug/core/metadata/IptcBlock.h"

namespace {

using tovanic::TagLib;

// These ids hold the record number in the high byte and the dataset number in the low byte: 0x0219
// is record 2, dataset 25. ReadDatasets builds its ids the same way from two header bytes.
constexpr uint16_t kRecordVersion = 0x0200;
constexpr uint16_t kUrgency = 0x020A;
constexpr uint16_t kSupplementalCategories = 0x0214;
constexpr uint16_t kKeywords = 0x0219;
constexpr uint8_t kMarker = 0x1C;
// Largest value a dataset's 16-bit length can describe.
constexpr size_t kMaxDatasetLength = 0xFFFF;

// Fills a scratch tag with (id, key, description, type, count, length, value) and stores it.
void Store(TovanicBitmap* bitmap, TovanicMetadata* scratch, uint16_t id, uint16_t type,
           uint32_t count, uint32_t length, const void* value) {
  const TagLib& lib = TagLib::instance();
  char buffer[16];
  const char* key = lib.getTagFieldName(TagLib::IPTC, id, buffer);
  const char* description = lib.getTagDescription(TagLib::IPTC, id);
  TovanicTagData* data = scratch->data;
  // The scratch tag is reused for one dataset after another. Without this reset, an id that has no
  // description would keep the one set for the dataset before it.
  free(data->description);
  data->description = nullptr;
  if (description != nullptr) TOVANIC_SetTagDescription(scratch, description);
  TOVANIC_SetTagKey(scratch, key);
  TOVANIC_SetTagID(scratch, id);
  TOVANIC_SetTagType(scratch, type);
  TOVANIC_SetTagCount(scratch, count);
  TOVANIC_SetTagLength(scratch, length);
  // SetTagValue is given no size, so type, count and length must already be in the tag when it is
  // called. Only a tag whose value was accepted is stored.
  if (TOVANIC_SetTagValue(scratch, value)) TOVANIC_SetMetadata(TOVANIC_MD_IPTC, bitmap, key, scratch);
}

bool ReadDatasets(TovanicBitmap* bitmap, const uint8_t* data, unsigned length) {
  TagLib::instance();
  // Find the first record-2 marker.
  const uint8_t* bytes = data;
  size_t n = length;
  std::vector<uint8_t> narrowed;
  size_t p = 0;
  bool found = false;
  // Datasets of other records in front of the first record-2 one are skipped here. p keeps its
  // place for the parse loop, and the p + 1 bound keeps the second byte readable.
  for (; p + 1 < n; ++p) {
    if (bytes[p] == kMarker && bytes[p + 1] == 2) {
      found = true;
      break;
    }
  }
  // In this layout the bytes 1C 00 00 00 02 00 00 00 stand for 1C 02, so keeping the first byte of
  // each unit restores the sequence. If no marker turns up there either, the parse loop ends at
  // once and nothing is stored.
  if (!found && length % 4 == 0) {
    // Data stored as 32-bit units of one byte each.
    narrowed.resize(length / 4);
    for (size_t i = 0; i < narrowed.size(); ++i) narrowed[i] = data[4 * i];
    // From here on bytes points into narrowed, so the vector must not be resized before parsing
    // ends.
    bytes = narrowed.data();
    n = narrowed.size();
    for (p = 0; p + 1 < n; ++p) {
      if (bytes[p] == kMarker && bytes[p + 1] == 2) break;
    }
  }

  TovanicMetadata* scratch = TOVANIC_CreateTag();
  if (scratch == nullptr) return true;
  std::string keywords, categories;
  while (p < n && bytes[p] == kMarker) {
    // A header is five bytes, and at least one more must follow. An empty dataset at the very end
    // therefore ends the loop instead of being read.
    if (p + 5 >= n) break;
    const uint16_t id = static_cast<uint16_t>(bytes[p + 1] << 8 | bytes[p + 2]);
    const size_t size = static_cast<size_t>(bytes[p + 3] << 8 | bytes[p + 4]);
    // A dataset whose length runs past the data ends the parse; those before it are kept.
    if (p + 5 + size > n) break;
    const uint8_t* value = bytes + p + 5;
    // Moving on before the value is handled lets both the continue below and the catch go straight
    // to the next dataset.
    p += 5 + size;
    if (size == 0) continue;
    try {
      if (id == kKeywords || id == kSupplementalCategories) {
        std::string& joined = id == kKeywords ? keywords : categories;
        // Repeated datasets gather in one string, so "sea" and "sky" become "sea;sky". They are
        // stored after the loop, once all parts are known.
        if (!joined.empty()) joined += ';';
        joined.append(reinterpret_cast<const char*>(value), size);
      } else if (id == kRecordVersion) {
        // Two data bytes big-endian, read only when the dataset holds them; the length stays
        // the dataset's, so only a two-byte dataset makes a consistent tag.
        if (size >= 2) {
          const int16_t version =
              static_cast<int16_t>(static_cast<uint16_t>(value[0] << 8 | value[1]));
          Store(bitmap, scratch, id, TOVANIC_MDT_SSHORT, 1, static_cast<uint32_t>(size), &version);
        }
      } else {
        Store(bitmap, scratch, id, TOVANIC_MDT_ASCII, static_cast<uint32_t>(size),
              static_cast<uint32_t>(size), value);
      }
    } catch (...) {
      // Out of memory: this dataset is skipped.
    }
  }
  if (!keywords.empty())
    Store(bitmap, scratch, kKeywords, TOVANIC_MDT_ASCII, static_cast<uint32_t>(keywords.size()),
          static_cast<uint32_t>(keywords.size()), keywords.data());
  if (!categories.empty())
    Store(bitmap, scratch, kSupplementalCategories, TOVANIC_MDT_ASCII,
          static_cast<uint32_t>(categories.size()), static_cast<uint32_t>(categories.size()),
          categories.data());
  TOVANIC_DeleteTag(scratch);
  return true;
}

void AppendDataset(std::vector<uint8_t>& out, uint8_t dataset, const uint8_t* value, size_t size) {
  // A longer value is cut to 65535 bytes so that the length written always matches the data behind
  // it.
  if (size > kMaxDatasetLength) size = kMaxDatasetLength;
  out.push_back(kMarker);
  out.push_back(2);
  out.push_back(dataset);
  // The high byte goes first: a length of 300 is written as 01 2C.
  out.push_back(static_cast<uint8_t>(size >> 8));
  out.push_back(static_cast<uint8_t>(size & 0xFF));
  out.insert(out.end(), value, value + size);
}

// The datasets of one tag, in the order they are put in front of the block.
std::vector<std::vector<uint8_t>> TagDatasets(TovanicMetadata* tag) {
  std::vector<std::vector<uint8_t>> result;
  const TovanicTagData* data = tag->data;
  // Only text tags are written; a tag of another type yields no dataset.
  if (data == nullptr || data->type != TOVANIC_MDT_ASCII || data->value == nullptr) return result;
  const uint8_t* value = static_cast<const uint8_t*>(data->value);
  const uint8_t dataset = static_cast<uint8_t>(data->id & 0xFF);
  // The record version is left out because write_iptc_profile puts its own at the head of the
  // block.
  if (data->id == kRecordVersion) return result;
  if (data->id == kUrgency) {
    // One character: the value's first (its terminating 0 for an empty text).
    result.push_back({kMarker, 2, dataset, 0, 1, value[0]});
    return result;
  }
  if (data->id == kKeywords || data->id == kSupplementalCategories) {
    size_t start = 0;
    // The loop runs one step past the last character so that the final part is closed as well:
    // "a;b" gives "a" at i = 1 and "b" at i = 3. The length test comes first, so value[i] is not
    // read at the end. An empty part gives a dataset of length 0.
    for (size_t i = 0; i <= data->length; ++i) {
      if (i == data->length || value[i] == ';') {
        result.emplace_back();
        AppendDataset(result.back(), dataset, value + start, i - start);
        start = i + 1;
      }
    }
    return result;
  }
  result.emplace_back();
  AppendDataset(result.back(), dataset, value, data->length);
  return result;
}

}  // namespace

bool read_iptc_profile(TovanicBitmap* bitmap, const uint8_t* data, unsigned length) {
  if (data == nullptr || length == 0) return false;
  if (length > 8 && memcmp(data, "Adobe_CM", 8) == 0) return false;
  try {
    return ReadDatasets(bitmap, data, length);
  } catch (...) {
    // True here means the block was taken as IPTC, not that all of it was stored.
    return true;
  }
}

bool write_iptc_profile(TovanicBitmap* bitmap, uint8_t** outBuffer, unsigned* outLength) {
  // Both outputs were cleared above, so every false result leaves a null buffer and a length of 0.
  if (outBuffer != nullptr) *outBuffer = nullptr;
  if (outLength != nullptr) *outLength = 0;
  if (bitmap == nullptr || TOVANIC_GetMetadataCount(TOVANIC_MD_IPTC, bitmap) == 0) return false;

  // Datasets are put in front of those made before: collect them, then lay them out backwards.
  std::vector<std::vector<uint8_t>> datasets;
  TovanicMetadata* tag = nullptr;
  TovanicMetadataSearch* search = TOVANIC_FindFirstMetadata(TOVANIC_MD_IPTC, bitmap, &tag);
  if (search == nullptr) return false;
  do {
    if (tag == nullptr) continue;
    try {
      for (auto& dataset : TagDatasets(tag)) datasets.push_back(std::move(dataset));
    } catch (...) {
      // The search goes on, so tags after the failed one can still reach the block.
      datasets.clear();  // out of memory: the datasets so far are dropped
    }
  } while (TOVANIC_FindNextMetadata(search, &tag));
  TOVANIC_FindCloseMetadata(search);

  // One complete dataset: record 2, dataset 0, length 2, value 2.
  static const uint8_t kPrefix[7] = {kMarker, 2, 0, 0, 2, 0, 2};
  size_t total = sizeof kPrefix;
  for (const auto& dataset : datasets) total += dataset.size();
  if (outLength != nullptr) *outLength = static_cast<unsigned>(total);
  uint8_t* buffer = static_cast<uint8_t*>(malloc(total));
  if (buffer == nullptr) return true;
  memcpy(buffer, kPrefix, sizeof kPrefix);
  size_t at = sizeof kPrefix;
  // Backwards order applies within one tag too: the keywords "a;b" are laid out with b in front of
  // a.
  for (auto it = datasets.rbegin(); it != datasets.rend(); ++it) {
    memcpy(buffer + at, it->data(), it->size());
    at += it->size();
  }
  if (outBuffer != nullptr) {
    *outBuffer = buffer;
  } else {
    // A caller that passes no buffer pointer gets only the length.
    free(buffer);
  }
  return true;
}

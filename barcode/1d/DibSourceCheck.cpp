#include "barcode/1d/DibSourceCheck.h"

#include <cstring>

namespace tnbc {

namespace {

int32_t ReadInt32(const unsigned char* bytes) {
  uint32_t value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                   (static_cast<uint32_t>(bytes[2]) << 16) |
                   (static_cast<uint32_t>(bytes[3]) << 24);
  int32_t result;
  std::memcpy(&result, &value, sizeof(result));
  return result;
}

}  // namespace

bool IsUsableDibSource(const DibSource* source, DibSourceHeader* header) {
  if (source == nullptr) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source);
  DibSourceHeader h;
  h.width = ReadInt32(bytes + 4);
  h.height = ReadInt32(bytes + 8);
  h.imageSize = ReadInt32(bytes + 20);
  if (h.width < 1 || h.height < 1 || h.imageSize < 1) return false;
  h.rowLength = h.imageSize / h.height;
  const int64_t packedBytes = (static_cast<int64_t>(h.width) + 7) / 8;
  if (h.rowLength < packedBytes) return false;
  if (header != nullptr) *header = h;
  return true;
}

}  // namespace tnbc

#include "imageplug/core/ZLibHelpers.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "imageplug/core/LibraryFrame.h"

namespace {

// Sources of this size or more are refused when the caller gives no expected size.
constexpr uint32_t kMaxUnsizedSource = 0x40000000;

}  // namespace

uint32_t TOVANIC_ZLibCRC32(uint32_t crc, const uint8_t* buffer, uint32_t length) {
  return static_cast<uint32_t>(crc32(crc, buffer, length));
}

uint32_t TOVANIC_ZLibCompress(uint8_t* destination, uint32_t destinationSize,
                              const uint8_t* source, uint32_t sourceSize, int level) {
  if (destination == nullptr || (source == nullptr && sourceSize != 0)) return 0;
  uLongf length = destinationSize;
  const int result = compress2(destination, &length, source, sourceSize, level);
  if (result == Z_OK) return static_cast<uint32_t>(length);
  if (result == Z_BUF_ERROR || result == Z_MEM_ERROR)
    TOVANIC_OutputMessageProc(-1, "Zlib error : %s", zError(result));
  return 0;
}

uint8_t* TOVANIC_ZLibDecompress(const uint8_t* source, uint32_t sourceSize, uint8_t* buffer,
                                int expectedSize, int* status, uint32_t* outLength) {
  int localStatus = 0;
  uint32_t localLength = 0;
  if (status == nullptr) status = &localStatus;
  if (outLength == nullptr) outLength = &localLength;
  *outLength = 0;
  // A negative size would be handed to zlib as a huge output space.
  if (expectedSize < 0 || (expectedSize == 0 && sourceSize >= kMaxUnsizedSource)) {
    *status = 3;
    return nullptr;
  }
  *status = 0;
  if (source == nullptr && sourceSize != 0) return nullptr;
  // Without an expected size the caller's buffer has no known room: inflate into a block.
  if (expectedSize == 0) buffer = nullptr;

  int64_t capacity = expectedSize != 0 ? expectedSize : 2 * static_cast<int64_t>(sourceSize);
  uint8_t* const callerBuffer = buffer;
  uint8_t* block = nullptr;  // a block this function allocated
  if (callerBuffer == nullptr) {
    block = static_cast<uint8_t*>(malloc(capacity == 0 ? 1 : static_cast<size_t>(capacity)));
    if (block == nullptr) return nullptr;
  }
  uint8_t* out = callerBuffer != nullptr ? callerBuffer : block;

  z_stream zs;
  memset(&zs, 0, sizeof zs);
  zs.next_in = const_cast<Bytef*>(source);
  zs.avail_in = sourceSize;
  if (inflateInit(&zs) != Z_OK) {
    free(block);
    *status = 3;
    return nullptr;
  }
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(capacity);

  while (true) {
    const int result = inflate(&zs, Z_NO_FLUSH);
    if (result != Z_OK) break;  // end of stream, or the first error: keep what was produced
    if (zs.avail_out != 0) continue;  // more input to consume; no progress ends the loop
    // The output space is full: grow it.
    const double step = static_cast<double>(capacity) * 0.1 + 2.0 * static_cast<double>(sourceSize);
    const int64_t grown = capacity + static_cast<int64_t>(step);
    if (grown > INT_MAX || grown <= capacity) {
      inflateEnd(&zs);
      free(block);
      *status = 3;
      return nullptr;
    }
    const uint64_t produced = zs.total_out;
    uint8_t* next;
    if (block == nullptr) {
      // The caller's buffer is never reallocated: its content moves into a new block.
      next = static_cast<uint8_t*>(malloc(static_cast<size_t>(grown)));
      if (next != nullptr && produced != 0) memcpy(next, callerBuffer, static_cast<size_t>(produced));
    } else {
      next = static_cast<uint8_t*>(realloc(block, static_cast<size_t>(grown)));
    }
    if (next == nullptr) {
      inflateEnd(&zs);
      free(block);
      *status = 3;
      return nullptr;
    }
    block = next;
    out = block;
    capacity = grown;
    zs.next_out = out + produced;
    zs.avail_out = static_cast<uInt>(capacity - static_cast<int64_t>(produced));
  }
  const uint64_t produced = zs.total_out;
  inflateEnd(&zs);
  *outLength = static_cast<uint32_t>(produced);

  if (callerBuffer != nullptr && block != nullptr) {
    if (produced < static_cast<uint64_t>(expectedSize)) {
      memcpy(callerBuffer, block, static_cast<size_t>(produced));
      free(block);
      return callerBuffer;
    }
    if (produced == static_cast<uint64_t>(expectedSize)) {
      free(block);
      return callerBuffer;
    }
  }
  return out;
}

/*
 * Stores 1-bit images and combines them bytewise, even when source and destination are not aligned
 * to the same bit. A bitmap keeps its rows in one contiguous block, with a table of row pointers
 * that has to be rebuilt whenever the block moves. Heap bitmaps are shared by counting holders
 * through Clone and Dispose, while copies, such as the source argument of Compose, merely borrow
 * the storage. JBIG2BitmapPointer also borrows it, to read a row pixel by pixel.
 */
#include "imageplug/jbig2/jbig2_bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tn::jbig2 {

namespace {

// Combines eight pixels at once; an unknown operator leaves the destination byte as it is.
inline uint8_t CombineByte(uint8_t d, uint8_t s, int32_t op) {
  switch (op) {
    case kComposeOr: return static_cast<uint8_t>(d | s);
    case kComposeAnd: return static_cast<uint8_t>(d & s);
    case kComposeXor: return static_cast<uint8_t>(d ^ s);
    case kComposeXnor: return static_cast<uint8_t>(~(d ^ s));
    case kComposeReplace: return s;
    default: return d;
  }
}

}  // namespace

JBIG2Bitmap::JBIG2Bitmap(int32_t width, int32_t height, bool clear)
    // The stride is worked out in 64 bits: width - 1 overflows 32 bits at INT32_MIN, and
    // every 32-bit width gives a stride that fits 32 bits again.
    : width_(width), height_(height), stride_(static_cast<int32_t>(((int64_t{width} - 1) >> 3) + 1)) {
  // The unsigned casts make negative sides huge, so one comparison rejects them too. A rejected
  // bitmap keeps the requested sides but has no storage.
  if (static_cast<uint32_t>(width) > kMaxBitmapSide || static_cast<uint32_t>(height) > kMaxBitmapSide) {
    status_ = kBitmapTooLarge;
    return;
  }
  // An empty bitmap is valid: its status stays ready although it has no storage.
  if (width == 0 || height == 0) return;
  const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(stride_);
  // Without clear the pixels are undefined until the caller writes them.
  data_ = static_cast<uint8_t*>(clear ? std::calloc(bytes, 1) : std::malloc(bytes));
  if (data_ == nullptr || !BuildRows()) {
    std::free(data_);
    data_ = nullptr;
    status_ = kBitmapNoMemory;
  }
}

// The copy holds the same data and row pointers, so it must not be used after the original is
// freed or has grown. Its holder count is a snapshot that no longer follows the original's.
JBIG2Bitmap::JBIG2Bitmap(const JBIG2Bitmap& other)
    : status_(other.status_),
      width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      backgroundColor_(other.backgroundColor_),
      data_(other.data_),
      rows_(other.rows_),
      extraReferences_(other.extraReferences_.load(std::memory_order_relaxed)),
      ownsStorage_(false) {}

JBIG2Bitmap::~JBIG2Bitmap() {
  if (ownsStorage_) {
    std::free(data_);
    std::free(rows_);
  }
}

bool JBIG2Bitmap::BuildRows() {
  rows_ = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * static_cast<size_t>(height_)));
  if (rows_ == nullptr) return false;
  for (int32_t y = 0; y < height_; ++y) rows_[y] = data_ + static_cast<size_t>(y) * stride_;
  return true;
}

void JBIG2Bitmap::FillBackground() {
  if (data_ == nullptr) return;
  std::memset(data_, backgroundColor_ ? 0xFF : 0x00, static_cast<size_t>(height_) * stride_);
}

JBIG2Bitmap* JBIG2Bitmap::Clone() {
  // Relaxed order is enough here, since the caller already holds a reference that keeps the object
  // alive.
  extraReferences_.fetch_add(1, std::memory_order_relaxed);
  return this;
}

// Only for bitmaps created with new, as the last call deletes the object. After one Clone the
// count is 1: the first Dispose sees 1 and returns, the second sees 0 and frees. The
// acquire-release order makes the writes of the other holders visible before the storage goes.
void JBIG2Bitmap::Dispose() {
  // Another holder remains while the count was above 0; the last one (count 0) frees.
  if (extraReferences_.fetch_sub(1, std::memory_order_acq_rel) > 0) return;
  std::free(data_);
  std::free(rows_);
  // The destructor run by the delete below frees both pointers again, which is harmless only once
  // they are null.
  data_ = nullptr;
  rows_ = nullptr;
  delete this;
}

// Pixels outside the bitmap read as 0. Column 10 is in byte 1, at bit 7 - 2 = 5.
int JBIG2Bitmap::GetPixel(int32_t x, int32_t y) const {
  if (data_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return (rows_[y][x >> 3] >> (7 - (x & 7))) & 1;
}

void JBIG2Bitmap::SetPixel(int32_t x, int32_t y, int value) {
  if (data_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
  if (value)
    rows_[y][x >> 3] |= mask;
  else
    rows_[y][x >> 3] &= static_cast<uint8_t>(~mask);
}

uint8_t* JBIG2Bitmap::GetScanLine(int32_t y) const {
  // The range is checked before the storage, so a bad row raises the error even in a bitmap
  // without storage.
  if (y < 0 || y >= height_) throw JBIG2Error(kScanlineError);
  return data_ == nullptr ? nullptr : rows_[y];
}

// Row y - 1 must already be final, so rows have to be produced from top to bottom.
void JBIG2Bitmap::DuplicateLine(int32_t y) {
  if (data_ == nullptr || y < 0 || y >= height_) return;
  if (y == 0)
    std::memset(rows_[0], 0, static_cast<size_t>(stride_));
  else
    std::memcpy(rows_[y], rows_[y - 1], static_cast<size_t>(stride_));
}

// Only ever grows; a smaller or equal height succeeds without any change. Growth may move the
// block, after which pointers taken earlier from GetScan0, GetRows or GetScanLine, and those in
// copies, are stale.
int32_t JBIG2Bitmap::SetNewHeight(int32_t newHeight) {
  if (static_cast<uint32_t>(newHeight) > kMaxBitmapSide) return kBitmapTooLarge;
  if (newHeight <= height_) return kBitmapReady;
  // Without storage just the new height is recorded; nothing is allocated.
  if (data_ == nullptr) {
    height_ = newHeight;
    return kBitmapReady;
  }
  const size_t oldBytes = static_cast<size_t>(height_) * stride_;
  const size_t newBytes = static_cast<size_t>(newHeight) * stride_;
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(data_, newBytes));
  if (grown == nullptr) return kBitmapNoMemory;
  uint8_t** newRows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * static_cast<size_t>(newHeight)));
  if (newRows == nullptr) {
    // The storage grew but the row table could not: keep the old height over it.
    data_ = grown;
    // The realloc may have moved the block, so the old row pointers have to be set again even on
    // this failing path.
    for (int32_t y = 0; y < height_; ++y) rows_[y] = data_ + static_cast<size_t>(y) * stride_;
    return kBitmapNoMemory;
  }
  data_ = grown;
  // Rows follow each other without gaps, so the new ones start exactly at the old byte count.
  std::memset(data_ + oldBytes, backgroundColor_ ? 0xFF : 0x00, newBytes - oldBytes);
  std::free(rows_);
  rows_ = newRows;
  height_ = newHeight;
  for (int32_t y = 0; y < height_; ++y) rows_[y] = data_ + static_cast<size_t>(y) * stride_;
  return kBitmapReady;
}

void JBIG2Bitmap::Compose(JBIG2Bitmap source, int32_t x, int32_t y, int32_t op) {
  if (x >= width_ || y >= height_) return;
  if (data_ == nullptr || source.data_ == nullptr) return;
  if (op < kComposeOr || op > kComposeReplace) return;
  // With equal widths and no horizontal offset the strides match and bytes line up, so the common
  // rows are handled as one run, including the spare bits at each row's end.
  if (x == 0 && y == 0 && source.width_ == width_) {
    const int32_t rows = height_ < source.height_ ? height_ : source.height_;
    const size_t bytes = static_cast<size_t>(rows) * stride_;
    uint8_t* d = data_;
    const uint8_t* s = source.data_;
    if (op == kComposeReplace) {
      std::memcpy(d, s, bytes);
    } else if (op == kComposeOr) {
      for (size_t i = 0; i < bytes; ++i) d[i] |= s[i];
    } else {
      for (size_t i = 0; i < bytes; ++i) d[i] = CombineByte(d[i], s[i], op);
    }
    return;
  }
  // Destination rows and columns the source covers (64-bit: no sum can wrap).
  const int64_t rowFirst = y < 0 ? 0 : y;
  const int64_t rowEnd = static_cast<int64_t>(y) + source.height_ < height_ ? static_cast<int64_t>(y) + source.height_
                                                                          : height_;
  const int64_t colFirst = x < 0 ? 0 : x;
  const int64_t colEnd = static_cast<int64_t>(x) + source.width_ < width_ ? static_cast<int64_t>(x) + source.width_
                                                                        : width_;
  if (rowFirst >= rowEnd || colFirst >= colEnd) return;
  const int32_t sstride = source.stride_;
  // Byte k of a destination row takes source columns 8k - x ... 8k - x + 7: bits of source
  // bytes k + offset and k + offset + 1, shifted left by the same amount in every byte.
  const int64_t offset = -static_cast<int64_t>(x) >> 3;  // floor
  // For x = 3, offset is -1 and shift is 5: destination byte k takes the last three bits of source
  // byte k - 1 and the first five of byte k. For x = -3 they are 0 and 3.
  const int shift = static_cast<int>(-static_cast<int64_t>(x) & 7);
  const int64_t kFirst = colFirst >> 3, kLast = (colEnd - 1) >> 3;
  // Bytes strictly inside the columns covered whose two source bytes both exist take all
  // eight bits: they go without masks or checks.
  const int64_t innerFirst = std::max(kFirst + 1, -offset);
  // The last inner byte also reads source byte k + offset + 1, which must not pass the end of the
  // source row.
  const int64_t innerLast = std::min(kLast - 1, sstride - 2 - offset);
  auto edgeByte = [&](const uint8_t* srow, uint8_t* drow, int64_t k) {
    const int64_t c0 = k * 8 > colFirst ? k * 8 : colFirst;
    const int64_t c1 = k * 8 + 8 < colEnd ? k * 8 + 8 : colEnd;
    // Limits the change to the covered columns. A source 10 wide at x = 3 covers columns 3 to 12,
    // so byte 0 gets mask 0x1F and byte 1 gets 0xF8.
    const uint8_t mask = static_cast<uint8_t>((0xFFu >> (c0 - k * 8)) & (0xFFu << (k * 8 + 8 - c1)));
    const int64_t base = k + offset;
    // Source bytes outside the row count as 0. Those bits fall in columns the mask excludes, so
    // they never reach the destination, even with AND or replace.
    const uint32_t hi = base >= 0 && base < sstride ? srow[base] : 0u;
    const uint32_t lo = base + 1 >= 0 && base + 1 < sstride ? srow[base + 1] : 0u;
    const uint8_t sbits = static_cast<uint8_t>((((hi << 8) | lo) << shift) >> 8);
    const uint8_t d = drow[k];
    drow[k] = static_cast<uint8_t>((d & ~mask) | (CombineByte(d, sbits, op) & mask));
  };
  for (int64_t dy = rowFirst; dy < rowEnd; ++dy) {
    const uint8_t* srow = source.rows_[dy - y];
    uint8_t* drow = rows_[dy];
    // Without an inner run every byte goes through edgeByte exactly once. Using the split loops
    // here could visit a byte twice: with kFirst = kLast = 4 both the leading and the trailing
    // loop would take byte 4, and a second XOR would undo the first.
    if (innerFirst > innerLast) {
      for (int64_t k = kFirst; k <= kLast; ++k) edgeByte(srow, drow, k);
      continue;
    }
    for (int64_t k = kFirst; k < innerFirst; ++k) edgeByte(srow, drow, k);
    uint8_t* d = drow + innerFirst;
    const uint8_t* sb = srow + innerFirst + offset;
    const int64_t n = innerLast - innerFirst + 1;
    // The operator is chosen once per row, outside the byte loops. Each byte is cut from a 16-bit
    // pair: A5 3C shifted by 5 gives 0x14A780, and bits 8 to 15 are A7.
    switch (op) {
      case kComposeOr:
        for (int64_t i = 0; i < n; ++i) d[i] |= static_cast<uint8_t>(((sb[i] << 8 | sb[i + 1]) << shift) >> 8);
        break;
      case kComposeAnd:
        for (int64_t i = 0; i < n; ++i) d[i] &= static_cast<uint8_t>(((sb[i] << 8 | sb[i + 1]) << shift) >> 8);
        break;
      case kComposeXor:
        for (int64_t i = 0; i < n; ++i) d[i] ^= static_cast<uint8_t>(((sb[i] << 8 | sb[i + 1]) << shift) >> 8);
        break;
      case kComposeXnor:
        for (int64_t i = 0; i < n; ++i)
          d[i] = static_cast<uint8_t>(~(d[i] ^ static_cast<uint8_t>(((sb[i] << 8 | sb[i + 1]) << shift) >> 8)));
        break;
      // Only replace can arrive here, as other values were turned away at the top.
      default:
        for (int64_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(((sb[i] << 8 | sb[i + 1]) << shift) >> 8);
        break;
    }
    for (int64_t k = innerLast + 1; k <= kLast; ++k) edgeByte(srow, drow, k);
  }
}

// Takes the sizes and the data pointer as they are now, so the cursor must be built again after
// the bitmap grows and must not outlive its storage.
JBIG2BitmapPointer::JBIG2BitmapPointer(const JBIG2Bitmap* bitmap)
    : width_(bitmap->GetWidth()),
      height_(bitmap->GetHeight()),
      stride_(bitmap->GetStride()),
      data_(bitmap->GetScan0()) {}

// False means that there is nothing to read; nextPixel may still be called and then gives 0. A
// negative x is accepted and puts the cursor on the row's first byte.
bool JBIG2BitmapPointer::setPointer(int32_t x, int32_t y) {
  if (data_ == nullptr || y < 0 || y >= height_ || x >= width_) {
    current_ = nullptr;
    return false;
  }
  const uint8_t* row = data_ + static_cast<size_t>(y) * stride_;
  if (x <= 0) {
    column_ = x;
    bit_ = 7;
    current_ = row;
  } else {
    column_ = x;
    current_ = row + (x >> 3);
    bit_ = 7 - (x & 7);
  }
  return true;
}

int JBIG2BitmapPointer::nextPixel() {
  if (current_ == nullptr) return 0;
  // Columns left of the bitmap only count up. Starting at x = -2, two calls give 0 and the third
  // returns pixel 0.
  if (column_ < 0) {
    ++column_;
    return 0;
  }
  const int value = (*current_ >> bit_) & 1;
  ++column_;
  // Ends the row by its width and not by its last byte, so neither the spare bits nor the next
  // row, which follows directly in memory, are read as pixels.
  if (column_ >= width_) {
    current_ = nullptr;
  } else if (bit_ > 0) {
    --bit_;
  } else {
    ++current_;
    bit_ = 7;
  }
  return value;
}

}  // namespace tn::jbig2

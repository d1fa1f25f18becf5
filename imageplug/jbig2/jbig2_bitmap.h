// The one raster type of the JBIG2 decoder: a 1-bit image with packed, unpadded rows
// (1 = black, most significant bit leftmost), a holder count and T.88 composition.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace tn::jbig2 {

// Text of the error raised for a row outside a bitmap.
inline constexpr const char* kScanlineError = "Can not get specified scanline";

// Raised by the decoding procedures when a row outside a bitmap is asked for.
class JBIG2Error : public std::runtime_error {
 public:
  explicit JBIG2Error(const char* text) : std::runtime_error(text) {}
};

// Largest width or height a bitmap may have.
inline constexpr uint32_t kMaxBitmapSide = 32768;

// Bitmap statuses (the decoder reports the same numbers).
enum : int32_t { kBitmapReady = 0, kBitmapTooLarge = 2, kBitmapNoMemory = 3 };

// T.88 combination operators.
enum : int32_t { kComposeOr = 0, kComposeAnd = 1, kComposeXor = 2, kComposeXnor = 3, kComposeReplace = 4 };

class JBIG2Bitmap {
 public:
  JBIG2Bitmap(int32_t width, int32_t height, bool clear);
  // Heap bitmaps are let go with Dispose; the destructor frees the storage of a bitmap
  // that was never disposed (one on the stack), never that of a copy.
  virtual ~JBIG2Bitmap();

  // Copies share the storage of the original and never release it.
  JBIG2Bitmap(const JBIG2Bitmap& other);
  JBIG2Bitmap& operator=(const JBIG2Bitmap&) = delete;

  int32_t GetStat() const { return status_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  int32_t GetStride() const { return stride_; }
  uint8_t* GetScan0() const { return data_; }
  uint8_t GetBgColor() const { return backgroundColor_; }
  void SetBgColor(uint8_t color) { backgroundColor_ = color; }
  void FillBackground();

  // Adds a holder; returns the same object. The count is atomic: the symbols of a globals
  // decoder are held by the page decoders of several threads at once.
  JBIG2Bitmap* Clone();
  // Lets go of one holder; the last one frees the storage and deletes the object.
  void Dispose();
  int32_t GetHolderCount() const { return extraReferences_.load(std::memory_order_relaxed) + 1; }

  int GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, int value);
  void SetByte(int32_t index, uint8_t value) { data_[index] = value; }
  // Row y; raises JBIG2Error outside 0 .. height - 1; null without storage.
  uint8_t* GetScanLine(int32_t y) const;
  // Row y becomes a copy of row y - 1 (row 0 is cleared).
  void DuplicateLine(int32_t y);
  // Grows the bitmap to newHeight rows; new rows take the background colour. Returns 0,
  // 2 when newHeight exceeds the size limit, 3 when the storage cannot grow (the old rows
  // and height are then kept).
  int32_t SetNewHeight(int32_t newHeight);
  // Combines source into this bitmap with its top-left pixel at (x, y).
  void Compose(JBIG2Bitmap source, int32_t x, int32_t y, int32_t op);

  bool HasStorage() const { return data_ != nullptr; }
  // Row table (entry y = row y); null without storage.
  uint8_t* const* GetRows() const { return rows_; }

 private:
  bool BuildRows();

  int32_t status_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  uint8_t backgroundColor_ = 0;
  uint8_t* data_ = nullptr;
  uint8_t** rows_ = nullptr;
  std::atomic<int32_t> extraReferences_{0};
  bool ownsStorage_ = true;  // false for copies
};

// Holds one reference to a heap bitmap for a scope and lets go of it (Dispose) on every
// path out, unless Release hands it on first.
class JBIG2BitmapHold {
 public:
  explicit JBIG2BitmapHold(JBIG2Bitmap* bitmap = nullptr) : bitmap_(bitmap) {}
  ~JBIG2BitmapHold() {
    if (bitmap_ != nullptr) bitmap_->Dispose();
  }
  JBIG2BitmapHold(const JBIG2BitmapHold&) = delete;
  JBIG2BitmapHold& operator=(const JBIG2BitmapHold&) = delete;
  JBIG2Bitmap* get() const { return bitmap_; }
  JBIG2Bitmap* operator->() const { return bitmap_; }
  void Reset(JBIG2Bitmap* bitmap) {
    if (bitmap_ != nullptr) bitmap_->Dispose();
    bitmap_ = bitmap;
  }
  JBIG2Bitmap* Release() {
    JBIG2Bitmap* b = bitmap_;
    bitmap_ = nullptr;
    return b;
  }

 private:
  JBIG2Bitmap* bitmap_;
};

// Forward-only pixel cursor over one row of a bitmap: 0 left and right of the bitmap and
// on rows outside it.
class JBIG2BitmapPointer {
 public:
  explicit JBIG2BitmapPointer(const JBIG2Bitmap* bitmap);
  bool setPointer(int32_t x, int32_t y);
  int nextPixel();

 private:
  int32_t column_ = 0;
  int32_t bit_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  const uint8_t* current_ = nullptr;
  const uint8_t* data_ = nullptr;
};

}  // namespace tn::jbig2

// LZW string table of the GIF format: a resumable variable-length-code compressor and
// decompressor. Codes are packed least significant bit first and grow from the minimum
// code size + 1 up to 12 bits; the table holds the codes 0 to 4095.
#pragma once

#include <cstdint>

namespace tovanic {
namespace gif {

class StringTable {
 public:
  static constexpr int kMaxCodes = 4096;
  // Largest minimum code size the table accepts: above it a code could name a string past
  // the last entry.
  static constexpr int kMaxMinimumCodeSize = 11;

  StringTable();
  ~StringTable();
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;

  // Starts a frame. A minimum code size outside 0..11 leaves the table done: both
  // directions refuse work.
  void Initialize(int minimumCodeSize);
  void ClearCompressorTable();
  void ClearDecompressorTable();

  // The input buffer for the next piece of data, which the caller fills with length bytes;
  // null when it cannot be allocated.
  uint8_t* FillInputBuffer(int length);

  // Compressor: pixel width of the rows and their width in pixels; queues a clear code.
  // False when the string map cannot be allocated.
  bool CompressStart(int bitsPerPixel, int width);
  // Codes the input into at most *length bytes; *length receives the bytes written.
  bool Compress(uint8_t* output, int* length);
  // The last prefix, the end code and the remaining bits: 0 to 4 bytes.
  int CompressEnd(uint8_t* output);

  // Decodes the input into at most *length pixel indices; *length receives the count.
  bool Decompress(uint8_t* output, int* length);

  void Done() { done_ = true; }
  bool IsDone() const { return done_; }

 private:
  void PutCode(int code);
  // Writes whole bytes of the bit buffer while room remains; returns the bytes written.
  int Flush(uint8_t* output, int written, int length);

  bool done_ = true;
  int minimumCodeSize_ = 0;
  int clearCode_ = 0;
  int endCode_ = 0;
  int nextCode_ = 0;
  int bitsPerPixel_ = 8;
  int slack_ = 0;
  int prefix_ = 0;
  int codeSize_ = 0;
  int codeMask_ = 0;
  int oldCode_ = kMaxCodes;
  uint64_t partial_ = 0;
  int partialSize_ = 0;
  int firstPixelPassed_ = 0;
  // Decompressor strings, one per code: the code of the string without its last byte, the
  // last byte, the first byte and the length.
  uint16_t prefixOf_[kMaxCodes] = {};
  uint8_t lastByte_[kMaxCodes] = {};
  uint8_t firstByte_[kMaxCodes] = {};
  uint16_t length_[kMaxCodes] = {};
  // Compressor map, key ((prefix << 8) & 0xFFF00) | pixel -> code: an open-addressing hash
  // table (linear probing) of 32-bit slots, (key << 12) | code, 0 when free (no string gets
  // code 0). At 32 KiB it stays in the processor's nearest cache; a clear empties it.
  static constexpr int kSlotBits = 13;
  static constexpr int kSlots = 1 << kSlotBits;  // twice the most codes a table adds
  // The slot holding `key`, or the free slot where it would go.
  uint32_t& FindSlot(uint32_t key);
  uint32_t* slots_ = nullptr;
  uint8_t* input_ = nullptr;
  int inputRealSize_ = 0;
  int inputSize_ = 0;
  int inputPosition_ = 0;
  int inputShift_ = 0;
};

}  // namespace gif
}  // namespace tovanic

#include "imageplug/codecs/builtin/gif/StringTable.h"

#include <cstdlib>
#include <cstring>

namespace tovanic {
namespace gif {

StringTable::StringTable() = default;

StringTable::~StringTable() {
  free(input_);
  free(slots_);
}

void StringTable::Initialize(int minimumCodeSize) {
  done_ = false;
  bitsPerPixel_ = 8;
  minimumCodeSize_ = minimumCodeSize;
  partial_ = 0;
  partialSize_ = 0;
  inputSize_ = 0;
  if (minimumCodeSize < 0 || minimumCodeSize > kMaxMinimumCodeSize) {
    // Codes of more than 12 bits would address strings past the table.
    minimumCodeSize_ = 0;
    done_ = true;
  }
  clearCode_ = 1 << minimumCodeSize_;
  endCode_ = clearCode_ + 1;
  ClearCompressorTable();
  ClearDecompressorTable();
}

void StringTable::ClearCompressorTable() {
  if (slots_ != nullptr) memset(slots_, 0, kSlots * sizeof(uint32_t));
  nextCode_ = endCode_ + 1;
  prefix_ = 0;
  codeSize_ = minimumCodeSize_ + 1;
}

void StringTable::ClearDecompressorTable() {
  for (int i = 0; i < clearCode_; ++i) {
    lastByte_[i] = firstByte_[i] = static_cast<uint8_t>(i);
    length_[i] = 1;
    prefixOf_[i] = 0;
  }
  nextCode_ = endCode_ + 1;
  codeSize_ = minimumCodeSize_ + 1;
  codeMask_ = (1 << codeSize_) - 1;
  oldCode_ = kMaxCodes;
}

uint8_t* StringTable::FillInputBuffer(int length) {
  if (length < 0) length = 0;
  if (input_ == nullptr || length > inputRealSize_) {
    void* grown = realloc(input_, length == 0 ? 1 : static_cast<size_t>(length));
    if (grown == nullptr) {
      inputSize_ = 0;
      return nullptr;
    }
    input_ = static_cast<uint8_t*>(grown);
    inputRealSize_ = length;
  }
  inputSize_ = length;
  inputPosition_ = 0;
  inputShift_ = 8 - bitsPerPixel_;
  return input_;
}

void StringTable::PutCode(int code) {
  partial_ |= static_cast<uint64_t>(code) << partialSize_;
  partialSize_ += codeSize_;
}

int StringTable::Flush(uint8_t* output, int written, int length) {
  while (partialSize_ >= 8 && written < length) {
    output[written++] = static_cast<uint8_t>(partial_);
    partial_ >>= 8;
    partialSize_ -= 8;
  }
  return written;
}

bool StringTable::CompressStart(int bitsPerPixel, int width) {
  if (slots_ == nullptr) {
    slots_ = static_cast<uint32_t*>(calloc(kSlots, sizeof(uint32_t)));
    if (slots_ == nullptr) return false;
  }
  bitsPerPixel_ = bitsPerPixel;
  const int64_t bits = static_cast<int64_t>(width) * bitsPerPixel;
  slack_ = static_cast<int>((8 - bits % 8) % 8);
  PutCode(clearCode_);
  ClearCompressorTable();
  return true;
}

uint32_t& StringTable::FindSlot(uint32_t key) {
  uint32_t index = (key * 2654435761u) >> (32 - kSlotBits);
  for (;;) {
    uint32_t& slot = slots_[index];
    // A table holds at most half as many strings as slots, so the probe always ends.
    if (slot == 0 || (slot >> 12) == key) return slot;
    index = (index + 1) & (kSlots - 1);
  }
}

bool StringTable::Compress(uint8_t* output, int* length) {
  if (inputSize_ == 0 || done_ || slots_ == nullptr) return false;
  const int room = *length;
  // Bytes held back by a previous call whose output was full go first.
  int written = Flush(output, 0, room);
  if (written == room && room > 0 && partialSize_ >= 8) return true;
  const int mask = (1 << bitsPerPixel_) - 1;
  while (inputPosition_ < inputSize_) {
    const int pixel = (input_[inputPosition_] >> inputShift_) & mask;
    if (!firstPixelPassed_) {
      firstPixelPassed_ = 1;
      prefix_ = pixel;
    } else {
      const uint32_t key = ((static_cast<uint32_t>(prefix_) << 8) & 0xFFF00u) |
                           static_cast<uint32_t>(pixel);
      uint32_t& slot = FindSlot(key);
      if (slot != 0) {
        prefix_ = static_cast<int>(slot & 0xFFF);
      } else {
        PutCode(prefix_);
        written = Flush(output, written, room);
        slot = (key << 12) | static_cast<uint32_t>(nextCode_);
        if (nextCode_ == (1 << codeSize_)) ++codeSize_;
        ++nextCode_;
        if (nextCode_ >= kMaxCodes) {
          PutCode(clearCode_);
          ClearCompressorTable();
        }
        prefix_ = pixel;
      }
    }
    // The slack bits at the end of each row are never coded.
    if (inputShift_ > 0 && !(inputPosition_ == inputSize_ - 1 && inputShift_ <= slack_)) {
      inputShift_ -= bitsPerPixel_;
    } else {
      ++inputPosition_;
      inputShift_ = 8 - bitsPerPixel_;
    }
    if (written == room) return true;
  }
  inputSize_ = 0;
  *length = written;
  return true;
}

int StringTable::CompressEnd(uint8_t* output) {
  int written = 0;
  PutCode(prefix_);
  written = Flush(output, written, 8);
  PutCode(endCode_);
  written = Flush(output, written, 8);
  if (partialSize_ > 0) {
    output[written++] = static_cast<uint8_t>(partial_);
    partial_ = 0;
    partialSize_ = 0;
  }
  return written;
}

bool StringTable::Decompress(uint8_t* output, int* length) {
  if (inputSize_ == 0 || done_) return false;
  const int room = *length;
  int written = 0;
  // Codes held in the bit buffer (a code put back for lack of room) come first; then the
  // input bytes from the current position.
  for (;;) {
    while (partialSize_ >= codeSize_) {
      const int code = static_cast<int>(partial_ & static_cast<uint64_t>(codeMask_));
      partial_ >>= codeSize_;
      partialSize_ -= codeSize_;
      if (code > nextCode_ || code == endCode_ ||
          (code == nextCode_ && oldCode_ == kMaxCodes)) {
        // End of the data, or a code naming a string that does not exist yet.
        done_ = true;
        *length = written;
        return true;
      }
      if (code == clearCode_) {
        ClearDecompressorTable();
        continue;
      }
      const bool adding = oldCode_ != kMaxCodes && nextCode_ < kMaxCodes;
      if (adding) {
        // The new string: the previous one followed by the first byte of this one (of the
        // previous one itself when the code is the new string).
        const int n = nextCode_;
        prefixOf_[n] = static_cast<uint16_t>(oldCode_);
        lastByte_[n] = code == n ? firstByte_[oldCode_] : firstByte_[code];
        firstByte_[n] = firstByte_[oldCode_];
        length_[n] = static_cast<uint16_t>(length_[oldCode_] + 1);
      }
      const int size = length_[code];
      if (size > room - written) {
        partial_ = (partial_ << codeSize_) | static_cast<uint64_t>(code);
        partialSize_ += codeSize_;
        *length = written;
        return true;
      }
      // The string is written from its last byte back to its first.
      int c = code;
      for (int i = size - 1; i >= 0; --i) {
        output[written + i] = lastByte_[c];
        c = prefixOf_[c];
      }
      written += size;
      if (adding) {
        ++nextCode_;
        if (nextCode_ < kMaxCodes && (nextCode_ & codeMask_) == 0) {
          ++codeSize_;
          codeMask_ |= nextCode_;
        }
      }
      oldCode_ = code;
    }
    if (inputPosition_ >= inputSize_) break;
    partial_ |= static_cast<uint64_t>(input_[inputPosition_++]) << partialSize_;
    partialSize_ += 8;
  }
  inputSize_ = 0;
  *length = written;
  return true;
}

}  // namespace gif
}  // namespace tovanic

/*
 * Decodes MMR data, the two-dimensional fax coding of ITU-T T.6, into rows of one bit per pixel
 * with black as 1. Each row is described by its differences from the row above: DecodeLine lists
 * the colour changes of that reference row, then reads mode codes that place the changes of the
 * new row relative to them or give plain run lengths. Codes are read from the top of a 32-bit
 * window, which Consume shifts and refills. Rows must be decoded in order, since each one serves
 * as reference for the next and the window carries on from row to row.
 */
#include "imageplug/jbig2/jbig2_mmr_decoder.h"

#include <cstring>

namespace tn::jbig2 {

namespace {

// A code written as text, one character per bit in reading order; Fill converts it into table
// entries.
struct CodeSource {
  int16_t run;
  const char* bits;
};

// Run-length codes: terminating codes 0-63, make-up codes 64-1728 and the extended
// make-up codes 1792-2560 shared by both colours.
constexpr CodeSource kWhiteCodes[] = {
    {0, "00110101"},    {1, "000111"},      {2, "0111"},        {3, "1000"},        {4, "1011"},
    {5, "1100"},        {6, "1110"},        {7, "1111"},        {8, "10011"},       {9, "10100"},
    {10, "00111"},      {11, "01000"},      {12, "001000"},     {13, "000011"},     {14, "110100"},
    {15, "110101"},     {16, "101010"},     {17, "101011"},     {18, "0100111"},    {19, "0001100"},
    {20, "0001000"},    {21, "0010111"},    {22, "0000011"},    {23, "0000100"},    {24, "0101000"},
    {25, "0101011"},    {26, "0010011"},    {27, "0100100"},    {28, "0011000"},    {29, "00000010"},
    {30, "00000011"},   {31, "00011010"},   {32, "00011011"},   {33, "00010010"},   {34, "00010011"},
    {35, "00010100"},   {36, "00010101"},   {37, "00010110"},   {38, "00010111"},   {39, "00101000"},
    {40, "00101001"},   {41, "00101010"},   {42, "00101011"},   {43, "00101100"},   {44, "00101101"},
    {45, "00000100"},   {46, "00000101"},   {47, "00001010"},   {48, "00001011"},   {49, "01010010"},
    {50, "01010011"},   {51, "01010100"},   {52, "01010101"},   {53, "00100100"},   {54, "00100101"},
    {55, "01011000"},   {56, "01011001"},   {57, "01011010"},   {58, "01011011"},   {59, "01001010"},
    {60, "01001011"},   {61, "00110010"},   {62, "00110011"},   {63, "00110100"},   {64, "11011"},
    {128, "10010"},     {192, "010111"},    {256, "0110111"},   {320, "00110110"},  {384, "00110111"},
    {448, "01100100"},  {512, "01100101"},  {576, "01101000"},  {640, "01100111"},  {704, "011001100"},
    {768, "011001101"}, {832, "011010010"}, {896, "011010011"}, {960, "011010100"}, {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

// Black codes reach 13 bits, the longest in the three lists, and this sets kLookupBits.
constexpr CodeSource kBlackCodes[] = {
    {0, "0000110111"},     {1, "010"},            {2, "11"},             {3, "10"},
    {4, "011"},            {5, "0011"},           {6, "0010"},           {7, "00011"},
    {8, "000101"},         {9, "000100"},         {10, "0000100"},       {11, "0000101"},
    {12, "0000111"},       {13, "00000100"},      {14, "00000111"},      {15, "000011000"},
    {16, "0000010111"},    {17, "0000011000"},    {18, "0000001000"},    {19, "00001100111"},
    {20, "00001101000"},   {21, "00001101100"},   {22, "00000110111"},   {23, "00000101000"},
    {24, "00000010111"},   {25, "00000011000"},   {26, "000011001010"},  {27, "000011001011"},
    {28, "000011001100"},  {29, "000011001101"},  {30, "000001101000"},  {31, "000001101001"},
    {32, "000001101010"},  {33, "000001101011"},  {34, "000011010010"},  {35, "000011010011"},
    {36, "000011010100"},  {37, "000011010101"},  {38, "000011010110"},  {39, "000011010111"},
    {40, "000001101100"},  {41, "000001101101"},  {42, "000011011010"},  {43, "000011011011"},
    {44, "000001010100"},  {45, "000001010101"},  {46, "000001010110"},  {47, "000001010111"},
    {48, "000001100100"},  {49, "000001100101"},  {50, "000001010010"},  {51, "000001010011"},
    {52, "000000100100"},  {53, "000000110111"},  {54, "000000111000"},  {55, "000000100111"},
    {56, "000000101000"},  {57, "000001011000"},  {58, "000001011001"},  {59, "000000101011"},
    {60, "000000101100"},  {61, "000001011010"},  {62, "000001100110"},  {63, "000001100111"},
    {64, "0000001111"},    {128, "000011001000"}, {192, "000011001001"}, {256, "000001011011"},
    {320, "000000110011"}, {384, "000000110100"}, {448, "000000110101"}, {512, "0000001101100"},
    {576, "0000001101101"}, {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// These begin with seven zeros, which no code of the two colour lists does, so they can be added
// to both tables without overlap.
constexpr CodeSource kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

constexpr int kLookupBits = 13;

// Direct lookup: the next 13 bits of data index a table of 8192 entries, which gives the run and
// the true code length in one step.
struct RunTables {
  JBIG2MMRDecoder::RunCode white[1 << kLookupBits];
  JBIG2MMRDecoder::RunCode black[1 << kLookupBits];

  // Stores a code under every index that begins with it. White run 2 is 0111: value 7, length 4,
  // so first is 7 << 9 = 3584 and span 512, filling entries 3584 to 4095. The length may not
  // exceed kLookupBits, or the shifts would be negative.
  static void Fill(JBIG2MMRDecoder::RunCode* table, const CodeSource* codes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const int len = static_cast<int>(std::strlen(codes[i].bits));
      uint32_t value = 0;
      for (int b = 0; b < len; ++b) value = (value << 1) | static_cast<uint32_t>(codes[i].bits[b] == '1');
      const uint32_t first = value << (kLookupBits - len);
      const uint32_t span = 1u << (kLookupBits - len);
      for (uint32_t k = 0; k < span; ++k) table[first + k] = {codes[i].run, static_cast<uint8_t>(len)};
    }
  }

  RunTables() {
    // Entries no code fills keep length 0, which ReadRun takes as a damaged code. This has to come
    // before the Fill calls.
    for (auto& e : white) e = {-1, 0};
    for (auto& e : black) e = {-1, 0};
    Fill(white, kWhiteCodes, sizeof kWhiteCodes / sizeof kWhiteCodes[0]);
    Fill(white, kExtendedCodes, sizeof kExtendedCodes / sizeof kExtendedCodes[0]);
    Fill(black, kBlackCodes, sizeof kBlackCodes / sizeof kBlackCodes[0]);
    Fill(black, kExtendedCodes, sizeof kExtendedCodes / sizeof kExtendedCodes[0]);
  }
};

const RunTables& Tables() {
  // Built on first use and shared by all decoders afterwards; C++ guarantees a single
  // initialisation even when threads race for it.
  static const RunTables tables;
  return tables;
}

// The order matters: DecodeLine uses the value of a vertical mode as an index into kShift.
enum Mode : int8_t { kBad, kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3 };

struct ModeCode {
  Mode mode;
  uint8_t length;
};

// Mode code from the top 7 bits of the window.
ModeCode LookupMode(uint32_t top7) {
  // Shorter codes are tested first, and each shift drops the bits that belong to what follows. For
  // 0010110 (22), 22 >> 4 is 1: horizontal mode, 3 bits long.
  if (top7 & 0x40) return {kV0, 1};
  if ((top7 >> 4) == 3) return {kVR1, 3};
  if ((top7 >> 4) == 2) return {kVL1, 3};
  if ((top7 >> 4) == 1) return {kHorizontal, 3};
  if ((top7 >> 3) == 1) return {kPass, 4};
  if ((top7 >> 1) == 3) return {kVR2, 6};
  if ((top7 >> 1) == 2) return {kVL2, 6};
  if (top7 == 3) return {kVR3, 7};
  if (top7 == 2) return {kVL3, 7};
  // Length 0: nothing is consumed. An end-of-block code also lands here, because its first 7 bits
  // are 0.
  return {kBad, 0};
}

// Sets pixels [from, to) of a row.
void SetRun(uint8_t* line, int32_t from, int32_t to) {
  if (from >= to) return;
  int32_t first = from >> 3;
  const int32_t last = (to - 1) >> 3;
  // Masks for the first and last byte. For pixels 5 to 17 (to = 18) the head is 0x07 in byte 0,
  // byte 1 is filled whole and the tail is 0xC0 in byte 2.
  const uint8_t headMask = static_cast<uint8_t>(0xFFu >> (from & 7));
  const uint8_t tailMask = static_cast<uint8_t>(0xFFu << (7 - ((to - 1) & 7)));
  // Both ends in one byte need the overlap of the masks: from 2 to 5 gives 0x3F & 0xF8 = 0x38,
  // columns 2, 3 and 4.
  if (first == last) {
    line[first] |= static_cast<uint8_t>(headMask & tailMask);
    return;
  }
  line[first] |= headMask;
  if (last - first > 1) std::memset(line + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
  line[last] |= tailMask;
}

}  // namespace

const JBIG2MMRDecoder::RunCode* JBIG2MMRDecoder::WhiteTable() { return Tables().white; }
const JBIG2MMRDecoder::RunCode* JBIG2MMRDecoder::BlackTable() { return Tables().black; }

// Negative sizes count as 0, and missing data as length 0. The window starts with the first four
// bytes, the first one on top.
JBIG2MMRDecoder::JBIG2MMRDecoder(int32_t width, int32_t height, const uint8_t* data, int32_t length)
    : width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      data_(data),
      length_(data != nullptr && length > 0 ? length : 0) {
  window_ = (ByteAt(0) << 24) | (ByteAt(1) << 16) | (ByteAt(2) << 8) | ByteAt(3);
}

// Drops n bits and refills by whole bytes. Afterwards bitsUsed_ is 0 to 7, so at least 25 bits of
// the window are loaded, enough for a 13-bit run code or the 24-bit end-of-block code. From a
// fresh start, n = 13 leaves position_ 1 and bitsUsed_ 5, and byte 4 enters shifted left by 5.
void JBIG2MMRDecoder::Consume(int n) {
  // A shift of a 32-bit value by 32 or more is undefined in C++, hence the test.
  window_ = n >= 32 ? 0u : window_ << n;
  bitsUsed_ += n;
  while (bitsUsed_ >= 8) {
    bitsUsed_ -= 8;
    ++position_;
    window_ |= ByteAt(position_ + 3) << bitsUsed_;
  }
}

// Adds up make-up codes until a terminating code below 64 ends the run: white 200 is 192 (010111)
// and then 8 (10011). A run of exactly 64 still needs the code for 0 after it. Returns -1 at an
// unlisted code, with the codes before it already consumed.
int64_t JBIG2MMRDecoder::ReadRun(int color) {
  const RunCode* table = color ? Tables().black : Tables().white;
  int64_t total = 0;
  for (;;) {
    const RunCode code = table[window_ >> (32 - kLookupBits)];
    if (code.length == 0) return -1;
    Consume(code.length);
    total += code.run;
    if (code.run < 64) return total;
  }
}

// Lists the columns where the reference row changes colour, starting from an imaginary white pixel
// left of the row. A byte 0x3C at width 8 gives 2 and 6; a row that begins black has 0 as its
// first entry. No reference means an all-white row and an empty list.
void JBIG2MMRDecoder::FindChanges(const uint8_t* reference) {
  changes_.clear();
  if (reference == nullptr) return;
  int color = 0;
  int32_t x = 0;
  while (x < width_) {
    // A byte wholly of the current colour holds no change and is skipped. Only bytes entirely
    // within the width qualify, so unused bits at the end of a row are not taken for pixels.
    if ((x & 7) == 0 && x + 8 <= width_) {
      const uint8_t b = reference[x >> 3];
      if (b == (color ? 0xFF : 0x00)) {
        x += 8;
        continue;
      }
    }
    const int pixel = (reference[x >> 3] >> (7 - (x & 7))) & 1;
    if (pixel != color) {
      changes_.push_back(x);
      color = pixel;
    }
    ++x;
  }
}

// Decodes one row into a line that must already be cleared, since only black runs are drawn. a0 is
// how far the row is done and color the colour from there on. Damaged data ends the row early and
// leaves the rest white.
void JBIG2MMRDecoder::DecodeLine(const uint8_t* reference, uint8_t* line) {
  FindChanges(reference);
  const int32_t changeCount = static_cast<int32_t>(changes_.size());
  const int32_t* changes = changes_.data();
  // Starts left of the row, so that a change at column 0 of the reference still counts as right of
  // a0.
  int32_t a0 = -1;
  int color = 0;
  int32_t first = 0;  // first changing element right of a0
  // b1: first changing element right of a0 of the colour opposite to the current one;
  // b2: the next one. Element k has colour black when k is even.
  auto findB = [&](int32_t* b1, int32_t* b2) {
    while (first < changeCount && changes[first] <= a0) ++first;
    int32_t k = first;
    // Skips a change to the wrong colour. With changes 2 and 6, a0 = 3 and white current, the next
    // change is 6 (k = 1), which turns white, so k becomes 2 and b1 is the row width.
    if ((k & 1) != color) ++k;
    *b1 = k < changeCount ? changes[k] : width_;
    *b2 = k + 1 < changeCount ? changes[k + 1] : width_;
  };
  while (a0 < width_) {
    const ModeCode code = LookupMode(window_ >> 25);
    int32_t b1, b2;
    switch (code.mode) {
      case kBad:
        return;
      case kPass: {
        findB(&b1, &b2);
        Consume(code.length);
        // Pass mode carries the current run on to b2 and keeps the colour, so the next code
        // continues the same run.
        if (color) SetRun(line, a0 < 0 ? 0 : a0, b2);
        a0 = b2;
        break;
      }
      case kHorizontal: {
        Consume(code.length);
        const int64_t run1 = ReadRun(color);
        if (run1 < 0) return;
        const int64_t run2 = ReadRun(color ^ 1);
        if (run2 < 0) return;
        // Position -1 counts as column 0 here. The sums are 64-bit and cut off at the width: in a
        // row of 16, runs 3 and 20 from the start give a1 = 3 and a2 = 16.
        const int64_t start = a0 < 0 ? 0 : a0;
        const int64_t a1 = start + run1 < width_ ? start + run1 : width_;
        const int64_t a2 = a1 + run2 < width_ ? a1 + run2 : width_;
        // Of the two runs one is black: the first if the current colour is black, else the second.
        // After both, the colour is what it was before.
        if (color)
          SetRun(line, static_cast<int32_t>(start), static_cast<int32_t>(a1));
        else
          SetRun(line, static_cast<int32_t>(a1), static_cast<int32_t>(a2));
        a0 = static_cast<int32_t>(a2);
        break;
      }
      default: {
        // Indexed by Mode; the entries before kVR1 are 0. With b1 = 10, kVL2 puts the change at 8
        // and kVR3 at 13.
        static constexpr int32_t kShift[] = {0, 0, 0, 0, 1, 2, 3, -1, -2, -3};
        findB(&b1, &b2);
        const int32_t a1 = b1 + kShift[code.mode];
        // Left of the row, right of it, or behind a0: damaged data.
        if (a1 < 0 || a1 > width_ || a1 < a0) return;
        Consume(code.length);
        if (color) SetRun(line, a0 < 0 ? 0 : a0, a1);
        a0 = a1;
        // A vertical mode ends the current run at a1, so the other colour follows.
        color ^= 1;
        break;
      }
    }
  }
}

// The buffer must hold height times stride bytes, with a stride that covers the width. Each
// finished row stays in place as the reference for the next. A bad mode code is not consumed, so
// every later row stops at it as well and stays white.
void JBIG2MMRDecoder::Decode(int32_t stride, uint8_t* buffer) {
  const uint8_t* previous = nullptr;
  for (int32_t y = 0; y < height_; ++y) {
    std::memset(buffer, 0, static_cast<size_t>(stride));
    DecodeLine(previous, buffer);
    previous = buffer;
    buffer += stride;
  }
}

// Also takes the end-of-block code after the last row, if it is there: 000000000001 twice,
// 0x001001 in the top 24 bits. Other bits are left unread, and the caller gets the 24 bits either
// way. Consuming the code matters when more data follows, as the halftone planes do, since the
// next one is located by the bytes consumed.
uint32_t JBIG2MMRDecoder::DecodeEofb(int32_t stride, uint8_t* buffer) {
  Decode(stride, buffer);
  const uint32_t next = window_ & 0xFFFFFF00u;
  if (next == 0x00100100u) Consume(24);
  return next;
}

}  // namespace tn::jbig2

#include "imageplug/jbig2/jbig2enc_layer.h"

#include <cstdlib>
#include <cstring>

namespace tn::jbig2::enc {

// ---- MQ encoder ----

void MQEncoder::Reset() {
  A_ = 0x8000;
  C_ = 0;
  CT_ = 12;
  out_.clear();
  // out_[0] stands for the byte before the stream (BPST - 1); it is never output.
  out_.push_back(0);
}

void MQEncoder::RenormE() {
  do {
    A_ <<= 1;
    C_ <<= 1;
    if (--CT_ == 0) ByteOut();
  } while ((A_ & 0x8000) == 0);
}

void MQEncoder::ByteOut() {
  uint8_t& b = out_.back();
  if (b == 0xFF) {
    // Bit stuffing: after 0xFF only 7 bits go into the next byte.
    out_.push_back(static_cast<uint8_t>(C_ >> 20));
    C_ &= 0xFFFFF;
    CT_ = 7;
  } else if (C_ < 0x8000000) {
    out_.push_back(static_cast<uint8_t>(C_ >> 19));
    C_ &= 0x7FFFF;
    CT_ = 8;
  } else {
    // The carry goes into the byte already written.
    ++b;
    if (b == 0xFF) {
      C_ &= 0x7FFFFFF;
      out_.push_back(static_cast<uint8_t>(C_ >> 20));
      C_ &= 0xFFFFF;
      CT_ = 7;
    } else {
      out_.push_back(static_cast<uint8_t>(C_ >> 19));
      C_ &= 0x7FFFF;
      CT_ = 8;
    }
  }
}

const std::vector<uint8_t>& MQEncoder::Finish() {
  // SETBITS: as many 1 bits as the interval allows, then two bytes out.
  const uint32_t tempC = C_ + A_;
  C_ |= 0xFFFF;
  if (C_ >= tempC) C_ -= 0x8000;
  C_ <<= CT_;
  ByteOut();
  C_ <<= CT_;
  ByteOut();
  out_.erase(out_.begin());
  if (out_.empty() || out_.back() != 0xFF) out_.push_back(0xFF);
  out_.push_back(0xAC);
  return out_;
}

// ---- Segment writer ----

void SegmentWriter::U16(uint32_t v) {
  out_.push_back(static_cast<uint8_t>(v >> 8));
  out_.push_back(static_cast<uint8_t>(v));
}

void SegmentWriter::U32(uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(v >> shift));
}

void SegmentWriter::FileHeader(uint32_t pages) {
  static const uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  out_.insert(out_.end(), kId, kId + 8);
  U8(0x01);  // sequential organisation, page count known
  U32(pages);
}

void SegmentWriter::Header(uint32_t number, int type, uint32_t page, uint32_t dataLength,
                           const std::vector<uint32_t>& referred) {
  U32(number);
  const bool widePage = page > 0xFF;
  U8(static_cast<uint32_t>(type & 0x3F) | (widePage ? 0x40u : 0u));
  U8(static_cast<uint32_t>(referred.size()) << 5);  // at most 4 with the short form
  for (uint32_t r : referred) {
    if (number <= 256)
      U8(r);
    else if (number <= 65536)
      U16(r);
    else
      U32(r);
  }
  if (widePage)
    U32(page);
  else
    U8(page);
  U32(dataLength);
}

std::vector<uint8_t> SegmentWriter::PageInformation(uint32_t width, uint32_t height, uint32_t xResolution,
                                                    uint32_t yResolution) {
  SegmentWriter w;
  w.U32(width);
  w.U32(height);
  w.U32(xResolution);
  w.U32(yResolution);
  w.U8(0);   // flags: default pixel 0, OR
  w.U16(0);  // not striped
  return w.out_;
}

uint8_t* SegmentWriter::Release(int* length) const {
  if (length != nullptr) *length = 0;
  if (out_.empty() || out_.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(out_.size()));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, out_.data(), out_.size());
  if (length != nullptr) *length = static_cast<int>(out_.size());
  return copy;
}

// ---- Generic region encoder ----

namespace {

// T.88 context 0x9B25 of template 0 (the typical-prediction bit) in the numbering below,
// which is the decoder's: row y-2 pixels x-1..x+1 in bits 15-13, row y-1 x-2..x+2 in
// bits 12-8, the current row x-4..x-1 in bits 7-4, then the AT pixels (3, -1), (-3, -1),
// (2, -2), (-2, -2) in bits 3-0.
constexpr uint32_t kSltp0 = 0x3953;

inline uint32_t PixelAt(const uint32_t* row, int x, int width) {
  if (row == nullptr || x < 0 || x >= width) return 0;
  return (row[x >> 5] >> (31 - (x & 31))) & 1u;
}

}  // namespace

std::vector<uint8_t> EncodeGenericRegion(const uint32_t* data, int wordsPerLine, int width, int height,
                                         bool duplicateLineRemoval) {
  std::vector<uint8_t> contexts(1u << 16, 0);
  MQEncoder mq;
  const size_t rowBytes = sizeof(uint32_t) * static_cast<size_t>(wordsPerLine);
  int ltp = 0;
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = data + static_cast<size_t>(y) * wordsPerLine;
    const uint32_t* up1 = y >= 1 ? row - wordsPerLine : nullptr;
    const uint32_t* up2 = y >= 2 ? row - 2 * static_cast<size_t>(wordsPerLine) : nullptr;
    if (duplicateLineRemoval) {
      // A row equal to the one above (row 0: equal to white) is typical.
      bool typical;
      if (up1 != nullptr) {
        typical = std::memcmp(row, up1, rowBytes) == 0;
      } else {
        typical = true;
        for (int i = 0; i < wordsPerLine && typical; ++i) typical = row[i] == 0;
      }
      mq.Encode(contexts[kSltp0], (typical ? 1 : 0) ^ ltp);
      ltp = typical ? 1 : 0;
      if (ltp) continue;
    }
    // Sliding registers: r1 holds row y-1 pixels x+3 (bit 0) .. x-3 (bit 6), r2 row y-2
    // pixels x+2 (bit 0) .. x-2 (bit 4), cur the current row x-1 (bit 0) .. x-4 (bit 3).
    uint32_t r1 = (PixelAt(up1, 0, width) << 2) | (PixelAt(up1, 1, width) << 1) | PixelAt(up1, 2, width);
    uint32_t r2 = (PixelAt(up2, 0, width) << 1) | PixelAt(up2, 1, width);
    uint32_t cur = 0;
    for (int x = 0; x < width; ++x) {
      r1 = ((r1 << 1) | PixelAt(up1, x + 3, width)) & 0x7F;
      r2 = ((r2 << 1) | PixelAt(up2, x + 2, width)) & 0x1F;
      const uint32_t cx = (((r2 >> 1) & 7u) << 13) | (((r1 >> 1) & 0x1Fu) << 8) | ((cur & 15u) << 4) |
                          ((r1 & 1u) << 3) | (((r1 >> 6) & 1u) << 2) | ((r2 & 1u) << 1) | ((r2 >> 4) & 1u);
      const uint32_t bit = PixelAt(row, x, width);
      mq.Encode(contexts[cx], static_cast<int>(bit));
      cur = (cur << 1) | bit;
    }
  }
  return mq.Finish();
}

uint8_t* jbig2_encode_generic(Pix* bw, bool full_headers, int xres, int yres, bool duplicate_line_removal,
                              int* length) {
  if (length != nullptr) *length = 0;
  if (bw == nullptr || pixGetDepth(bw) != 1) return nullptr;
  const int width = pixGetWidth(bw);
  const int height = pixGetHeight(bw);
  if (width <= 0 || height <= 0) return nullptr;
  // Bits past the width would otherwise enter the contexts at the right edge.
  pixSetPadBits(bw, 0);
  if (xres == 0) xres = pixGetXRes(bw);
  if (yres == 0) yres = pixGetYRes(bw);

  const std::vector<uint8_t> coded =
      EncodeGenericRegion(pixGetData(bw), pixGetWpl(bw), width, height, duplicate_line_removal);
  SegmentWriter out;
  if (full_headers) out.FileHeader(1);
  const std::vector<uint8_t> page = SegmentWriter::PageInformation(
      static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(xres < 0 ? 0 : xres),
      static_cast<uint32_t>(yres < 0 ? 0 : yres));
  out.Header(0, 48, 1, static_cast<uint32_t>(page.size()));
  out.Bytes(page);
  // Immediate generic region: region information, template 0 with typical prediction
  // when duplicate lines are removed, the nominal AT pixels, the coded data.
  const size_t regionLength = 17 + 1 + 8 + coded.size();
  out.Header(1, 38, 1, static_cast<uint32_t>(regionLength));
  out.U32(static_cast<uint32_t>(width));
  out.U32(static_cast<uint32_t>(height));
  out.U32(0);
  out.U32(0);
  out.U8(0);  // external combination operator OR
  out.U8(duplicate_line_removal ? 0x08 : 0x00);
  for (int v : {3, -1, -3, -1, 2, -2, -2, -2}) out.U8(static_cast<uint8_t>(static_cast<int8_t>(v)));
  out.Bytes(coded);
  if (full_headers) {
    out.Header(2, 49, 1, 0);
    out.Header(3, 51, 0, 0);
  }
  return out.Release(length);
}

}  // namespace tn::jbig2::enc

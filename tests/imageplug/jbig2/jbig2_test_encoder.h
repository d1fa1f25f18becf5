// Test-only JBIG2 fixture generator: an MQ arithmetic encoder, the integer and symbol-ID
// encoding procedures, generic and refinement region encoders and a segment writer for
// standalone and embedded JBIG2 streams. Its contexts are numbered as T.88 numbers them
// (the decoder numbers them its own way), so that the reference decoder, not our decoder,
// is what proves the streams right.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace jbig2test {

// A 1-bit image, one byte per pixel, 1 = black; pixels outside read 0.
struct Image {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> px;
  Image() = default;
  Image(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height) {}
  int get(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : px[static_cast<size_t>(y) * w + x]; }
  void set(int x, int y, int v) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y) * w + x] = v ? 1 : 0;
  }
  bool operator==(const Image& o) const { return w == o.w && h == o.h && px == o.px; }
};

class MQEncoder {
 public:
  explicit MQEncoder(size_t contexts) : index_(contexts, 0), mps_(contexts, 0) { out_.push_back(0); }

  void Encode(uint32_t cx, int d) {
    if (cx >= index_.size()) {
      index_.resize(cx + 1, 0);
      mps_.resize(cx + 1, 0);
    }
    const Row& r = kTable[index_[cx]];
    if (d == mps_[cx]) {
      a_ -= r.qe;
      if ((a_ & 0x8000) == 0) {
        if (a_ < r.qe)
          a_ = r.qe;
        else
          c_ += r.qe;
        index_[cx] = r.nmps;
        Renormalize();
      } else {
        c_ += r.qe;
      }
    } else {
      a_ -= r.qe;
      if (a_ < r.qe)
        c_ += r.qe;
      else
        a_ = r.qe;
      if (r.sw) mps_[cx] ^= 1;
      index_[cx] = r.nlps;
      Renormalize();
    }
  }

  // Integer encoding procedure (T.88 A.2) in a table of 512 contexts starting at base.
  void EncodeInt(uint32_t base, int64_t value, bool oob = false) {
    prev_ = 1;
    if (oob) {
      for (int bit : {1, 0, 0, 0}) IntBit(base, bit);
      return;
    }
    const int s = value < 0 ? 1 : 0;
    const uint64_t v = static_cast<uint64_t>(value < 0 ? -value : value);
    struct Range { uint64_t lo; int prefixBits; uint32_t prefix; int bits; };
    static const Range ranges[] = {{0, 1, 0, 2}, {4, 2, 2, 4}, {20, 3, 6, 6}, {84, 4, 14, 8},
                                   {340, 5, 30, 12}, {4436, 5, 31, 32}};
    int k = 0;
    while (k < 5 && v >= ranges[k + 1].lo) ++k;
    IntBit(base, s);
    for (int i = ranges[k].prefixBits - 1; i >= 0; --i) IntBit(base, (ranges[k].prefix >> i) & 1);
    const uint64_t rest = v - ranges[k].lo;
    for (int i = ranges[k].bits - 1; i >= 0; --i) IntBit(base, static_cast<int>((rest >> i) & 1));
  }
  // Raw bits of the integer procedure, with its context walk.
  void EncodeIntBits(uint32_t base, const std::vector<int>& bits) {
    prev_ = 1;
    for (int b : bits) IntBit(base, b);
  }
  // Symbol-ID encoding procedure (T.88 A.3).
  void EncodeIAID(uint32_t base, uint32_t codeLength, uint32_t id) {
    uint32_t prev = 1;
    for (int i = static_cast<int>(codeLength) - 1; i >= 0; --i) {
      const int d = (id >> i) & 1;
      Encode(base + prev, d);
      prev = (prev << 1) | static_cast<uint32_t>(d);
    }
  }

  // Takes over the adaptive state of contexts base .. base + count - 1 from another
  // encoder (a symbol dictionary that reuses the bitmap contexts of an earlier one).
  void CopyContexts(const MQEncoder& from, uint32_t base, uint32_t count) {
    const size_t end = static_cast<size_t>(base) + count;
    if (index_.size() < end) {
      index_.resize(end, 0);
      mps_.resize(end, 0);
    }
    for (size_t i = base; i < end; ++i) {
      index_[i] = i < from.index_.size() ? from.index_[i] : 0;
      mps_[i] = i < from.mps_.size() ? from.mps_[i] : 0;
    }
  }

  // Ends the stream with the 0xFF 0xAC marker; returns the coded bytes.
  std::vector<uint8_t> Finish(bool marker = true) {
    const uint32_t tempc = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= tempc) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    std::vector<uint8_t> result(out_.begin() + 1, out_.end());
    if (marker) {
      if (result.empty() || result.back() != 0xFF) result.push_back(0xFF);
      result.push_back(0xAC);
    }
    return result;
  }

 private:
  struct Row {
    uint16_t qe;
    uint8_t nmps, nlps, sw;
  };
  static constexpr Row kTable[47] = {
      {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
      {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
      {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
      {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
      {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
      {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
      {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
      {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
      {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
      {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
  };

  void IntBit(uint32_t base, int d) {
    Encode(base + prev_, d);
    if (prev_ < 256)
      prev_ = (prev_ << 1) | static_cast<uint32_t>(d);
    else
      prev_ = (((prev_ << 1) | static_cast<uint32_t>(d)) & 0xFF) | 256;
  }

  void Renormalize() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while ((a_ & 0x8000) == 0);
  }

  void ByteOut() {
    uint8_t& b = out_.back();
    if (b == 0xFF) {
      out_.push_back(static_cast<uint8_t>(c_ >> 20));
      c_ &= 0xFFFFF;
      ct_ = 7;
    } else if (c_ < 0x8000000) {
      out_.push_back(static_cast<uint8_t>(c_ >> 19));
      c_ &= 0x7FFFF;
      ct_ = 8;
    } else {
      ++b;
      if (b == 0xFF) {
        c_ &= 0x7FFFFFF;
        out_.push_back(static_cast<uint8_t>(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
      } else {
        out_.push_back(static_cast<uint8_t>(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
      }
    }
  }

  std::vector<uint8_t> index_;
  std::vector<uint8_t> mps_;
  std::vector<uint8_t> out_;  // out_[0] stands for the byte before the stream
  uint32_t a_ = 0x8000;
  uint32_t c_ = 0;
  int ct_ = 12;
  uint32_t prev_ = 1;
};

struct AT {
  int x[4] = {0, 0, 0, 0};
  int y[4] = {0, 0, 0, 0};
};

inline AT NominalAT(int templ) {
  AT at;
  if (templ == 0) {
    at.x[0] = 3, at.y[0] = -1, at.x[1] = -3, at.y[1] = -1, at.x[2] = 2, at.y[2] = -2, at.x[3] = -2, at.y[3] = -2;
  } else if (templ == 1) {
    at.x[0] = 3, at.y[0] = -1;
  } else {
    at.x[0] = 2, at.y[0] = -1;
  }
  return at;
}

// Generic region context in T.88's numbering.
inline uint32_t GenericContext(const Image& im, int t, const AT& at, int x, int y) {
  auto p = [&](int dx, int dy) { return static_cast<uint32_t>(im.get(x + dx, y + dy)); };
  auto a = [&](int i) { return p(at.x[i], at.y[i]); };
  switch (t) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | a(0) << 4 | p(2, -1) << 5 | p(1, -1) << 6 |
             p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | a(1) << 10 | a(2) << 11 | p(1, -2) << 12 |
             p(0, -2) << 13 | p(-1, -2) << 14 | a(3) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | a(0) << 3 | p(2, -1) << 4 | p(1, -1) << 5 | p(0, -1) << 6 |
             p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | a(0) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 |
             p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | a(0) << 4 | p(1, -1) << 5 | p(0, -1) << 6 |
             p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

inline bool RowEqualsAbove(const Image& im, int y) {
  for (int x = 0; x < im.w; ++x)
    if (im.get(x, y) != im.get(x, y - 1)) return false;
  return true;
}

// Generic region encoding (arithmetic, T.88 6.2), with the typical-prediction rows, into
// an encoder whose generic contexts start at base (so that several procedures can share
// one arithmetic stream).
inline void EncodeGenericInto(MQEncoder& enc, uint32_t base, const Image& im, int t, bool tpgdon, const AT& at) {
  static const uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  int ltp = 0;
  for (int y = 0; y < im.h; ++y) {
    if (tpgdon) {
      const int typical = RowEqualsAbove(im, y) ? 1 : 0;
      enc.Encode(base + kSltp[t], typical ^ ltp);
      ltp = typical;
      if (ltp) continue;
    }
    for (int x = 0; x < im.w; ++x) enc.Encode(base + GenericContext(im, t, at, x, y), im.get(x, y));
  }
}

inline std::vector<uint8_t> EncodeGeneric(const Image& im, int t, bool tpgdon, const AT& at, bool marker = true) {
  MQEncoder enc(1u << 16);
  EncodeGenericInto(enc, 0, im, t, tpgdon, at);
  return enc.Finish(marker);
}

// Refinement region encoding (T.88 6.3): reference pixel of (x, y) is (x - dx, y - dy).
// at holds the new-bitmap pixel in entry 0 and the reference pixel in entry 1.
inline void EncodeRefinementInto(MQEncoder& enc, uint32_t base, const Image& im, const Image& ref, int t, bool tpgron,
                                 int dx, int dy, const AT& at) {
  auto ctx = [&](int x, int y) -> uint32_t {
    auto n = [&](int ox, int oy) { return static_cast<uint32_t>(im.get(x + ox, y + oy)); };
    auto r = [&](int ox, int oy) { return static_cast<uint32_t>(ref.get(x - dx + ox, y - dy + oy)); };
    if (t == 0)
      return n(-1, 0) | n(1, -1) << 1 | n(0, -1) << 2 | n(at.x[0], at.y[0]) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
             r(-1, 1) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 | r(1, -1) << 10 | r(0, -1) << 11 |
             r(at.x[1], at.y[1]) << 12;
    return n(-1, 0) | n(1, -1) << 1 | n(0, -1) << 2 | n(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 | r(1, 0) << 6 |
           r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
  };
  // Value of the reference's 3 x 3 block around the pixel when uniform, else -1.
  auto uniform = [&](int x, int y) {
    const int v = ref.get(x - dx, y - dy);
    for (int oy = -1; oy <= 1; ++oy)
      for (int ox = -1; ox <= 1; ++ox)
        if (ref.get(x - dx + ox, y - dy + oy) != v) return -1;
    return v;
  };
  int ltp = 0;
  for (int y = 0; y < im.h; ++y) {
    if (tpgron) {
      int typical = 1;
      for (int x = 0; x < im.w && typical; ++x) {
        const int u = uniform(x, y);
        if (u >= 0 && u != im.get(x, y)) typical = 0;
      }
      enc.Encode(base + (t == 0 ? 0x0100 : 0x0080), typical ^ ltp);
      ltp = typical;
    }
    for (int x = 0; x < im.w; ++x) {
      if (ltp && uniform(x, y) >= 0) continue;
      enc.Encode(base + ctx(x, y), im.get(x, y));
    }
  }
}

inline std::vector<uint8_t> EncodeRefinement(const Image& im, const Image& ref, int t, bool tpgron, int dx, int dy,
                                             const AT& at) {
  MQEncoder enc(1u << 13);
  EncodeRefinementInto(enc, 0, im, ref, t, tpgron, dx, dy, at);
  return enc.Finish();
}

// Bits most significant first.
class BitWriter {
 public:
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
      used_ = (used_ + 1) & 7;
    }
  }
  // Bits written out as '0' and '1'.
  void Put(const char* bits) {
    for (const char* p = bits; *p != '\0'; ++p) Put(*p == '1' ? 1 : 0, 1);
  }
  // Skips the rest of the current byte.
  void Align() { used_ = 0; }
  void Bytes(const std::vector<uint8_t>& data) {
    Align();
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  const std::vector<uint8_t>& Data() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// Segment writer.
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}
inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

inline std::vector<uint8_t> FileHeader(uint32_t pages = 1) {
  std::vector<uint8_t> v = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
  Put32(v, pages);
  return v;
}

inline void AppendSegment(std::vector<uint8_t>& out, uint32_t number, int type, const std::vector<uint32_t>& refs,
                          uint32_t page, const std::vector<uint8_t>& data) {
  Put32(out, number);
  out.push_back(static_cast<uint8_t>(type & 0x3F));
  out.push_back(static_cast<uint8_t>(refs.size() << 5));
  for (uint32_t r : refs) {
    if (number <= 256)
      out.push_back(static_cast<uint8_t>(r));
    else if (number <= 65536)
      Put16(out, r);
    else
      Put32(out, r);
  }
  out.push_back(static_cast<uint8_t>(page));
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

inline std::vector<uint8_t> PageInfo(uint32_t w, uint32_t h, uint8_t flags = 0, uint32_t xres = 0,
                                     uint32_t yres = 0, uint16_t striping = 0) {
  std::vector<uint8_t> v;
  Put32(v, w);
  Put32(v, h);
  Put32(v, xres);
  Put32(v, yres);
  v.push_back(flags);
  Put16(v, striping);
  return v;
}

// A segment for the general writer below.
struct Segment {
  uint32_t number = 0;
  int type = 0;
  std::vector<uint32_t> refs;
  uint32_t page = 1;
  std::vector<uint8_t> data;
  bool wideAssociation = false;  // 4-byte page association
  bool longRefs = false;         // long form of the referred-to count even for few references
  bool unknownLength = false;    // data length field 0xFFFFFFFF
};

inline Segment Seg(uint32_t number, int type, uint32_t page, std::vector<uint8_t> data = {},
                   std::vector<uint32_t> refs = {}) {
  Segment s;
  s.number = number;
  s.type = type;
  s.page = page;
  s.data = std::move(data);
  s.refs = std::move(refs);
  return s;
}

// Segment header (T.88 7.2): short referred-to lists up to 4, the long form above.
inline std::vector<uint8_t> SegmentHeader(const Segment& s) {
  std::vector<uint8_t> out;
  Put32(out, s.number);
  out.push_back(static_cast<uint8_t>((s.type & 0x3F) | (s.wideAssociation ? 0x40 : 0)));
  const size_t n = s.refs.size();
  if (n <= 4 && !s.longRefs) {
    out.push_back(static_cast<uint8_t>(n << 5));
  } else {
    Put32(out, 0xE0000000u | static_cast<uint32_t>(n));
    for (size_t i = 0; i < (n + 1 + 7) / 8; ++i) out.push_back(0);
  }
  for (uint32_t r : s.refs) {
    if (s.number <= 256)
      out.push_back(static_cast<uint8_t>(r));
    else if (s.number <= 65536)
      Put16(out, r);
    else
      Put32(out, r);
  }
  if (s.wideAssociation)
    Put32(out, s.page);
  else
    out.push_back(static_cast<uint8_t>(s.page));
  Put32(out, s.unknownLength ? 0xFFFFFFFFu : static_cast<uint32_t>(s.data.size()));
  return out;
}

// File header: organisation and page count (a negative count: unknown).
inline std::vector<uint8_t> FileHeaderOf(bool sequential, int64_t pages) {
  std::vector<uint8_t> v = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  v.push_back(static_cast<uint8_t>((sequential ? 1 : 0) | (pages < 0 ? 2 : 0)));
  if (pages >= 0) Put32(v, static_cast<uint32_t>(pages));
  return v;
}

// A stand-alone file: the sequential organisation puts each header before its data, the
// random-access one all headers first (the last must be the end-of-file segment's).
inline std::vector<uint8_t> WriteFile(const std::vector<Segment>& segments, bool sequential, int64_t pages) {
  std::vector<uint8_t> out = FileHeaderOf(sequential, pages);
  if (sequential) {
    for (const Segment& s : segments) {
      const std::vector<uint8_t> h = SegmentHeader(s);
      out.insert(out.end(), h.begin(), h.end());
      out.insert(out.end(), s.data.begin(), s.data.end());
    }
  } else {
    for (const Segment& s : segments) {
      const std::vector<uint8_t> h = SegmentHeader(s);
      out.insert(out.end(), h.begin(), h.end());
    }
    for (const Segment& s : segments) out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

// An embedded stream (PDF): headers and data in sequence, no file header.
inline std::vector<uint8_t> WriteEmbedded(const std::vector<Segment>& segments) {
  std::vector<uint8_t> out;
  for (const Segment& s : segments) {
    const std::vector<uint8_t> h = SegmentHeader(s);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  return out;
}

// An immediate generic region (page 1; type 38, or 39 when lossless) whose header gives
// its length as unknown: its data end with the coder's end sequence (the arithmetic
// coder's marker, or 0x00 0x00 after MMR data), then the number of rows coded.
inline Segment UnknownLength(uint32_t number, std::vector<uint8_t> data, uint32_t rows, int type = 38) {
  Put32(data, rows);
  Segment s = Seg(number, type, 1, std::move(data));
  s.unknownLength = true;
  return s;
}

// End-of-stripe data: the last row of the stripe.
inline std::vector<uint8_t> EndOfStripe(uint32_t row) {
  std::vector<uint8_t> v;
  Put32(v, row);
  return v;
}

// Draws src onto dst at (x, y) with a T.88 combination operator.
inline void ComposeInto(Image& dst, const Image& src, int x, int y, int op) {
  for (int j = 0; j < src.h; ++j)
    for (int i = 0; i < src.w; ++i) {
      const int dx = x + i, dy = y + j;
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
      const int d = dst.get(dx, dy), s = src.get(i, j);
      int r = d;
      switch (op) {
        case 0: r = d | s; break;
        case 1: r = d & s; break;
        case 2: r = d ^ s; break;
        case 3: r = 1 - (d ^ s); break;
        case 4: r = s; break;
      }
      dst.set(dx, dy, r);
    }
}

inline std::vector<uint8_t> RegionInfo(uint32_t w, uint32_t h, int32_t x, int32_t y, uint8_t op = 0) {
  std::vector<uint8_t> v;
  Put32(v, w);
  Put32(v, h);
  Put32(v, static_cast<uint32_t>(x));
  Put32(v, static_cast<uint32_t>(y));
  v.push_back(op);
  return v;
}

inline std::vector<uint8_t> GenericRegionSegment(const Image& im, int32_t x, int32_t y, int t, bool tpgdon,
                                                 const AT& at, const std::vector<uint8_t>& coded) {
  std::vector<uint8_t> v = RegionInfo(static_cast<uint32_t>(im.w), static_cast<uint32_t>(im.h), x, y);
  v.push_back(static_cast<uint8_t>((t << 1) | (tpgdon ? 8 : 0)));
  const int n = t == 0 ? 4 : 1;
  for (int i = 0; i < n; ++i) {
    v.push_back(static_cast<uint8_t>(static_cast<int8_t>(at.x[i])));
    v.push_back(static_cast<uint8_t>(static_cast<int8_t>(at.y[i])));
  }
  v.insert(v.end(), coded.begin(), coded.end());
  return v;
}

inline std::vector<uint8_t> RefinementRegionSegment(const Image& im, int32_t x, int32_t y, int t, bool tpgron,
                                                    const AT& at, const std::vector<uint8_t>& coded) {
  std::vector<uint8_t> v = RegionInfo(static_cast<uint32_t>(im.w), static_cast<uint32_t>(im.h), x, y);
  v.push_back(static_cast<uint8_t>(t | (tpgron ? 2 : 0)));
  if (t == 0)
    for (int i = 0; i < 2; ++i) {
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(at.x[i])));
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(at.y[i])));
    }
  v.insert(v.end(), coded.begin(), coded.end());
  return v;
}

// Immediate generic region of an image at (x, y) with template t, nominal AT pixels.
inline std::vector<uint8_t> GenericRegion(const Image& im, int32_t x, int32_t y, int t = 0, bool tpgdon = false,
                                          uint8_t op = 0) {
  const AT at = NominalAT(t);
  std::vector<uint8_t> v = GenericRegionSegment(im, x, y, t, tpgdon, at, EncodeGeneric(im, t, tpgdon, at));
  v[16] = op;
  return v;
}

// A standalone file of one page holding one immediate generic region at (0, 0).
inline std::vector<uint8_t> GenericFile(const Image& im, int t, bool tpgdon, const AT& at,
                                        const std::vector<uint8_t>& coded) {
  std::vector<uint8_t> f = FileHeader();
  AppendSegment(f, 0, 48, {}, 1, PageInfo(static_cast<uint32_t>(im.w), static_cast<uint32_t>(im.h)));
  AppendSegment(f, 1, 38, {}, 1, GenericRegionSegment(im, 0, 0, t, tpgdon, at, coded));
  AppendSegment(f, 2, 49, {}, 1, {});
  AppendSegment(f, 3, 51, {}, 0, {});
  return f;
}

// Pseudo-random test pictures: blobs, strokes, noise and repeated rows.
struct Lcg {
  uint64_t s;
  explicit Lcg(uint64_t seed) : s(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

inline Image MakePicture(int w, int h, uint64_t seed) {
  Image im(w, h);
  if (w == 0 || h == 0) return im;
  Lcg r(seed);
  const int blobs = 1 + w * h / 300;
  for (int i = 0; i < blobs; ++i) {
    const int x0 = r.below(w), y0 = r.below(h), bw = 1 + r.below(12), bh = 1 + r.below(9);
    for (int y = y0; y < y0 + bh; ++y)
      for (int x = x0; x < x0 + bw; ++x)
        if (r.below(8) != 0) im.set(x, y, 1);
  }
  for (int i = 0; i < w * h / 60; ++i) im.set(r.below(w), r.below(h), r.below(2));
  // A band of repeated rows and a white band feed typical prediction.
  if (h > 8) {
    for (int y = h / 2; y < h / 2 + h / 8; ++y)
      for (int x = 0; x < w; ++x) im.set(x, y, im.get(x, h / 2 - 1));
    for (int y = h / 4; y < h / 4 + h / 10; ++y)
      for (int x = 0; x < w; ++x) im.set(x, y, 0);
  }
  return im;
}


// ---- Symbol dictionaries, text regions, pattern dictionaries and halftone regions ----

// Context bases inside one encoder: generic, refinement, the thirteen integer tables (in
// T.88's order) and the symbol-ID table.
inline constexpr uint32_t kGB = 0;
inline constexpr uint32_t kGR = 1u << 16;
inline constexpr uint32_t kIntBase = kGR + (1u << 13);
enum IntKind { IADH, IADW, IAEX, IAAI, IADT, IAIT, IAFS, IADS, IARDX, IARDY, IARDW, IARDH, IARI };
inline constexpr uint32_t Int(IntKind k) { return kIntBase + 512u * static_cast<uint32_t>(k); }
inline constexpr uint32_t kIAID = kIntBase + 13u * 512u;

// Smallest n with 2^n >= count.
inline uint32_t CodeLength(uint64_t count) {
  uint32_t n = 0;
  while ((uint64_t{1} << n) < count) ++n;
  return n;
}

// One symbol instance of a text region: the symbol, the top-left corner of the drawn
// bitmap in the region, and optionally its refinement (the refined bitmap is
// symbol width + rdw by symbol height + rdh).
struct TextInstance {
  uint32_t id = 0;
  int x = 0, y = 0;
  bool refine = false;
  int rdw = 0, rdh = 0, rdx = 0, rdy = 0;
  Image refined;
};

struct TextParams {
  int strips = 1;  // SBSTRIPS
  int corner = 1;  // REFCORNER: 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
  bool transposed = false;
  int dsOffset = 0;
  bool refine = false;  // SBREFINE
  int rtemplate = 0;
  AT rat;
  int combop = 0;
  int defpixel = 0;
};

// Text region encoding (T.88 6.4, arithmetic). Instances are put in decoding order (by
// strip, then along the strip) in place; symbols are indexed by ID.
inline void EncodeTextRegionInto(MQEncoder& enc, const std::vector<const Image*>& symbols, uint32_t codeLength,
                                 const TextParams& p, std::vector<TextInstance>& instances) {
  const bool right = p.corner == 2 || p.corner == 3;
  const bool bottom = p.corner == 0 || p.corner == 2;
  struct Placed {
    int64_t strip, t, s, after;
  };
  auto place = [&](const TextInstance& in) {
    const Image& b = in.refine ? in.refined : *symbols[in.id];
    Placed q;
    if (!p.transposed) {
      q.s = in.x;
      q.after = in.x + b.w - 1;
      q.t = bottom ? in.y + b.h - 1 : in.y;
    } else {
      q.s = in.y;
      q.after = in.y + b.h - 1;
      q.t = right ? in.x + b.w - 1 : in.x;
    }
    q.strip = (q.t >= 0 ? q.t / p.strips : -((-q.t + p.strips - 1) / p.strips)) * p.strips;
    return q;
  };
  std::stable_sort(instances.begin(), instances.end(), [&](const TextInstance& a, const TextInstance& b) {
    const Placed pa = place(a), pb = place(b);
    return pa.strip != pb.strip ? pa.strip < pb.strip : pa.s < pb.s;
  });
  enc.EncodeInt(Int(IADT), 0);
  int64_t stripT = 0, firstS = 0, curS = 0;
  for (size_t i = 0; i < instances.size(); ++i) {
    const TextInstance& in = instances[i];
    const Placed q = place(in);
    const bool first = i == 0 || place(instances[i - 1]).strip != q.strip;
    if (first) {
      if (i > 0) enc.EncodeInt(Int(IADS), 0, true);
      enc.EncodeInt(Int(IADT), (q.strip - stripT) / p.strips);
      stripT = q.strip;
      enc.EncodeInt(Int(IAFS), q.s - firstS);
      firstS = q.s;
    } else {
      enc.EncodeInt(Int(IADS), q.s - curS - p.dsOffset);
    }
    if (p.strips > 1) enc.EncodeInt(Int(IAIT), q.t - stripT);
    enc.EncodeIAID(kIAID, codeLength, in.id);
    if (p.refine) {
      enc.EncodeInt(Int(IARI), in.refine ? 1 : 0);
      if (in.refine) {
        enc.EncodeInt(Int(IARDW), in.rdw);
        enc.EncodeInt(Int(IARDH), in.rdh);
        enc.EncodeInt(Int(IARDX), in.rdx);
        enc.EncodeInt(Int(IARDY), in.rdy);
        EncodeRefinementInto(enc, kGR, in.refined, *symbols[in.id], p.rtemplate, false, (in.rdw >> 1) + in.rdx,
                             (in.rdh >> 1) + in.rdy, p.rat);
      }
    }
    curS = q.after;
  }
  if (!instances.empty()) enc.EncodeInt(Int(IADS), 0, true);
}

// The region the decoder should draw: the default pixel, then every instance in order.
inline Image DrawText(int w, int h, const std::vector<const Image*>& symbols, const TextParams& p,
                      const std::vector<TextInstance>& instances) {
  Image im(w, h);
  for (auto& px : im.px) px = static_cast<uint8_t>(p.defpixel);
  for (const TextInstance& in : instances) {
    const Image& b = in.refine ? in.refined : *symbols[in.id];
    for (int y = 0; y < b.h; ++y)
      for (int x = 0; x < b.w; ++x) {
        const int dx = in.x + x, dy = in.y + y;
        if (dx < 0 || dy < 0 || dx >= w || dy >= h) continue;
        const int d = im.get(dx, dy), s = b.get(x, y);
        const int r = p.combop == 0 ? (d | s) : p.combop == 1 ? (d & s) : p.combop == 2 ? (d ^ s) : p.combop == 3 ? 1 - (d ^ s) : s;
        im.set(dx, dy, r);
      }
  }
  return im;
}

// Text region segment data: region information, flags, refinement AT pixels, instance
// count and the coded instances.
inline std::vector<uint8_t> TextRegionSegment(int w, int h, int32_t x, int32_t y, uint8_t op, const TextParams& p,
                                              uint32_t instanceCount, const std::vector<uint8_t>& coded,
                                              uint16_t extraFlags = 0) {
  std::vector<uint8_t> v = RegionInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h), x, y, op);
  int logStrips = 0;
  while ((1 << logStrips) < p.strips) ++logStrips;
  const uint16_t flags = static_cast<uint16_t>((p.refine ? 2 : 0) | (logStrips << 2) | (p.corner << 4) |
                                               (p.transposed ? 0x40 : 0) | (p.combop << 7) | (p.defpixel << 9) |
                                               ((p.dsOffset & 0x1F) << 10) | (p.rtemplate << 15) | extraFlags);
  Put16(v, flags);
  if (p.refine && p.rtemplate == 0)
    for (int i = 0; i < 2; ++i) {
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(p.rat.x[i])));
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(p.rat.y[i])));
    }
  Put32(v, instanceCount);
  v.insert(v.end(), coded.begin(), coded.end());
  return v;
}

// A whole text region segment over the symbols (all dictionaries' symbols by ID).
inline std::vector<uint8_t> TextRegion(int w, int h, int32_t x, int32_t y, uint8_t op,
                                       const std::vector<const Image*>& symbols, const TextParams& p,
                                       std::vector<TextInstance>& instances) {
  MQEncoder enc(kIAID + 64);
  EncodeTextRegionInto(enc, symbols, CodeLength(symbols.size()), p, instances);
  return TextRegionSegment(w, h, x, y, op, p, static_cast<uint32_t>(instances.size()), enc.Finish());
}

// A new symbol of a dictionary: coded directly (generic), as a refinement of one earlier
// symbol, or as an aggregate of instances of earlier symbols (drawn with OR, top-left).
struct DictSymbol {
  enum Kind { kGeneric, kRefined, kAggregate } kind = kGeneric;
  Image image;
  uint32_t refId = 0;
  int rdx = 0, rdy = 0;
  std::vector<TextInstance> parts;
};

struct DictParams {
  int templ = 0;
  AT at = NominalAT(0);
  bool refagg = false;
  int rtemplate = 0;
  AT rat;
};

// Symbol dictionary coded data (T.88 6.5, arithmetic): consecutive symbols of equal
// height form a height class; exportFlags run over the input symbols, then the new ones.
// With reuse, the generic and refinement contexts start where that encoder left them
// (flags bit 8); with retained, the encoder is copied there at the end (flags bit 9).
inline std::vector<uint8_t> EncodeSymbolDictionary(const DictParams& p, const std::vector<const Image*>& input,
                                                   std::vector<DictSymbol>& symbols,
                                                   const std::vector<bool>& exportFlags,
                                                   const MQEncoder* reuse = nullptr, MQEncoder* retained = nullptr) {
  MQEncoder enc(kIAID + 64);
  if (reuse != nullptr) enc.CopyContexts(*reuse, kGB, kIntBase - kGB);
  const uint32_t codeLength = p.refagg ? CodeLength(input.size() + symbols.size()) : 0;
  std::vector<const Image*> all = input;
  for (const DictSymbol& d : symbols) all.push_back(&d.image);
  size_t i = 0;
  int height = 0;
  while (i < symbols.size()) {
    const int h = symbols[i].image.h;
    enc.EncodeInt(Int(IADH), h - height);
    height = h;
    int width = 0;
    for (; i < symbols.size() && symbols[i].image.h == h; ++i) {
      DictSymbol& d = symbols[i];
      enc.EncodeInt(Int(IADW), d.image.w - width);
      width = d.image.w;
      if (!p.refagg) {
        EncodeGenericInto(enc, kGB, d.image, p.templ, false, p.at);
      } else if (d.kind == DictSymbol::kRefined) {
        enc.EncodeInt(Int(IAAI), 1);
        enc.EncodeIAID(kIAID, codeLength, d.refId);
        enc.EncodeInt(Int(IARDX), d.rdx);
        enc.EncodeInt(Int(IARDY), d.rdy);
        EncodeRefinementInto(enc, kGR, d.image, *all[d.refId], p.rtemplate, false, d.rdx, d.rdy, p.rat);
      } else {
        enc.EncodeInt(Int(IAAI), static_cast<int64_t>(d.parts.size()));
        TextParams tp;
        tp.refine = true;
        tp.rtemplate = p.rtemplate;
        tp.rat = p.rat;
        EncodeTextRegionInto(enc, all, codeLength, tp, d.parts);
      }
    }
    enc.EncodeInt(Int(IADW), 0, true);
  }
  // Export runs, the first of symbols not exported.
  bool exporting = false;
  size_t k = 0;
  while (k < exportFlags.size()) {
    int64_t run = 0;
    while (k < exportFlags.size() && exportFlags[k] == exporting) ++k, ++run;
    enc.EncodeInt(Int(IAEX), run);
    exporting = !exporting;
  }
  if (retained != nullptr) *retained = enc;
  return enc.Finish();
}

// Symbol dictionary segment data: flags, AT pixels, refinement AT pixels, the exported
// and new counts, the coded data.
inline std::vector<uint8_t> SymbolDictSegment(const DictParams& p, uint32_t exported, uint32_t fresh,
                                              const std::vector<uint8_t>& coded, uint16_t extraFlags = 0) {
  std::vector<uint8_t> v;
  Put16(v, static_cast<uint16_t>((p.refagg ? 2 : 0) | (p.templ << 10) | (p.rtemplate << 12) | extraFlags));
  const int pairs = p.templ == 0 ? 4 : 1;
  for (int i = 0; i < pairs; ++i) {
    v.push_back(static_cast<uint8_t>(static_cast<int8_t>(p.at.x[i])));
    v.push_back(static_cast<uint8_t>(static_cast<int8_t>(p.at.y[i])));
  }
  if (p.refagg && p.rtemplate == 0)
    for (int i = 0; i < 2; ++i) {
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(p.rat.x[i])));
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(p.rat.y[i])));
    }
  Put32(v, exported);
  Put32(v, fresh);
  v.insert(v.end(), coded.begin(), coded.end());
  return v;
}

// A whole symbol dictionary segment exporting every flagged symbol.
inline std::vector<uint8_t> SymbolDictionary(const DictParams& p, const std::vector<const Image*>& input,
                                             std::vector<DictSymbol>& symbols, const std::vector<bool>& exportFlags) {
  uint32_t exported = 0;
  for (bool f : exportFlags) exported += f ? 1 : 0;
  const std::vector<uint8_t> coded = EncodeSymbolDictionary(p, input, symbols, exportFlags);
  return SymbolDictSegment(p, exported, static_cast<uint32_t>(symbols.size()), coded);
}

// Patterns side by side: the collective bitmap of a pattern dictionary.
inline Image Collective(const std::vector<Image>& patterns) {
  const int pw = patterns.empty() ? 0 : patterns[0].w, ph = patterns.empty() ? 0 : patterns[0].h;
  Image c(pw * static_cast<int>(patterns.size()), ph);
  for (size_t i = 0; i < patterns.size(); ++i)
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) c.set(static_cast<int>(i) * pw + x, y, patterns[i].get(x, y));
  return c;
}

// Pattern dictionary segment data (arithmetic: the collective bitmap with the fixed AT
// pixels; MMR: the given coded data).
inline std::vector<uint8_t> PatternDict(const std::vector<Image>& patterns, int templ,
                                        const std::vector<uint8_t>* mmr = nullptr) {
  std::vector<uint8_t> v;
  const int pw = patterns[0].w, ph = patterns[0].h;
  v.push_back(static_cast<uint8_t>((mmr != nullptr ? 1 : 0) | (templ << 1)));
  v.push_back(static_cast<uint8_t>(pw));
  v.push_back(static_cast<uint8_t>(ph));
  Put32(v, static_cast<uint32_t>(patterns.size() - 1));
  if (mmr != nullptr) {
    v.insert(v.end(), mmr->begin(), mmr->end());
  } else {
    AT at;
    at.x[0] = -pw, at.y[0] = 0, at.x[1] = -3, at.y[1] = -1, at.x[2] = 2, at.y[2] = -2, at.x[3] = -2, at.y[3] = -2;
    MQEncoder enc(1u << 16);
    EncodeGenericInto(enc, 0, Collective(patterns), templ, false, at);
    const std::vector<uint8_t> coded = enc.Finish();
    v.insert(v.end(), coded.begin(), coded.end());
  }
  return v;
}

// A halftone grid: gray values row by row and the grid's placement.
struct Grid {
  int gw = 0, gh = 0;
  int32_t gx = 0, gy = 0;
  uint16_t rx = 256, ry = 0;  // HRX, HRY: unsigned 16-bit (T.88 7.4.5.1.3)
  std::vector<uint32_t> values;
};

// Bit plane j of the Gray-coded grid values.
inline Image GrayPlane(const Grid& g, int j) {
  Image plane(g.gw, g.gh);
  for (int m = 0; m < g.gh; ++m)
    for (int n = 0; n < g.gw; ++n) {
      const uint32_t v = g.values[static_cast<size_t>(m) * g.gw + n];
      plane.set(n, m, static_cast<int>(((v ^ (v >> 1)) >> j) & 1));
    }
  return plane;
}

// Cells of a grid whose pattern (pw x ph) lies wholly outside a w x h region (T.88
// 6.6.5.1): 1 in the skip grid.
inline Image SkipGrid(const Grid& g, int w, int h, int pw, int ph) {
  Image skip(g.gw, g.gh);
  for (int m = 0; m < g.gh; ++m)
    for (int n = 0; n < g.gw; ++n) {
      const int64_t x = (int64_t{g.gx} + int64_t{m} * g.ry + int64_t{n} * g.rx) >> 8;
      const int64_t y = (int64_t{g.gy} + int64_t{m} * g.rx - int64_t{n} * g.ry) >> 8;
      skip.set(n, m, x + pw <= 0 || x >= w || y + ph <= 0 || y >= h);
    }
  return skip;
}

// Halftone region segment data: region information and flags, the grid fields, the
// planes (arithmetic-coded here, most significant plane first, or the given MMR data).
// With HENABLESKIP (flags bit 3) and the pattern size, the arithmetic planes leave out
// the cells of the skip grid (T.88 USESKIP: they are 0 and take no decision); otherwise
// every cell is coded.
inline std::vector<uint8_t> HalftoneRegion(int w, int h, int32_t x, int32_t y, uint8_t op, uint8_t flags,
                                           const Grid& g, int bpp, const std::vector<uint8_t>* mmr = nullptr,
                                           int patternW = 0, int patternH = 0) {
  std::vector<uint8_t> v = RegionInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h), x, y, op);
  v.push_back(static_cast<uint8_t>(flags | (mmr != nullptr ? 1 : 0)));
  Put32(v, static_cast<uint32_t>(g.gw));
  Put32(v, static_cast<uint32_t>(g.gh));
  Put32(v, static_cast<uint32_t>(g.gx));
  Put32(v, static_cast<uint32_t>(g.gy));
  Put16(v, static_cast<uint16_t>(g.rx));
  Put16(v, static_cast<uint16_t>(g.ry));
  if (mmr != nullptr) {
    v.insert(v.end(), mmr->begin(), mmr->end());
  } else {
    const int templ = (flags >> 1) & 3;
    AT at;
    at.x[0] = templ <= 1 ? 3 : 2, at.y[0] = -1, at.x[1] = -3, at.y[1] = -1, at.x[2] = 2, at.y[2] = -2, at.x[3] = -2,
    at.y[3] = -2;
    const bool useSkip = (flags & 8) != 0 && patternW > 0 && patternH > 0;
    const Image skip = useSkip ? SkipGrid(g, w, h, patternW, patternH) : Image(g.gw, g.gh);
    MQEncoder enc(1u << 16);
    for (int j = bpp - 1; j >= 0; --j) {
      Image plane = GrayPlane(g, j);
      for (size_t i = 0; i < plane.px.size(); ++i)
        if (skip.px[i]) plane.px[i] = 0;
      for (int py = 0; py < plane.h; ++py)
        for (int px = 0; px < plane.w; ++px)
          if (!skip.get(px, py)) enc.Encode(GenericContext(plane, templ, at, px, py), plane.get(px, py));
    }
    const std::vector<uint8_t> coded = enc.Finish();
    v.insert(v.end(), coded.begin(), coded.end());
  }
  return v;
}

// The halftone region the decoder should draw.
inline Image DrawHalftone(int w, int h, int defpixel, int combop, const Grid& g, const std::vector<Image>& patterns) {
  Image im(w, h);
  for (auto& px : im.px) px = static_cast<uint8_t>(defpixel);
  for (int m = 0; m < g.gh; ++m)
    for (int n = 0; n < g.gw; ++n) {
      const int64_t x = (int64_t{g.gx} + int64_t{m} * g.ry + int64_t{n} * g.rx) >> 8;
      const int64_t y = (int64_t{g.gy} + int64_t{m} * g.rx - int64_t{n} * g.ry) >> 8;
      uint32_t v = g.values[static_cast<size_t>(m) * g.gw + n];
      if (v >= patterns.size()) v = static_cast<uint32_t>(patterns.size() - 1);
      ComposeInto(im, patterns[v], static_cast<int>(x), static_cast<int>(y), combop);
    }
  return im;
}

}  // namespace jbig2test

// LZW string table: code growth to 12 bits and clears checked by a plain model decoder of
// the format, a full table without a clear, the string followed by its own first byte,
// resumption with tiny output areas, row padding bits, and refused code sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "imageplug/codecs/builtin/gif/StringTable.h"
#include "support/tn_test_support.h"

using tovanic::gif::StringTable;

namespace {

// Model of the format: codes LSB first; returns pixels, and records code widths seen.
struct ModelResult {
  std::vector<uint8_t> pixels;
  int clears = 0;
  int maxWidth = 0;
  int widthAtSecondClear = 0;
  bool ended = false;
};

ModelResult ModelDecode(const std::vector<uint8_t>& data, int minCode) {
  ModelResult r;
  const int clear = 1 << minCode, end = clear + 1;
  std::vector<std::vector<uint8_t>> table;
  int size = minCode + 1;
  auto reset = [&] {
    table.assign(end + 1, {});
    for (int i = 0; i < clear; ++i) table[i] = {static_cast<uint8_t>(i)};
    size = minCode + 1;
  };
  reset();
  uint64_t bits = 0;
  int nbits = 0;
  size_t pos = 0;
  int prev = -1;
  for (;;) {
    while (nbits < size && pos < data.size()) {
      bits |= static_cast<uint64_t>(data[pos++]) << nbits;
      nbits += 8;
    }
    if (nbits < size) break;
    const int code = static_cast<int>(bits & ((1u << size) - 1));
    bits >>= size;
    nbits -= size;
    r.maxWidth = std::max(r.maxWidth, size);
    if (code == clear) {
      if (++r.clears == 2) r.widthAtSecondClear = size;
      reset();
      prev = -1;
      continue;
    }
    if (code == end) {
      r.ended = true;
      break;
    }
    std::vector<uint8_t> s;
    if (code < static_cast<int>(table.size()) && !table[code].empty()) {
      s = table[code];
      if (prev >= 0 && table.size() < 4096) {
        auto e = table[prev];
        e.push_back(s[0]);
        table.push_back(e);
      }
    } else {
      if (prev < 0 || code != static_cast<int>(table.size())) break;
      s = table[prev];
      s.push_back(s[0]);
      table.push_back(s);
    }
    r.pixels.insert(r.pixels.end(), s.begin(), s.end());
    if (static_cast<int>(table.size()) == (1 << size) && size < 12) ++size;
    prev = code;
  }
  return r;
}

// Model encoder that never clears: once the table is full, 12-bit codes go on without new
// entries.
std::vector<uint8_t> ModelEncodeNoClear(const std::vector<uint8_t>& pixels, int minCode) {
  const int clear = 1 << minCode, end = clear + 1;
  std::map<std::vector<uint8_t>, int> table;
  for (int i = 0; i < clear; ++i) table[{static_cast<uint8_t>(i)}] = i;
  int next = end + 1, size = minCode + 1;
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  int nbits = 0;
  auto put = [&](int code) {
    bits |= static_cast<uint64_t>(code) << nbits;
    nbits += size;
    while (nbits >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      nbits -= 8;
    }
  };
  put(clear);
  std::vector<uint8_t> w;
  for (uint8_t p : pixels) {
    auto wp = w;
    wp.push_back(p);
    if (table.count(wp)) {
      w = wp;
      continue;
    }
    put(table[w]);
    if (next < 4096) {
      table[wp] = next++;
      if (next == (1 << size) + 1 && size < 12) ++size;
    }
    w = {p};
  }
  put(table[w]);
  put(end);
  if (nbits > 0) out.push_back(static_cast<uint8_t>(bits));
  return out;
}

// Compresses rows of packed pixels with the given output area per call.
std::vector<uint8_t> Encode(const std::vector<std::vector<uint8_t>>& rows, int bpp, int width,
                            int minCode, int room) {
  StringTable t;
  t.Initialize(minCode);
  EXPECT_TRUE(t.CompressStart(bpp, width));
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(static_cast<size_t>(room));
  for (const auto& row : rows) {
    uint8_t* in = t.FillInputBuffer(static_cast<int>(row.size()));
    std::copy(row.begin(), row.end(), in);
    for (;;) {
      int n = room;
      if (!t.Compress(buf.data(), &n)) break;
      out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
  }
  uint8_t end[8];
  const int n = t.CompressEnd(end);
  EXPECT_LE(n, 4);
  out.insert(out.end(), end, end + n);
  return out;
}

// Decodes data fed in pieces of `piece` bytes with `room` indices per call.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& data, int minCode, size_t piece,
                            int room) {
  StringTable t;
  t.Initialize(minCode);
  std::vector<uint8_t> out, buf(static_cast<size_t>(room));
  for (size_t i = 0; i < data.size(); i += piece) {
    const size_t n = std::min(piece, data.size() - i);
    uint8_t* in = t.FillInputBuffer(static_cast<int>(n));
    std::copy(data.begin() + i, data.begin() + i + n, in);
    for (;;) {
      int len = room;
      if (!t.Decompress(buf.data(), &len)) break;
      out.insert(out.end(), buf.begin(), buf.begin() + len);
    }
  }
  return out;
}

std::vector<uint8_t> RandomPixels(size_t n, int levels, uint64_t seed, bool runs) {
  tntest::Rng rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = runs && i > 0 && rng.below(4) != 0 ? v[i - 1] : static_cast<uint8_t>(rng.below(levels));
  return v;
}

TEST(GifLzw, CodesGrowToTwelveBitsAndClearThenStartOverAtNine) {
  const int width = 300;
  const auto pixels = RandomPixels(static_cast<size_t>(width) * 100, 256, 1, false);
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 100; ++y)
    rows.emplace_back(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
  const auto data = Encode(rows, 8, width, 8, 255);
  const ModelResult m = ModelDecode(data, 8);
  EXPECT_TRUE(m.ended);
  EXPECT_EQ(m.pixels, pixels);
  EXPECT_GE(m.clears, 3);              // the leading clear and clears of full tables
  EXPECT_EQ(m.maxWidth, 12);
  EXPECT_EQ(m.widthAtSecondClear, 12);  // the clear after code 4095 is 12 bits wide
  EXPECT_EQ(Decode(data, 8, 255, 4096), pixels);
}

TEST(GifLzw, RoundTripsAcrossDepthsWidthsAndOutputAreas) {
  struct Case {
    int bpp, minCode, width, rows, room;
  } cases[] = {{1, 2, 5, 9, 255}, {1, 2, 17, 40, 1}, {4, 4, 3, 11, 7}, {4, 4, 64, 30, 255},
               {8, 8, 1, 50, 2},  {2, 2, 7, 13, 3},  {8, 8, 333, 41, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 100 + c.bpp);
    const auto px = RandomPixels(static_cast<size_t>(c.width) * c.rows, 1 << c.bpp,
                                 c.width + c.bpp, true);
    const int rowBytes = (c.width * c.bpp + 7) / 8;
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < c.rows; ++y) {
      // Padding bits of the last byte are set: they must never be coded.
      std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0xFF);
      for (int x = 0; x < c.width; ++x) {
        const int bit = x * c.bpp;
        const int shift = 8 - c.bpp - bit % 8;
        row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~(((1 << c.bpp) - 1) << shift)) |
                                            (px[y * c.width + x] << shift));
      }
      rows.push_back(row);
    }
    const auto data = Encode(rows, c.bpp, c.width, c.minCode, c.room);
    EXPECT_EQ(data, Encode(rows, c.bpp, c.width, c.minCode, 255));  // room never loses bits
    const ModelResult m = ModelDecode(data, c.minCode);
    EXPECT_TRUE(m.ended);
    EXPECT_EQ(m.pixels, px);
    EXPECT_EQ(Decode(data, c.minCode, 1, 4096), px);
  }
}

TEST(GifLzw, FullTableWithoutClearDecodesWithTwelveBitCodes) {
  const auto pixels = RandomPixels(60000, 256, 5, true);
  const auto data = ModelEncodeNoClear(pixels, 8);
  EXPECT_EQ(Decode(data, 8, 255, 4096), pixels);
  const auto small = RandomPixels(30000, 4, 6, false);
  EXPECT_EQ(Decode(ModelEncodeNoClear(small, 2), 2, 3, 4096), small);
}

TEST(GifLzw, StringFollowedByItsOwnFirstByte) {
  // a, b, ab, aba (the code equal to the next code), ...
  const std::vector<uint8_t> px = {0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  const auto data = ModelEncodeNoClear(px, 2);
  EXPECT_EQ(Decode(data, 2, 1, 4096), px);
}

TEST(GifLzw, OneByteOutputAreaPutsTheCodeBackAndResumes) {
  const std::vector<uint8_t> px = {0, 1, 0, 1, 0, 1, 1, 1, 1, 0};
  const auto data = ModelEncodeNoClear(px, 2);
  StringTable t;
  t.Initialize(2);
  uint8_t* in = t.FillInputBuffer(static_cast<int>(data.size()));
  std::copy(data.begin(), data.end(), in);
  std::vector<uint8_t> out;
  bool sawEmpty = false;
  uint8_t buf[16];
  for (int guard = 0; guard < 100; ++guard) {
    int len = 1;
    if (!t.Decompress(buf, &len)) break;
    if (len == 0 && out.size() < px.size()) {
      sawEmpty = true;
      int big = 16;  // more room: the held string comes out
      ASSERT_TRUE(t.Decompress(buf, &big));
      ASSERT_GE(big, 2);
      out.insert(out.end(), buf, buf + big);
      continue;
    }
    out.insert(out.end(), buf, buf + len);
  }
  EXPECT_TRUE(sawEmpty);
  EXPECT_EQ(out, px);
  // With only ever one byte of room, strings longer than one byte never come out, but no
  // bits are lost: the stream resumes as soon as there is room.
  EXPECT_EQ(Decode(data, 2, 1, 3), px);
}

TEST(GifLzw, CodeSizesAboveElevenAndInvalidCodesStopDecoding) {
  for (int minCode : {12, 13, 200, -1}) {
    StringTable t;
    t.Initialize(minCode);
    uint8_t* in = t.FillInputBuffer(4);
    std::fill(in, in + 4, 0xFF);
    uint8_t out[4096];
    int len = 4096;
    EXPECT_FALSE(t.Decompress(out, &len)) << minCode;
  }
  // Minimum code size 11 is the largest one accepted; codes are 12 bits wide.
  const auto px = RandomPixels(5000, 256, 9, true);
  EXPECT_EQ(Decode(ModelEncodeNoClear(px, 11), 11, 255, 4096), px);

  // A code beyond the next code ends the data; the pixels before it stand.
  StringTable t;
  t.Initialize(2);
  uint8_t* in = t.FillInputBuffer(2);
  in[0] = 0x04 | (1 << 3) | (3 << 6);  // clear, 1, then a code of 7 (next is 6)
  in[1] = 0x01;
  uint8_t out[16];
  int len = 16;
  EXPECT_TRUE(t.Decompress(out, &len));
  EXPECT_EQ(len, 1);
  EXPECT_EQ(out[0], 1);
  in = t.FillInputBuffer(1);
  in[0] = 0;
  len = 16;
  EXPECT_FALSE(t.Decompress(out, &len));
}

}  // namespace

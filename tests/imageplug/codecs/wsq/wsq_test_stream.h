// Test-only writer of WSQ streams, segment by segment, for crafted and hostile cases and
// for the benchmark. Coded blocks use a plain table: 8-bit codes for the symbols 1 to 254
// (code = symbol - 1), so a test can write any symbol sequence.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace wsqtest {

class StreamWriter {
 public:
  std::vector<uint8_t> bytes;

  StreamWriter& Marker(int code) {
    Put16(code);
    return *this;
  }
  StreamWriter& Raw(const std::vector<uint8_t>& data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  StreamWriter& Segment(int marker, const std::vector<uint8_t>& payload) {
    Put16(marker);
    Put16(static_cast<int>(payload.size()) + 2);
    return Raw(payload);
  }
  StreamWriter& Comment(const std::string& text) {
    return Segment(0xFFA8, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // The 9/7 filter pair: the 9-tap filter first, then the 7-tap one, centre outwards.
  StreamWriter& Transform() {
    static const double kNine[5] = {0.85269867900940344, 0.37740285561265380,
                                    -0.11062440441842342, -0.02384946501938000,
                                    0.03782845550699535};
    static const double kSeven[4] = {0.78848561640566439, -0.41809227322221221,
                                     -0.04068941760955844, 0.06453888262893845};
    std::vector<uint8_t> p = {9, 7};
    for (double v : kNine) PutCoefficient(p, v);
    for (double v : kSeven) PutCoefficient(p, v);
    return Segment(0xFFA4, p);
  }
  // A transform table of the given lengths with stored values 0.5, 0.25, ...
  StreamWriter& TransformLengths(int highLength, int lowLength) {
    std::vector<uint8_t> p = {static_cast<uint8_t>(highLength), static_cast<uint8_t>(lowLength)};
    for (int len : {highLength, lowLength}) {
      const int stored = (len + 1) / 2;
      double v = 0.5;
      for (int i = 0; i < stored; ++i, v /= 2) PutCoefficient(p, v);
    }
    return Segment(0xFFA4, p);
  }
  // Every coded subband with bin width q (scale 0) and zero bin 2q; bin centre 0.
  StreamWriter& Quantization(int q, int codedBands = 60) {
    std::vector<uint8_t> p = {0, 0, 0};
    for (int band = 0; band < 64; ++band) {
      const int qq = band < codedBands ? q : 0;
      p.push_back(0);
      p.push_back(static_cast<uint8_t>(qq >> 8));
      p.push_back(static_cast<uint8_t>(qq));
      p.push_back(0);
      p.push_back(static_cast<uint8_t>((2 * qq) >> 8));
      p.push_back(static_cast<uint8_t>(2 * qq));
    }
    return Segment(0xFFA5, p);
  }
  // One table entry of a DHT segment.
  static std::vector<uint8_t> Table(int id, const std::vector<int>& counts,
                                    const std::vector<int>& values) {
    std::vector<uint8_t> t = {static_cast<uint8_t>(id)};
    for (int i = 0; i < 16; ++i) t.push_back(static_cast<uint8_t>(i < static_cast<int>(counts.size()) ? counts[i] : 0));
    for (int v : values) t.push_back(static_cast<uint8_t>(v));
    return t;
  }
  // The plain table: 254 codes of 8 bits for the symbols 1 to 254.
  static std::vector<uint8_t> PlainTable(int id) {
    std::vector<int> counts(16, 0);
    counts[7] = 254;
    std::vector<int> values;
    for (int s = 1; s <= 254; ++s) values.push_back(s);
    return Table(id, counts, values);
  }
  StreamWriter& Huffman(const std::vector<std::vector<uint8_t>>& tables) {
    std::vector<uint8_t> p;
    for (const auto& t : tables) p.insert(p.end(), t.begin(), t.end());
    return Segment(0xFFA6, p);
  }
  StreamWriter& Frame(int width, int height, int shiftScale = 0, int shift = 128,
                      int scaleScale = 0, int scale = 1) {
    std::vector<uint8_t> p = {0, 255};
    Push16(p, height);
    Push16(p, width);
    p.push_back(static_cast<uint8_t>(shiftScale));
    Push16(p, shift);
    p.push_back(static_cast<uint8_t>(scaleScale));
    Push16(p, scale);
    p.push_back(2);
    Push16(p, 7);
    return Segment(0xFFA2, p);
  }
  StreamWriter& Block(int table) { return Segment(0xFFA3, {static_cast<uint8_t>(table)}); }
  // Symbols of the plain table, each with its extra bits (count, value), byte-stuffed.
  struct Symbol {
    int symbol;
    int extraBits = 0;
    int extra = 0;
  };
  StreamWriter& Data(const std::vector<Symbol>& symbols) {
    for (const Symbol& s : symbols) {
      PutBits(s.symbol - 1, 8);
      if (s.extraBits > 0) PutBits(s.extra, s.extraBits);
    }
    return Flush();
  }
  StreamWriter& PutBits(int value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      acc_ = (acc_ << 1) | ((value >> b) & 1);
      if (++count_ == 8) {
        bytes.push_back(static_cast<uint8_t>(acc_));
        if (acc_ == 0xFF) bytes.push_back(0);
        acc_ = 0;
        count_ = 0;
      }
    }
    return *this;
  }
  StreamWriter& Flush() {
    while (count_ != 0) PutBits(1, 1);
    return *this;
  }

  // SOI, tables (transform, quantisation q, plain table 0), frame.
  StreamWriter& Head(int width, int height, int q = 1) {
    Marker(0xFFA0).Transform().Quantization(q).Huffman({PlainTable(0)});
    return Frame(width, height);
  }

 private:
  int acc_ = 0;
  int count_ = 0;

  void Put16(int v) { Push16(bytes, v); }
  static void Push16(std::vector<uint8_t>& p, int v) {
    p.push_back(static_cast<uint8_t>(v >> 8));
    p.push_back(static_cast<uint8_t>(v));
  }
  static void PutCoefficient(std::vector<uint8_t>& p, double v) {
    p.push_back(v < 0 ? 1 : 0);
    double a = std::fabs(v);
    int scale = 0;
    while (a != 0 && a * 10 < 4294967295.0) {
      a *= 10;
      ++scale;
    }
    const uint32_t i = static_cast<uint32_t>(std::llround(a));
    p.push_back(static_cast<uint8_t>(scale));
    p.push_back(static_cast<uint8_t>(i >> 24));
    p.push_back(static_cast<uint8_t>(i >> 16));
    p.push_back(static_cast<uint8_t>(i >> 8));
    p.push_back(static_cast<uint8_t>(i));
  }
};

}  // namespace wsqtest

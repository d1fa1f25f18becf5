// The decoder against a plain model of the decoding rules (one byte per pixel, bits read one
// at a time, codes compared length by length, changing elements found pixel by pixel) on
// damaged strips and noise, where no outside decoder can say what the rows must be: the
// damaged-row, EOL, tag and alignment rules must give the same rows and the same row count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/fax/FaxTables.h"
#include "imageplug/codecs/builtin/fax/fax_exports.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/codecs/fax/fax_test_helpers.h"

namespace {

// NextRow drives the decode: it drops an EOL, lets OneD or TwoD draw black runs onto a white cur_,
// then handles a trailing EOL and alignment. pos_ is the one read position that every step moves,
// and the bits of a code that fails stay consumed, so each step depends on exactly where the last
// one stopped.
class ModelDecoder {
 public:
  ModelDecoder(const std::vector<uint8_t>& src, int columns, int k, bool eol, bool align)
      : src_(src), bits_(static_cast<int64_t>(src.size()) * 8), columns_(columns), k_(k),
        eol_(eol), align_(align), ref_(columns, 1), cur_(columns, 1) {}

  // One row of pixels (1 white), or false when there is none.
  bool NextRow(std::vector<uint8_t>* row) {
    // SkipEol is false when no 1 bit is left, so trailing zeros make no row; the second test
    // catches an EOL that itself ends the source.
    if (!SkipEol() || pos_ >= bits_) return false;
    cur_.assign(columns_, 1);
    if (k_ < 0) {
      TwoD();
      ref_ = cur_;
    } else if (k_ > 0) {
      // A tag bit leads the row: 1 for OneD, 0 for TwoD. Either way the result becomes the next
      // row's reference.
      if (Bit()) OneD(); else TwoD();
      ref_ = cur_;
    } else {
      OneD();
    }
    // This must come before alignment, which could eat some of the EOL's zeros and leave too few
    // to recognise. The result is ignored because the finished row is returned even when the
    // source ends here.
    if (eol_) SkipEol();
    if (align_ && pos_ < bits_) {
      bool zeros = true;
      int64_t p = pos_;
      // From pos_ 13 this looks at bits 13, 14 and 15 and stops at 16. A 1 among them leaves pos_
      // at 13 and turns alignment off for the rest of the strip.
      for (; p % 8 != 0; ++p) zeros = zeros && !BitAt(p);
      if (zeros) pos_ = p; else align_ = false;
    }
    *row = cur_;
    return true;
  }

 private:
  int BitAt(int64_t p) const { return (src_[p >> 3] >> (7 - (p & 7))) & 1; }
  int Bit() { return BitAt(pos_++); }

  // For each code length from 1 up the table holds a count, then that many three-byte entries:
  // code value, run low byte, run high byte. One bit is read per length, so -1 means that the
  // lengths or the source ran out.
  int Code(bool white) {
    const uint8_t* t = white ? tovanic::kFaxWhiteRunCodes : tovanic::kFaxBlackRunCodes;
    const size_t n = white ? tovanic::kFaxWhiteRunCodesSize : tovanic::kFaxBlackRunCodesSize;
    uint32_t code = 0;
    for (size_t i = 0; i < n;) {
      if (pos_ >= bits_) return -1;
      code = code * 2 + Bit();
      const size_t count = t[i++];
      for (size_t c = 0; c < count; ++c, i += 3) {
        if (t[i] == code) return t[i + 1] + 256 * t[i + 2];
      }
    }
    return -1;
  }

  void Fill(int64_t from, int64_t to) {
    for (int64_t x = std::max<int64_t>(from, 0); x < std::min<int64_t>(to, columns_); ++x) cur_[x] = 0;
  }

  void OneD() {
    int64_t x = 0;
    bool white = true;
    while (pos_ < bits_) {
      int64_t run = 0;
      for (;;) {
        const int c = Code(white);
        // A failed code loses its whole run, make-up part included, because Fill comes later;
        // earlier runs stay. Reading resumes after the next 1 bit.
        if (c < 0) {
          while (pos_ < bits_ && !Bit()) {
          }
          return;
        }
        run += c;
        if (c < 64) break;
      }
      if (!white) Fill(x, x + run);
      x += run;
      if (x >= columns_) return;
      white = !white;
    }
  }

  // Unlike in OneD, a failure is added in as -1 and ends the run: alone it returns -1, but after a
  // make-up code of 64 it returns 63, which passes the caller's test for negative runs.
  int64_t Run2D(bool white) {
    int64_t run = 0;
    for (;;) {
      const int c = Code(white);
      run += c;
      if (c < 64) return run;
    }
  }

  // Reference pixel colour, white left of the row.
  int Ref(int64_t x) const { return x < 0 ? 1 : ref_[x]; }

  void TwoD() {
    // Position -1 is an imaginary white pixel left of the row, so a black pixel 0 in the reference
    // can still be found as b1.
    int64_t a0 = -1;
    int colour = 1;  // a0's colour, 1 white
    while (pos_ < bits_) {
      // b1: first pixel right of a0 that differs from its left neighbour and has the colour
      // opposite a0's; b2: the next such change after b1.
      int64_t b1 = a0 + 1;
      while (b1 < columns_ && !(Ref(b1) != Ref(b1 - 1) && Ref(b1) != colour)) ++b1;
      int64_t b2 = b1 + 1;
      while (b2 < columns_ && Ref(b2) == Ref(b2 - 1)) ++b2;
      if (b1 >= columns_) b1 = b2 = columns_;
      if (b2 > columns_) b2 = columns_;

      std::string mode;
      auto more = [&]() {
        if (pos_ >= bits_) return false;
        mode += static_cast<char>('0' + Bit());
        return true;
      };
      int delta = 99;
      // The codes below cover every bit pattern, so the loop ends after seven bits at the latest;
      // 99 marks a mode without a vertical offset.
      for (;;) {
        if (!more()) return;
        if (mode == "1") delta = 0;
        else if (mode == "011") delta = 1;
        else if (mode == "010") delta = -1;
        else if (mode == "000011") delta = 2;
        else if (mode == "000010") delta = -2;
        else if (mode == "0000011") delta = 3;
        else if (mode == "0000010") delta = -3;
        else if (mode == "001" || mode == "0001" || mode == "0000001" || mode == "0000000") break;
        if (delta != 99) break;
      }
      if (mode == "0000000") {
        // Seven zeros are already read, and five more bits make the twelve of a shortest EOL. pos_
        // may pass bits_ here, so end tests must compare by order, not equality.
        pos_ += 5;
        return;
      }
      if (mode == "0000001") {
        pos_ += 3;
        continue;
      }
      if (mode == "0001") {
        if (colour == 0) Fill(a0, b2);
        if (b2 >= columns_) return;
        a0 = b2;
        continue;
      }
      if (mode == "001") {
        int64_t r1 = Run2D(colour == 1);
        // From a0 = -1 a run of 2 must end at pixel 2: r1 becomes 3 and a1 = -1 + 3 = 2. A failed
        // code's -1 becomes 0 and passes the next test.
        if (a0 == -1) ++r1;
        if (r1 < 0) return;
        const int64_t a1 = a0 + r1;
        if (colour == 0) Fill(a0, a1);
        const int64_t r2 = Run2D(colour != 1);
        if (r2 < 0) return;
        const int64_t a2 = a1 + r2;
        if (colour == 1) Fill(a1, a2);
        a0 = a2;
        if (a0 >= columns_) return;
        continue;
      }
      const int64_t a1 = b1 + delta;
      if (colour == 0) Fill(a0, a1);
      // A vertical mode must move right, or the row ends: b1 = 0 with delta -3 gives a1 = -3.
      if (a1 <= a0 || a1 >= columns_) return;
      a0 = a1;
      colour = 1 - colour;
    }
  }

  bool SkipEol() {
    const int64_t start = pos_;
    for (;;) {
      if (pos_ >= bits_) return false;
      if (Bit()) break;
    }
    // Eleven zeros and a 1 take 12 bits and count as an EOL; ten zeros and a 1 take 11, are data,
    // and are put back.
    if (pos_ - start <= 11) pos_ = start;
    return true;
  }

  const std::vector<uint8_t>& src_;
  int64_t bits_;
  int columns_;
  int k_;
  bool eol_;
  bool align_;
  int64_t pos_ = 0;
  std::vector<uint8_t> ref_;
  std::vector<uint8_t> cur_;
};

// The model's rows packed like the decoder's, over a destination of `fill` bytes.
std::vector<uint8_t> ModelRows(const std::vector<uint8_t>& src, int columns, int height, int k,
                               bool eol, bool align, uint8_t fill) {
  const uint32_t pitch = faxtest::RowPitch(columns);
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * height, fill);
  ModelDecoder model(src, columns, k, eol, align);
  std::vector<uint8_t> row;
  for (int y = 0; y < height && model.NextRow(&row); ++y) {
    // Rows the model never reaches keep `fill`, so a wrong row count shows up as differing bytes.
    std::fill(out.begin() + static_cast<ptrdiff_t>(y) * pitch,
              out.begin() + static_cast<ptrdiff_t>(y + 1) * pitch, 0xFF);
    for (int x = 0; x < columns; ++x) {
      if (!row[x]) out[static_cast<size_t>(y) * pitch + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  }
  return out;
}

void Compare(const std::vector<uint8_t>& src, int columns, int height, int k, int eol, int align,
             const std::string& what) {
  const uint32_t pitch = faxtest::RowPitch(columns);
  std::vector<uint8_t> got(static_cast<size_t>(pitch) * height, 0x5A);
  TOVANIC_LoadFAX(src.data(), columns, height, got.data(), pitch, k, 0, 0,
                  static_cast<uint32_t>(src.size()), eol, align);
  const std::vector<uint8_t> want = ModelRows(src, columns, height, k, eol != 0, align != 0, 0x5A);
  ASSERT_EQ(faxtest::FirstDifference(got, want, pitch, columns, height), "") << what;
}

TEST(FaxDecoderModelTest, DamagedStripsAndNoise) {
  const faxtest::Page shapes = faxtest::DriftingShapesPage(150, 40, 31);
  const faxtest::Page runs = faxtest::RandomRunsPage(400, 12, 32);
  const std::string shapesPbm = faxtest::WritePbm(shapes, "model_shapes.pbm");
  const std::string runsPbm = faxtest::WritePbm(runs, "model_runs.pbm");
  struct Kind {
    const std::string* pbm;
    const char* coding;
    int k, eol, align;
  };
  const Kind kinds[] = {{&shapesPbm, "g4", -1, 0, 0},
                        {&shapesPbm, "g3:2d", 3, 0, 0},
                        {&runsPbm, "g3:1d:fill", 0, 1, 1},
                        {&runsPbm, "g4", -1, 0, 0}};
  tntest::Rng rng(99);
  for (const Kind& kind : kinds) {
    faxtest::Strip strip;
    ASSERT_TRUE(faxtest::EncodeWithTiffcp(*kind.pbm, kind.coding, &strip));
    // The undamaged strip first: the model must agree with libtiff's page as well.
    Compare(strip.data, strip.width, strip.height, kind.k, kind.eol, kind.align,
            std::string(kind.coding) + " intact");
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> data = strip.data;
      const int flips = 1 + static_cast<int>(rng.below(3));
      for (int i = 0; i < flips; ++i) {
        data[rng.below(static_cast<uint32_t>(data.size()))] ^= static_cast<uint8_t>(1u << rng.below(8));
      }
      const bool other = rng.below(4) == 0;
      // The two extra rows make both decoders decide for themselves where the data ends.
      Compare(data, strip.width, strip.height + 2,
              other ? static_cast<int>(rng.below(3)) - 1 : kind.k,
              other ? static_cast<int>(rng.below(2)) : kind.eol,
              other ? static_cast<int>(rng.below(2)) : kind.align,
              std::string(kind.coding) + " round " + std::to_string(round));
    }
  }
  // Noise with one bit in 2, 4 or 8 set: sparse bits make long and failing codes, EOLs.
  for (int round = 0; round < 1000; ++round) {
    std::vector<uint8_t> data(1 + rng.below(40));
    const uint32_t sparse = rng.below(3);
    for (uint8_t& b : data) {
      uint32_t v = rng.below(256);
      for (uint32_t i = 0; i < sparse; ++i) v &= rng.below(256);
      b = static_cast<uint8_t>(v);
    }
    Compare(data, 1 + static_cast<int>(rng.below(90)), 1 + static_cast<int>(rng.below(10)),
            static_cast<int>(rng.below(3)) - 1, static_cast<int>(rng.below(2)),
            static_cast<int>(rng.below(2)), "noise round " + std::to_string(round));
  }
}

}  // namespace

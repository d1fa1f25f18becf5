// Test-only writer of Huffman-coded JBIG2 text regions and symbol dictionaries (T.88 6.4
// and 6.5 with SBHUFF / SDHUFF 1) over the standard tables, with refinements coded by the
// fixture encoder's arithmetic coder as T.88 places them (after their size, byte aligned).
// The engine's own decoder does not decode Huffman coding; these streams are proved by
// the other decoders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/imageplug/jbig2/jbig2_test_encoder.h"

namespace jbig2test {

// A Huffman table as T.88 Annex B gives it: lines of prefix length, range length and
// range low value, then the lower and upper range lines and the OOB line when the table
// has them; codes assigned by the procedure of B.3.
class HuffmanTable {
 public:
  struct Line {
    int prefixLength, rangeLength;
    int64_t low;
  };
  HuffmanTable(std::vector<Line> lines, bool hasLower, bool hasUpper, int oobLength)
      : lines_(std::move(lines)), hasLower_(hasLower), hasUpper_(hasUpper) {
    if (oobLength > 0) lines_.push_back({oobLength, 0, 0});
    oob_ = oobLength > 0;
    std::vector<int> lengthCount(64, 0);
    int maxLength = 0;
    for (const Line& l : lines_) {
      ++lengthCount[static_cast<size_t>(l.prefixLength)];
      maxLength = std::max(maxLength, l.prefixLength);
    }
    lengthCount[0] = 0;
    codes_.assign(lines_.size(), 0);
    uint32_t first = 0;
    for (int length = 1; length <= maxLength; ++length) {
      first = (first + static_cast<uint32_t>(lengthCount[static_cast<size_t>(length - 1)])) << 1;
      uint32_t code = first;
      for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].prefixLength == length) codes_[i] = code++;
    }
  }
  // A value inside one of the ordinary lines.
  void Put(BitWriter& out, int64_t value) const {
    const size_t ordinary = lines_.size() - (oob_ ? 1 : 0) - (hasLower_ ? 1 : 0) - (hasUpper_ ? 1 : 0);
    for (size_t i = 0; i < ordinary; ++i) {
      const Line& l = lines_[i];
      if (value >= l.low && value - l.low < (int64_t{1} << l.rangeLength)) {
        out.Put(codes_[i], l.prefixLength);
        out.Put(static_cast<uint64_t>(value - l.low), l.rangeLength);
        return;
      }
    }
    ADD_FAILURE() << "no table line for " << value;
  }
  void PutOob(BitWriter& out) const { out.Put(codes_.back(), lines_.back().prefixLength); }

 private:
  std::vector<Line> lines_;
  std::vector<uint32_t> codes_;
  bool hasLower_, hasUpper_, oob_ = false;
};

// The standard tables the writer uses (ordinary lines only where the range lines are not
// needed for the values written: they still take their codes).
inline const HuffmanTable& TableB1() {
  static const HuffmanTable t({{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808}}, false, true, 0);
  return t;
}
inline const HuffmanTable& TableB2() {
  static const HuffmanTable t({{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75}}, false, true, 6);
  return t;
}
inline const HuffmanTable& TableB4() {
  static const HuffmanTable t({{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76}}, false, true, 0);
  return t;
}
inline const HuffmanTable& TableB6() {
  static const HuffmanTable t({{5, 10, -2048},
                               {4, 9, -1024},
                               {4, 8, -512},
                               {4, 7, -256},
                               {5, 6, -128},
                               {5, 5, -64},
                               {4, 5, -32},
                               {2, 7, 0},
                               {3, 7, 128},
                               {3, 8, 256},
                               {4, 9, 512},
                               {4, 10, 1024},
                               {6, 32, -2049},
                               {6, 32, 2048}},
                              true, true, 0);
  return t;
}
inline const HuffmanTable& TableB8() {
  static const HuffmanTable t({{8, 3, -15}, {9, 1, -7},  {8, 1, -5},   {9, 0, -3},   {7, 0, -2},
                               {4, 0, -1},  {2, 1, 0},   {5, 0, 2},    {6, 0, 3},    {3, 4, 4},
                               {6, 1, 20},  {4, 4, 22},  {4, 5, 38},   {5, 6, 70},   {5, 7, 134},
                               {6, 7, 262}, {7, 8, 390}, {6, 10, 646}, {9, 32, -16}, {9, 32, 1670}},
                              true, true, 2);
  return t;
}
inline const HuffmanTable& TableB11() {
  static const HuffmanTable t({{1, 0, 1},
                               {2, 1, 2},
                               {4, 0, 4},
                               {4, 1, 5},
                               {5, 1, 7},
                               {5, 2, 9},
                               {6, 2, 13},
                               {7, 2, 17},
                               {7, 3, 21},
                               {7, 4, 29},
                               {7, 5, 45},
                               {7, 6, 77},
                               {7, 32, 141}},
                              false, true, 0);
  return t;
}
inline const HuffmanTable& TableB14() {
  static const HuffmanTable t({{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}}, false, false, 0);
  return t;
}
inline const HuffmanTable& TableB15() {
  static const HuffmanTable t({{7, 4, -24},
                               {6, 2, -8},
                               {5, 1, -4},
                               {4, 0, -2},
                               {3, 0, -1},
                               {1, 0, 0},
                               {3, 0, 1},
                               {4, 0, 2},
                               {5, 1, 3},
                               {6, 2, 5},
                               {7, 4, 9},
                               {7, 32, -25},
                               {7, 32, 25}},
                              true, true, 0);
  return t;
}

// Tables of a Huffman text region (the first standard table of each kind, as the flags 0
// select, or those T.88 fixes for the aggregates of a symbol dictionary).
struct HuffmanTextTables {
  const HuffmanTable* refinement = &TableB14();  // RDW, RDH, RDX, RDY
};

// Instances of a Huffman text region: one strip per row (SBSTRIPS 1, top-left corner, not
// transposed, SBDSOFFSET 0), each symbol ID written by putId, each refinement after its
// size, byte aligned (T.88 6.4.11). Instances are put in decoding order in place.
template <typename PutId>
void EncodeHuffmanInstances(BitWriter& out, const std::vector<const Image*>& symbols, int rtemplate, const AT& rat,
                            bool refine, const HuffmanTextTables& tables, std::vector<TextInstance>& instances,
                            PutId putId) {
  std::stable_sort(instances.begin(), instances.end(), [](const TextInstance& a, const TextInstance& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  // STRIPT starts at minus the first delta (values of B.11 are 1 or more).
  TableB11().Put(out, 1);
  int64_t stripT = -1, firstS = 0, curS = 0;
  for (size_t i = 0; i < instances.size(); ++i) {
    const TextInstance& in = instances[i];
    const Image& drawn = in.refine ? in.refined : *symbols[in.id];
    if (i == 0 || instances[i - 1].y != in.y) {
      if (i > 0) TableB8().PutOob(out);
      TableB11().Put(out, in.y - stripT);
      stripT = in.y;
      TableB6().Put(out, in.x - firstS);
      firstS = in.x;
    } else {
      TableB8().Put(out, in.x - curS);
    }
    putId(in.id);
    if (refine) {
      out.Put(in.refine ? 1 : 0, 1);
      if (in.refine) {
        tables.refinement->Put(out, in.rdw);
        tables.refinement->Put(out, in.rdh);
        tables.refinement->Put(out, in.rdx);
        tables.refinement->Put(out, in.rdy);
        const std::vector<uint8_t> coded = EncodeRefinement(in.refined, *symbols[in.id], rtemplate, false,
                                                            (in.rdw >> 1) + in.rdx, (in.rdh >> 1) + in.rdy, rat);
        TableB1().Put(out, static_cast<int64_t>(coded.size()));
        out.Bytes(coded);
      }
    }
    curS = in.x + drawn.w - 1;
  }
  if (!instances.empty()) TableB8().PutOob(out);
}

// Text region segment data with SBHUFF 1 and every standard table the flags 0 select; the
// symbol IDs are coded with the code lengths given (one per symbol, 1 to 31), sent with
// the run-length code of T.88 7.4.3.1.7 whose 35 code lengths are all 6.
inline std::vector<uint8_t> HuffmanTextRegion(int w, int h, const std::vector<const Image*>& symbols,
                                              const std::vector<int>& idLengths, bool refine, int rtemplate,
                                              const AT& rat, std::vector<TextInstance>& instances) {
  BitWriter out;
  for (int i = 0; i < 35; ++i) out.Put(6, 4);
  for (int length : idLengths) out.Put(static_cast<uint32_t>(length), 6);  // run code n: length n
  out.Align();
  // The symbol codes: B.3 over the lengths, in symbol order.
  std::vector<HuffmanTable::Line> lines;
  for (int length : idLengths) lines.push_back({length, 0, static_cast<int64_t>(lines.size())});
  const HuffmanTable ids(lines, false, false, 0);
  EncodeHuffmanInstances(out, symbols, rtemplate, rat, refine, HuffmanTextTables(), instances,
                         [&](uint32_t id) { ids.Put(out, id); });
  // Region information, flags (SBHUFF, SBREFINE, top-left corner, SBRTEMPLATE), the
  // Huffman table selections (all 0), the refinement AT pixels, the instance count.
  std::vector<uint8_t> v = RegionInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, 0);
  Put16(v, static_cast<uint16_t>(1 | (refine ? 2 : 0) | (1 << 4) | (rtemplate << 15)));
  Put16(v, 0);
  if (refine && rtemplate == 0)
    for (int i = 0; i < 2; ++i) {
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(rat.x[i])));
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(rat.y[i])));
    }
  Put32(v, static_cast<uint32_t>(instances.size()));
  v.insert(v.end(), out.Data().begin(), out.Data().end());
  return v;
}

// Symbol dictionary segment data with SDHUFF 1 and SDREFAGG 1 (standard tables B.4, B.2,
// B.1, B.1), its new symbols refinements of one symbol or aggregates of several (T.88
// 6.5.8.2); every input and new symbol is exported.
inline std::vector<uint8_t> HuffmanRefinementDictionary(int rtemplate, const AT& rat,
                                                        const std::vector<const Image*>& input,
                                                        std::vector<DictSymbol>& symbols) {
  const uint32_t codeLength = CodeLength(input.size() + symbols.size());
  std::vector<const Image*> all = input;
  for (const DictSymbol& d : symbols) all.push_back(&d.image);
  BitWriter out;
  auto putId = [&](uint32_t id) { out.Put(id, static_cast<int>(codeLength)); };
  HuffmanTextTables aggregates;
  aggregates.refinement = &TableB15();
  size_t i = 0;
  int height = 0;
  while (i < symbols.size()) {
    const int h = symbols[i].image.h;
    TableB4().Put(out, h - height);
    height = h;
    int width = 0;
    for (; i < symbols.size() && symbols[i].image.h == h; ++i) {
      DictSymbol& d = symbols[i];
      TableB2().Put(out, d.image.w - width);
      width = d.image.w;
      if (d.kind == DictSymbol::kRefined) {
        TableB1().Put(out, 1);
        putId(d.refId);
        TableB15().Put(out, d.rdx);
        TableB15().Put(out, d.rdy);
        const std::vector<uint8_t> coded = EncodeRefinement(d.image, *all[d.refId], rtemplate, false, d.rdx, d.rdy, rat);
        TableB1().Put(out, static_cast<int64_t>(coded.size()));
        out.Bytes(coded);
      } else {
        TableB1().Put(out, static_cast<int64_t>(d.parts.size()));
        EncodeHuffmanInstances(out, all, rtemplate, rat, true, aggregates, d.parts, putId);
      }
    }
    TableB2().PutOob(out);
  }
  // Export runs: none left out, then all.
  TableB1().Put(out, 0);
  TableB1().Put(out, static_cast<int64_t>(all.size()));
  out.Align();
  std::vector<uint8_t> v;
  Put16(v, static_cast<uint16_t>(1 | 2 | (rtemplate << 12)));
  if (rtemplate == 0)
    for (int k = 0; k < 2; ++k) {
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(rat.x[k])));
      v.push_back(static_cast<uint8_t>(static_cast<int8_t>(rat.y[k])));
    }
  Put32(v, static_cast<uint32_t>(all.size()));
  Put32(v, static_cast<uint32_t>(symbols.size()));
  v.insert(v.end(), out.Data().begin(), out.Data().end());
  return v;
}

}  // namespace jbig2test

// Helpers of the PDF417 tests: zint symbols as rows of modules (zint --dump), their
// codewords computed independently (byte compaction by hand, padding, GF(929) check
// codewords, row indicators), and rows turned into pixel runs at a scale, with ink spread
// or edge jitter.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/common/rs_test_encoder.h"
#include "support/tn_test_support.h"

namespace p4test {

// A zint symbol read back as module rows, with the codewords that its rows must hold.
struct Symbol {
  int columns = 0;  // data columns
  int level = 0;
  std::vector<std::string> rows;    // one '1'/'0' character per module, start to stop
  std::vector<uint32_t> codewords;  // rows × columns, in row order
};

// The modules of every row of a zint PDF417 symbol (`arguments` besides -b 55 and
// --dump). Rows are cut to the symbol's width: (columns + 4) × 17 + 1 modules.
inline std::vector<std::string> ZintRows(const std::string& arguments, int columns) {
  int status = 0;
  const std::string out = tntest::RunOutput("zint -b 55 --dump " + arguments + " 2>/dev/null", &status);
  std::vector<std::string> rows;
  if (status != 0) return rows;
  const size_t width = static_cast<size_t>((columns + 4) * 17 + 1);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream hex(line);
    std::string bits, byte;
    while (hex >> byte) {
      // Two hex digits a byte; a last single digit holds four bits.
      const unsigned v = static_cast<unsigned>(std::stoul(byte, nullptr, 16));
      for (int b = static_cast<int>(4 * byte.size()) - 1; b >= 0; --b) bits += ((v >> b) & 1u) ? '1' : '0';
    }
    if (bits.size() >= width) rows.push_back(bits.substr(0, width));
  }
  return rows;
}

// Byte data (length a multiple of 6) drawn by zint at `columns` and `level`, with its
// codewords: length descriptor, 924, five base-900 codewords per six bytes, 900 padding,
// then the check codewords (roots 3^1 … 3^E).
inline bool ZintByteSymbol(const std::vector<uint8_t>& data, int columns, int level, Symbol* out) {
  static int counter = 0;
  const std::string path = tntest::TempPath("p4_data_" + std::to_string(counter++) + ".bin");
  tntest::WriteFile(path, data);
  out->columns = columns;
  out->level = level;
  out->rows = ZintRows("--binary --cols=" + std::to_string(columns) + " --secure=" + std::to_string(level) +
                           " --input=" + tntest::Quote(path),
                       columns);
  if (out->rows.empty()) return false;
  const uint32_t eccCount = 2u << level;
  const uint32_t total = static_cast<uint32_t>(out->rows.size()) * static_cast<uint32_t>(columns);
  if (total < eccCount + 2) return false;
  std::vector<uint32_t> body{total - eccCount, 924};
  for (size_t i = 0; i + 6 <= data.size(); i += 6) {
    uint64_t v = 0;
    for (size_t k = 0; k < 6; ++k) v = (v << 8) | data[i + k];
    uint32_t group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<uint32_t>(v % 900);
      v /= 900;
    }
    body.insert(body.end(), group, group + 5);
  }
  if (body.size() > total - eccCount) return false;
  body.resize(total - eccCount, 900);
  out->codewords = rstest::Arith::Prime(929, 3).Encode(body, eccCount, 1);
  return true;
}

// The row indicators of row r (left, right) of a symbol of `rows` rows.
inline void RowIndicators(int r, int rows, int columns, int level, uint32_t* left, uint32_t* right) {
  const uint32_t base = 30u * static_cast<uint32_t>(r / 3);
  const uint32_t rowsPart = static_cast<uint32_t>((rows - 1) / 3);
  const uint32_t levelPart = static_cast<uint32_t>(level * 3 + (rows - 1) % 3);
  const uint32_t columnsPart = static_cast<uint32_t>(columns - 1);
  switch (r % 3) {
    case 0:
      *left = base + rowsPart;
      *right = base + columnsPart;
      break;
    case 1:
      *left = base + levelPart;
      *right = base + rowsPart;
      break;
    default:
      *left = base + columnsPart;
      *right = base + levelPart;
      break;
  }
}

// The module runs of a row (first run a bar).
inline std::vector<int> ModuleRuns(const std::string& modules) {
  std::vector<int> runs;
  char current = 0;
  for (char c : modules) {
    if (runs.empty() || c != current) {
      runs.push_back(1);
      current = c;
    } else {
      ++runs.back();
    }
  }
  return runs;
}

enum class Distortion { kNone, kSpread, kThin, kJitter };

// Pixel runs of module runs at `scale` pixels per module: spread widens every bar by one
// pixel (spaces lose it), thin narrows every bar, jitter moves every inner edge by 0 or 1
// pixel (runs stay at least one pixel).
inline std::vector<uint16_t> PixelRuns(const std::vector<int>& modules, int scale, Distortion d,
                                       tntest::Rng* rng = nullptr) {
  std::vector<int> px;
  for (int m : modules) px.push_back(m * scale);
  if (d == Distortion::kSpread || d == Distortion::kThin) {
    const int delta = d == Distortion::kSpread ? 1 : -1;
    for (size_t i = 0; i + 1 < px.size(); i += 2) {
      px[i] += delta;
      px[i + 1] -= delta;
    }
  } else if (d == Distortion::kJitter && rng != nullptr) {
    for (size_t i = 0; i + 1 < px.size(); ++i) {
      const int shift = static_cast<int>(rng->below(2));
      if (px[i] + shift >= 1 && px[i + 1] - shift >= 1) {
        px[i] += shift;
        px[i + 1] -= shift;
      }
    }
  }
  std::vector<uint16_t> out;
  for (int p : px) out.push_back(static_cast<uint16_t>(p));
  return out;
}

}  // namespace p4test

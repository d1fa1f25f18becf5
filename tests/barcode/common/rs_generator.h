// The Reed-Solomon generator polynomial (x - α^first) .. (x - α^(first + count - 1)) over a
// field, highest coefficient first: what the correction tests encode their code words with.
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/common/CGaloisField.h"

namespace tntest {

inline std::vector<uint32_t> RsGenerator(const tnbc::CGaloisField& f, unsigned first, unsigned count) {
  std::vector<uint32_t> g{1};
  for (unsigned j = first; j < first + count; ++j) {
    std::vector<uint32_t> next(g.size() + 1, 0);
    for (size_t k = 0; k < g.size(); ++k) {
      next[k] = f.Add(next[k], g[k]);
      next[k + 1] = f.Add(next[k + 1], f.Multiply(g[k], f.Exp(j)));
    }
    g = next;
  }
  return g;
}

}  // namespace tntest

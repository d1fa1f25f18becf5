// Helpers of the dropout, quantization, fill and transform tests: running a numpy/OpenCV
// script on raw files, and small pixel utilities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filters/filter_test_util.h"
#include "support/tn_test_support.h"

namespace dropout_test {

// Writes `script` to a temporary file and runs it with /usr/bin/python3 and `args`; true
// when it exited with status 0.
inline bool RunPython(const std::string& name, const std::string& script,
                      const std::vector<std::string>& args = {}) {
  const std::string path = tntest::TempPath(name + ".py");
  tntest::WriteFile(path, script);
  std::string command = std::string(tntest::kPython) + " " + tntest::Quote(path);
  for (const auto& a : args) command += " " + tntest::Quote(a);
  return tntest::Run(command) == 0;
}

// The pixels of a raw buffer packed row after row (no padding, top row first).
inline std::vector<uint8_t> Packed(tnfilters_test::Raw& r) {
  const int rowBytes = tnfilters_test::PackedRow(r.width, r.bpp);
  std::vector<uint8_t> out;
  for (int y = 0; y < r.height; ++y) out.insert(out.end(), r.row(y), r.row(y) + rowBytes);
  return out;
}

// Every byte of the buffer, padding included, in memory order.
inline std::vector<uint8_t> Bytes(const tnfilters_test::Raw& r) { return r.data; }

}  // namespace dropout_test

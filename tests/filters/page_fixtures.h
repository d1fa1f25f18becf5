// Pages for the filter tests drawn by PIL (python snippets) or ImageMagick, read into raw
// buffers; small pixel helpers over them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "filter_test_util.h"
#include "support/tn_test_support.h"

namespace tnfilters_test {

// Runs a python snippet that leaves PIL images (mode '1', 'L', 'RGB' or 'RGBA') in the list
// `imgs` and returns them as raw buffers (blue-green-red order; 1-bit rows packed, 1
// white). With `pad` the rows get that many extra bytes, set to `padByte`.
inline std::vector<Raw> PyPages(const std::string& code, int pad = 0, uint8_t padByte = 0xFF) {
  static int serial = 0;
  const std::string base = tntest::TempPath("page" + std::to_string(serial++));
  const std::string script =
      std::string("import sys\n") + (code.find("np.") != std::string::npos ? "import numpy as np\n" : "") +
      "from PIL import Image, ImageDraw\n" + code +
      "\nout = open(sys.argv[1], 'wb')\nfor img in imgs:\n    m = img.mode\n"
      "    if m == '1':\n        data = img.tobytes()\n"
      "    elif m == 'RGB':\n        data = img.tobytes('raw', 'BGR')\n"
      "    elif m == 'RGBA':\n        data = img.tobytes('raw', 'BGRA')\n"
      "    else:\n        data = img.tobytes()\n"
      "    out.write(('%d %d %s\\n' % (img.width, img.height, m)).encode() + data)\n";
  tntest::WriteFile(base + ".py", script);
  std::vector<Raw> pages;
  if (tntest::Run(std::string(tntest::kPython) + " " + base + ".py " + base + ".raw") != 0) return pages;
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen((base + ".raw").c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  auto at = bytes.begin();
  while (at != bytes.end()) {
    const auto nl = std::find(at, bytes.end(), '\n');
    std::istringstream header(std::string(at, nl));
    int w = 0, h = 0;
    std::string mode;
    header >> w >> h >> mode;
    const int bpp = mode == "1" ? 1 : mode == "L" ? 8 : mode == "RGB" ? 24 : 32;
    const int row = bpp == 1 ? (w + 7) / 8 : w * bpp / 8;
    Raw r(w, h, bpp, row + pad, padByte);
    const uint8_t* src = &*(nl + 1);
    for (int y = 0; y < h; ++y) std::memcpy(r.row(y), src + static_cast<size_t>(y) * row, row);
    pages.push_back(std::move(r));
    at = nl + 1 + static_cast<std::ptrdiff_t>(row) * h;
  }
  return pages;
}

inline Raw PyPage(const std::string& code, int pad = 0, uint8_t padByte = 0xFF) {
  auto pages = PyPages(code + "\nimgs = [img]\n", pad, padByte);
  return pages.empty() ? Raw() : std::move(pages[0]);
}

// 1-bit pages made by one ImageMagick command line in which OUT0, OUT1, ... stand for the
// output paths, written as PGM (a bilevel output format makes ImageMagick quantize, which
// costs it a second).
inline std::vector<Raw> ImPages(std::string arguments, int count) {
  static int serial = 0;
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(tntest::TempPath("im" + std::to_string(serial++) + ".pgm"));
    const std::string token = "OUT" + std::to_string(i);
    arguments.replace(arguments.find(token), token.size(), paths.back());
  }
  std::vector<Raw> pages;
  if (tntest::Run(std::string(tntest::kConvert) + " " + arguments) != 0) return pages;
  for (const std::string& path : paths) {
    tntest::Pnm pnm;
    if (!tntest::ReadPnm(path, &pnm)) return {};
    Raw r(pnm.width, pnm.height, 1, (pnm.width + 7) / 8, 0xFF);
    for (int y = 0; y < pnm.height; ++y)
      for (int x = 0; x < pnm.width; ++x)
        if (pnm.bitmap ? pnm.at(x, y) != 0 : pnm.at(x, y) < pnm.maxval / 2) r.setBit(x, y, false);
    pages.push_back(std::move(r));
  }
  return pages;
}

inline long long Black(Raw& r, int x0, int y0, int x1, int y1) {  // inclusive box, clipped
  long long n = 0;
  for (int y = std::max(y0, 0); y <= std::min(y1, r.height - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, r.width - 1); ++x) n += !r.white(x, y);
  return n;
}

inline void Fill(Raw& r, int x0, int y0, int x1, int y1, bool white) {  // inclusive
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) r.setBit(x, y, white);
}

}  // namespace tnfilters_test

/*
 * Prepares pages for the mark tests: fixtures written by a Python script, PNM files read back, and
 * blank pages to draw on. In 1-bit pages a set bit is white, a cleared bit black, and the highest
 * bit is leftmost. Their rows carry 3 spare bytes, so code that derives the stride from the width
 * reads wrong rows.
 */
#include "omr_test_support.h"

#include <gtest/gtest.h>

namespace omrtest {

const std::string& Fixtures() {
  // The static runs the script once per process, on the first call.
  static const std::string dir = [] {
    const std::string d = tntest::TempDir();
    const std::string script = std::string(TN_SOURCE_DIR) + "/tests/vision/omr/omr_fixtures.py";
    for (const char* set : {"anchor", "marks"}) {
      const std::string command = std::string(tntest::kPython) + " " + tntest::Quote(script) +
                                  " " + set + " " + tntest::Quote(d);
      if (tntest::Run(command) != 0) ADD_FAILURE() << "fixture generator failed: " << command;
    }
    return d;
  }();
  return dir;
}

// x = 10 selects byte 1 and mask 0x20; bounds are not checked.
void Raw::SetBlack(int x, int y, bool black) {
  uint8_t& byte = bits[static_cast<size_t>(y) * stride + x / 8];
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x % 8));
  byte = black ? static_cast<uint8_t>(byte & ~mask) : static_cast<uint8_t>(byte | mask);
}

void Raw::Fill(int left, int top, int right, int bottom, bool black) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) SetBlack(x, y, black);
}

Raw Blank1(int width, int height) {
  Raw r;
  r.width = width;
  r.height = height;
  r.bpp = 1;
  r.stride = (width + 7) / 8 + 3;
  r.bits.assign(static_cast<size_t>(r.stride) * height, 0xFF);
  return r;
}

Raw LoadPnm(const std::string& path, int padBytes) {
  tntest::Pnm pnm;
  Raw r;
  if (!tntest::ReadPnm(path, &pnm)) {
    ADD_FAILURE() << "cannot read " << path;
    return r;
  }
  if (pnm.bitmap) {
    r = Blank1(pnm.width, pnm.height);
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x)
        if (pnm.at(x, y) != 0) r.SetBlack(x, y);
    return r;
  }
  r.width = pnm.width;
  r.height = pnm.height;
  r.bpp = 24;
  r.stride = 3 * r.width + padBytes;
  // 0xAB stays only in the padding, as the loop overwrites each pixel.
  r.bits.assign(static_cast<size_t>(r.stride) * r.height, 0xAB);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      uint8_t* p = r.Pixel(x, y);
      // PNM stores RGB; 2 - c turns it into BGR.
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(pnm.channels == 3 ? pnm.at(x, y, 2 - c) : pnm.at(x, y));
    }
  return r;
}

}  // namespace omrtest

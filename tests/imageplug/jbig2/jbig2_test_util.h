// Helpers shared by the JBIG2 tests: conversions between the fixture images and our
// bitmaps, and the reference decoder run on a fixture file.
#pragma once

#include <string>
#include <vector>

#include "imageplug/jbig2/jbig2_bitmap.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/jbig2/jbig2_test_encoder.h"

namespace jbig2test {

inline Image FromBitmap(const tn::jbig2::JBIG2Bitmap& b) {
  Image im(b.GetWidth() < 0 ? 0 : b.GetWidth(), b.GetHeight() < 0 ? 0 : b.GetHeight());
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) im.set(x, y, b.GetPixel(x, y));
  return im;
}

inline tn::jbig2::JBIG2Bitmap* ToBitmap(const Image& im) {
  auto* b = new tn::jbig2::JBIG2Bitmap(im.w, im.h, true);
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) b->SetPixel(x, y, im.get(x, y));
  return b;
}

// Decodes a JBIG2 file with the jbig2dec tool; false when it fails.
inline bool DecodeWithJbig2dec(const std::vector<uint8_t>& file, const std::string& name, Image* out) {
  const std::string in = tntest::TempPath(name + ".jb2");
  const std::string pbm = tntest::TempPath(name + ".pbm");
  tntest::WriteFile(in, file);
  if (tntest::Run("jbig2dec -q -t pbm -o " + tntest::Quote(pbm) + " " + tntest::Quote(in) + " >/dev/null 2>&1") != 0)
    return false;
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(pbm, &pnm) || !pnm.bitmap) return false;
  *out = Image(pnm.width, pnm.height);
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) out->set(x, y, pnm.at(x, y));
  return true;
}

// Writes a binary PBM (1 = black).
inline void WritePbm(const Image& im, const std::string& path) {
  std::string out = "P4\n" + std::to_string(im.w) + " " + std::to_string(im.h) + "\n";
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; x += 8) {
      int byte = 0;
      for (int b = 0; b < 8; ++b) byte |= im.get(x + b, y) << (7 - b);
      out.push_back(static_cast<char>(byte));
    }
  tntest::WriteFile(path, out);
}

inline std::string Describe(const Image& a, const Image& b) {
  if (a.w != b.w || a.h != b.h)
    return "size " + std::to_string(a.w) + "x" + std::to_string(a.h) + " vs " + std::to_string(b.w) + "x" +
           std::to_string(b.h);
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (a.get(x, y) != b.get(x, y)) return "first difference at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return "equal";
}

}  // namespace jbig2test

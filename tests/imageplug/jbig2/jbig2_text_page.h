// Pages of running text as a scanner gives them, for the JBIG2 encoder's tests and
// benchmarks: drawn by PIL (DejaVu Sans and DejaVu Serif, lines alternating) three times
// larger, shrunk, with some noise from a fixed seed, and thresholded, so that no two
// instances of a letter are quite alike. A size of 28 pixels is 10 points at 200 dpi, 42
// at 300 dpi.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/imageplug/jbig2/jbig2_test_encoder.h"

namespace jbig2test {

// The page (1 = black), or an empty image when python3 or PIL fails.
inline Image RenderedTextPage(int w, int h, int size, const std::string& name) {
  const std::string base = "/tmp/tn_jbig2_" + std::to_string(static_cast<long>(getpid())) + "_" + name;
  const std::string py = base + ".py", pbm = base + ".pbm";
  static const char kScript[] =
      "from PIL import Image, ImageDraw, ImageFont\n"
      "import numpy, sys\n"
      "size, w, h = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
      "fonts = [ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVu%s.ttf' % f, 3 * size)\n"
      "         for f in ('Sans', 'Serif')]\n"
      "img = Image.new('L', (3 * w, 3 * h), 255)\n"
      "d = ImageDraw.Draw(img)\n"
      "words = 'the quick brown fox jumps over a lazy dog while five boxing wizards jump quickly'\n"
      "for k, y in enumerate(range(size, 3 * h - 3 * size, size * 9 // 2)):\n"
      "    d.text((size + k % 3, y), (words + ' ') * 6, font=fonts[k % 2], fill=0)\n"
      "a = numpy.asarray(img.resize((w, h), Image.BOX), dtype=numpy.float32)\n"
      "a += numpy.random.default_rng(7).uniform(-40, 40, a.shape)\n"
      "Image.fromarray(numpy.where(a < 128, 0, 255).astype(numpy.uint8)).convert('1').save(sys.argv[1])\n";
  if (FILE* f = std::fopen(py.c_str(), "wb")) {
    std::fputs(kScript, f);
    std::fclose(f);
  } else {
    return Image();
  }
  const std::string command = "/usr/bin/python3 '" + py + "' '" + pbm + "' " + std::to_string(size) + " " +
                              std::to_string(w) + " " + std::to_string(h) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::remove(py.c_str());
  Image page;
  FILE* f = status == 0 ? std::fopen(pbm.c_str(), "rb") : nullptr;
  int pw = 0, ph = 0;
  if (f != nullptr && std::fscanf(f, "P4 %d %d", &pw, &ph) == 2 && std::fgetc(f) != EOF && pw == w && ph == h) {
    page = Image(pw, ph);
    const size_t rowBytes = static_cast<size_t>((pw + 7) / 8);
    std::string row(rowBytes, '\0');
    for (int y = 0; y < ph; ++y) {
      if (std::fread(&row[0], 1, rowBytes, f) != rowBytes) {
        page = Image();
        break;
      }
      for (int x = 0; x < pw; ++x) page.set(x, y, (static_cast<uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1);
    }
  }
  if (f != nullptr) std::fclose(f);
  std::remove(pbm.c_str());
  return page;
}

}  // namespace jbig2test

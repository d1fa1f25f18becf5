// Generated text pages holding one QR symbol and one Code 128 symbol, at any size: a block
// of 12-point text typeset by ImageMagick at 300 dpi is tiled over the page, and the two
// symbols drawn by zint are pasted into white boxes. Shared by the QR page tests and the QR
// page benchmark; needs only the standard library, zint and ImageMagick.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qrpages {

// 8-bit grey pixels, rows top-down, 0 = black.
struct Grey {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Binary grey PGM (P5, maxval 255) as written by ImageMagick with -depth 8.
inline bool ReadPgm(const std::string& path, Grey& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  if (!in || magic != "P5" || w <= 0 || h <= 0 || maxval != 255 || w > 100000 || h > 100000) return false;
  out.width = w;
  out.height = h;
  out.pixels.resize(static_cast<size_t>(w) * h);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.pixels.data()),
                                   static_cast<std::streamsize>(out.pixels.size())));
}

// ImageMagick's command line writing a thresholded grey PGM, read back.
inline bool Convert(const std::string& arguments, const std::string& path, Grey& out) {
  const std::string command =
      "convert-im6.q16 " + arguments + " -threshold 50% -depth 8 pgm:" + Quote(path) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  const bool ok = ReadPgm(path, out);
  std::remove(path.c_str());
  return ok;
}

// The pictures every page is made of: made once per folder.
struct Assets {
  Grey text;     // a block of typeset lines
  Grey qr;       // the QR symbol with its quiet zone
  Grey code128;  // the Code 128 symbol with its quiet zones
  std::string qrText;
  std::string code128Text;
  int qrQuiet = 0;  // pixels of quiet zone on each side of the QR symbol

  // `qrTransform`: ImageMagick operators applied to the QR picture (e.g. "-rotate 90").
  bool Make(const std::string& folder, const std::string& qrTransform = "") {
    static const char* const kWords[] = {"lorem",   "ipsum",  "dolor",  "sit",     "amet",  "consectetur",
                                         "adipiscing", "elit", "sed",   "eiusmod", "tempor", "magna",
                                         "aliqua",  "veniam", "quis",   "nostrud", "laboris", "nisi",
                                         "aliquip", "commodo", "0123",  "4567",    "Total:", "(A4)"};
    qrText = "https://example.org/invoice/2026-0815?page=1";
    code128Text = "INV-2026-0815";
    // 6 pixels per module, 4 modules of quiet zone.
    const std::string qrBmp = folder + "/qr.bmp";
    const std::string barBmp = folder + "/c128.bmp";
    if (std::system(("zint -b 58 --quietzones --scale=3 --filetype=BMP -o " + Quote(qrBmp) + " -d " +
                     Quote(qrText) + " >/dev/null 2>&1")
                        .c_str()) != 0)
      return false;
    if (std::system(("zint -b 20 --quietzones --scale=1 --height=40 --filetype=BMP -o " + Quote(barBmp) +
                     " -d " + Quote(code128Text) + " >/dev/null 2>&1")
                        .c_str()) != 0)
      return false;
    if (!Convert(Quote(qrBmp) + " " + qrTransform, folder + "/qr.pgm", qr)) return false;
    if (!Convert(Quote(barBmp), folder + "/c128.pgm", code128)) return false;
    qrQuiet = 4 * 6;
    // 20 lines of 12-point text, 60 pixels apart, on a block 2400 pixels wide.
    uint64_t state = 11;
    std::string command =
        "-size 2400x1200 xc:white -density 300 -font /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf "
        "-pointsize 12 -fill black";
    for (int line = 0; line < 20; ++line) {
      std::string words;
      for (int w = 0; w < 12; ++w) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        words += std::string(w ? " " : "") + kWords[(state >> 33) % (sizeof kWords / sizeof kWords[0])];
      }
      command += " -annotate +0+" + std::to_string(45 + 60 * line) + " " + Quote(words);
    }
    return Convert(command, folder + "/text.pgm", text);
  }
};

// A page of about `megapixels` million pixels (A4 proportions) with the QR symbol's
// outer corner at (qrX, qrY) and the Code 128 symbol on the left.
struct Page {
  int width = 0;
  int height = 0;
  Grey grey;
  std::vector<uint8_t> dib;  // 1-bit DibSource, rows bottom-up, palette 0 black, 1 white
  int qrX = 0, qrY = 0;      // the symbol's outer corner, quiet zone excluded
  int qrSide = 0;            // the symbol's side in pixels, quiet zone excluded
};

inline void Paste(Grey& page, const Grey& picture, int left, int top) {
  for (int y = 0; y < picture.height && top + y < page.height; ++y)
    for (int x = 0; x < picture.width && left + x < page.width; ++x)
      page.pixels[static_cast<size_t>(top + y) * page.width + left + x] = picture.at(x, y);
}

// The page's DibSource: 40-byte header, two palette entries, rows bottom-up padded to 4
// bytes, bit 1 = white.
inline void MakeDib(Page& page) {
  const int w = page.width, h = page.height;
  const size_t stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  page.dib.assign(48 + stride * static_cast<size_t>(h), 0);
  auto put32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) page.dib[o + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(w));
  put32(8, static_cast<uint32_t>(h));
  page.dib[12] = 1;
  page.dib[14] = 1;
  put32(20, static_cast<uint32_t>(stride * static_cast<size_t>(h)));
  put32(32, 2);
  std::memset(page.dib.data() + 44, 0xFF, 3);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = page.dib.data() + 48 + static_cast<size_t>(h - 1 - y) * stride;
    const uint8_t* src = page.grey.pixels.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x)
      if (src[x] >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  }
}

inline bool MakePage(const Assets& assets, double megapixels, Page& page) {
  const double width = std::sqrt(megapixels * 1e6 / std::sqrt(2.0));
  page.width = static_cast<int>(width);
  page.height = static_cast<int>(width * std::sqrt(2.0));
  const int margin = page.width / 12;
  if (page.width < std::max(assets.qr.width, assets.code128.width) + 2 * margin ||
      page.height < 3 * (assets.qr.height + margin))
    return false;
  Grey& g = page.grey;
  g.width = page.width;
  g.height = page.height;
  g.pixels.assign(static_cast<size_t>(g.width) * g.height, 255);
  // Text everywhere inside the margins, the block repeated.
  const Grey& t = assets.text;
  for (int y = margin; y < g.height - margin; ++y) {
    const uint8_t* src = t.pixels.data() + static_cast<size_t>((y - margin) % t.height) * t.width;
    uint8_t* dst = g.pixels.data() + static_cast<size_t>(y) * g.width;
    for (int x = margin; x < g.width - margin; ++x) dst[x] = src[(x - margin) % t.width];
  }
  // The QR symbol at the right, two thirds down; the Code 128 symbol at the left, a third
  // down.
  const int qrLeft = g.width - margin - assets.qr.width;
  const int qrTop = g.height * 2 / 3;
  Paste(g, assets.qr, qrLeft, qrTop);
  Paste(g, assets.code128, margin, g.height / 3);
  page.qrX = qrLeft + assets.qrQuiet;
  page.qrY = qrTop + assets.qrQuiet;
  page.qrSide = assets.qr.width - 2 * assets.qrQuiet;
  MakeDib(page);
  return true;
}

}  // namespace qrpages

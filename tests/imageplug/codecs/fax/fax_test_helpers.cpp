/*
 * Makes test pages, has command-line tools encode them as fax data, and turns decoded rows into
 * text or a first difference that a test can assert on. A page travels from a generator through
 * WritePbm to a file, then through EncodeWithTiffcp, which converts it to TIFF, recompresses it
 * and has ReadTiffStrip pull out the coded bytes. Two polarities meet here: in a Page and in PBM a
 * 1 is black, while in decoded rows a 1 bit is white.
 */
#include "tests/imageplug/codecs/fax/fax_test_helpers.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "support/tn_test_support.h"

namespace faxtest {

Page BlankPage(int width, int height) {
  Page page;
  page.width = width;
  page.height = height;
  page.black.assign(static_cast<size_t>(width) * height, 0);
  return page;
}

std::string WritePbm(const Page& page, const std::string& name) {
  std::string data = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
  // PBM rows are padded to whole bytes, not to 32 bits as in RowPitch: 75 pixels take 82 / 8 = 10
  // bytes.
  const int rowBytes = (page.width + 7) / 8;
  for (int y = 0; y < page.height; ++y) {
    std::string row(rowBytes, '\0');
    for (int x = 0; x < page.width; ++x) {
      if (page.black[static_cast<size_t>(y) * page.width + x]) {
        row[x >> 3] = static_cast<char>(row[x >> 3] | (0x80 >> (x & 7)));
      }
    }
    data += row;
  }
  const std::string path = tntest::TempPath(name);
  tntest::WriteFile(path, data);
  return path;
}

bool ReadPbm(const std::string& path, Page* page) {
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(path, &pnm) || !pnm.bitmap) return false;
  *page = BlankPage(pnm.width, pnm.height);
  for (int y = 0; y < pnm.height; ++y) {
    for (int x = 0; x < pnm.width; ++x) page->at(x, y) = pnm.at(x, y) ? 1 : 0;
  }
  return true;
}

Page RandomRunsPage(int width, int height, uint64_t seed) {
  tntest::Rng rng(seed);
  Page page = BlankPage(width, height);
  for (int y = 0; y < height; ++y) {
    int x = 0;
    uint8_t colour = static_cast<uint8_t>(rng.below(2));
    while (x < width) {
      const uint32_t kind = rng.below(10);
      // Half the runs stay below 64, the rest may be longer and need make-up codes. A run of 0
      // draws nothing but still flips the colour, so the runs on either side of it join.
      uint32_t run = kind < 5 ? rng.below(64) : kind < 8 ? rng.below(300) : rng.below(width + 1);
      run = std::min<uint32_t>(run, static_cast<uint32_t>(width - x));
      for (uint32_t i = 0; i < run; ++i) page.at(x + static_cast<int>(i), y) = colour;
      x += static_cast<int>(run);
      colour ^= 1;
    }
  }
  return page;
}

Page DriftingShapesPage(int width, int height, uint64_t seed) {
  tntest::Rng rng(seed);
  Page page = BlankPage(width, height);
  // Edges that move by -4..4 pixels a row; pairs of edges bound black spans.
  std::vector<int> edges;
  for (int y = 0; y < height; ++y) {
    // Fresh edges every 16 rows; in between they persist and drift, so a row resembles the one
    // above. Moves of 4 go beyond the vertical modes' reach of 3.
    if (y % 16 == 0) {
      edges.clear();
      int x = static_cast<int>(rng.below(8));
      while (x < width) {
        edges.push_back(x);
        x += 1 + static_cast<int>(rng.below(40));
      }
    }
    for (int& e : edges) e = std::clamp(e + static_cast<int>(rng.below(9)) - 4, 0, width);
    // Drifting edges can cross, and the pairing below needs them in ascending order. An odd last
    // edge bounds nothing.
    std::sort(edges.begin(), edges.end());
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
      for (int x = edges[i]; x < edges[i + 1]; ++x) page.at(x, y) = 1;
    }
    if (rng.below(8) == 0) page.at(static_cast<int>(rng.below(width)), y) ^= 1;  // specks
  }
  return page;
}

namespace {

// Does no bounds check, so callers test the range first. Little-endian 2A 00 is read from its last
// byte back, giving 0x002A = 42.
uint32_t Get(const std::vector<uint8_t>& b, size_t at, int bytes, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint32_t byte = b[at + (big ? i : bytes - 1 - i)];
    v = (v << 8) | byte;
  }
  return v;
}

}  // namespace

bool ReadTiffStrip(const std::vector<uint8_t>& tiff, Strip* strip) {
  if (tiff.size() < 8) return false;
  const bool big = tiff[0] == 'M';
  if (Get(tiff, 2, 2, big) != 42) return false;
  const size_t ifd = Get(tiff, 4, 4, big);
  if (ifd + 2 > tiff.size()) return false;
  const uint32_t entries = Get(tiff, ifd, 2, big);
  if (ifd + 2 + entries * 12ull > tiff.size()) return false;
  uint32_t offset = 0;
  uint32_t count = 0;
  int strips = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const uint32_t tag = Get(tiff, e, 2, big);
    const uint32_t type = Get(tiff, e + 2, 2, big);
    const uint32_t n = Get(tiff, e + 4, 4, big);
    // A 16-bit value sits in the first two bytes of the 4-byte field. Read as four bytes in a
    // big-endian file, 00 96 00 00 would give 0x960000 instead of 150.
    const uint32_t value = type == 3 ? Get(tiff, e + 8, 2, big) : Get(tiff, e + 8, 4, big);
    switch (tag) {
      case 256: strip->width = static_cast<int>(value); break;
      case 257: strip->height = static_cast<int>(value); break;
      case 259: strip->compression = static_cast<int>(value); break;
      case 273: offset = value; strips = static_cast<int>(n); break;
      case 279: count = value; break;
      case 292: strip->group3Options = value; break;
      default: break;
    }
  }
  // With several strips the field holds the position of a list, not of the data, so just one strip
  // is accepted. The sum is taken in 64 bits so that it cannot wrap.
  if (strips != 1 || static_cast<uint64_t>(offset) + count > tiff.size()) return false;
  strip->data.assign(tiff.begin() + offset, tiff.begin() + offset + count);
  return true;
}

// The plain TIFF is reused whenever it exists, so pages with different pixels need different PBM
// names.
bool EncodeWithTiffcp(const std::string& pbmPath, const std::string& compression, Strip* strip) {
  std::string tag = compression;
  std::replace(tag.begin(), tag.end(), ':', '_');
  const std::string plain = pbmPath + ".tif";
  const std::string coded = pbmPath + "." + tag + ".tif";
  // The uncompressed TIFF is made once per page.
  if (!std::ifstream(plain).good() &&
      tntest::Run("pnmtotiff -miniswhite " + tntest::Quote(pbmPath) + " > " +
                  tntest::Quote(plain) + " 2>/dev/null") != 0) {
    return false;
  }
  // The huge rows-per-strip value keeps the whole page in one strip, as ReadTiffStrip requires.
  if (tntest::Run("tiffcp -c " + compression + " -r 1000000 " + tntest::Quote(plain) + " " +
                  tntest::Quote(coded)) != 0) {
    return false;
  }
  return ReadTiffStrip(tntest::ReadFile(coded), strip);
}

// Rounds up to 32 bits: 40 columns give 71 / 32 = 2 words, 8 bytes.
uint32_t RowPitch(int columns) { return static_cast<uint32_t>((columns + 31) / 32 * 4); }

std::vector<uint8_t> ExpectedRows(const Page& page, uint32_t pitch) {
  std::vector<uint8_t> rows(static_cast<size_t>(pitch) * page.height, 0xFF);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (page.black[static_cast<size_t>(y) * page.width + x]) {
        rows[static_cast<size_t>(y) * pitch + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      }
    }
  }
  return rows;
}

std::string RowsAsText(const std::vector<uint8_t>& rows, uint32_t pitch, int columns, int height) {
  std::string text;
  for (int y = 0; y < height; ++y) {
    if (y) text += '\n';
    for (int x = 0; x < columns; ++x) {
      const uint8_t byte = rows[static_cast<size_t>(y) * pitch + (x >> 3)];
      text += (byte & (0x80 >> (x & 7))) ? '.' : '#';
    }
  }
  return text;
}

// Padding is compared too, and an empty result means equal.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            uint32_t pitch, int columns, int height) {
  for (int y = 0; y < height; ++y) {
    for (uint32_t b = 0; b < pitch; ++b) {
      const size_t i = static_cast<size_t>(y) * pitch + b;
      if (got[i] != want[i]) {
        int x = static_cast<int>(b * 8);
        // Stops at the byte's last bit untested, since the bytes are known to differ: 0xC7 against
        // 0xC3 leaves 0x04, column 5 of that byte.
        while (x < static_cast<int>(b * 8 + 7) &&
               ((got[i] ^ want[i]) & (0x80 >> (x & 7))) == 0) {
          ++x;
        }
        return "row " + std::to_string(y) + ", column " + std::to_string(x) +
               (x >= columns ? " (padding)" : "");
      }
    }
  }
  return "";
}

}  // namespace faxtest

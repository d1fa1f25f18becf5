// Pages of the scan tests: the corpus script's sheets and A4 pages loaded as DibSource
// bitmaps with what the script placed on them, ScanBar through the exports, and the
// answers of the independent readers on the same pages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/1d/TnBarcode1DReader.h"
#include "barcode/dib_fixture.h"
#include "support/tn_test_support.h"

namespace scantest {

inline std::string CorpusScript() {
  return tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/barcode/1d/linear_corpus.py");
}

// One symbol the script placed: its symbology, the values it reads as, and the corners of
// its bar area (its own top-left, top-right, bottom-right, bottom-left) on the page.
struct Placed {
  std::string name;
  int32_t type = 0;
  std::vector<std::string> values;
  float corners[8] = {};
};

struct Page {
  tntest::Dib dib;
  std::string pbm;
  std::string png;
  std::vector<Placed> symbols;
};

inline std::vector<std::string> Split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A binary PBM (P4, as PIL writes it) into a DibSource at `dpi`: its packed rows (1 black)
// are the DibSource's rows inverted.
inline bool LoadPbm(const std::string& path, tntest::Dib& dib, uint32_t dpi) {
  const std::vector<uint8_t> file = tntest::ReadFile(path);
  if (file.size() < 3 || file[0] != 'P' || file[1] != '4') return false;
  size_t at = 2;
  int numbers[2] = {0, 0};
  for (int& n : numbers) {
    while (at < file.size() && (std::isspace(file[at]) || file[at] == '#')) {
      if (file[at] == '#') {
        while (at < file.size() && file[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    while (at < file.size() && std::isdigit(file[at])) n = n * 10 + (file[at++] - '0');
  }
  ++at;  // the single whitespace before the pixels
  const int width = numbers[0], height = numbers[1];
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  if (width <= 0 || height <= 0 || file.size() < at + rowBytes * height) return false;
  dib.Reset(width, height, true, dpi);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dib.Row(y);
    for (size_t b = 0; b < rowBytes; ++b) row[b] = static_cast<uint8_t>(~file[at + y * rowBytes + b]);
    if (width % 8 != 0) row[rowBytes - 1] |= static_cast<uint8_t>(0xFF >> (width % 8));
  }
  return true;
}

// Parses the script's lines (ROT NAME TYPE VALUES x1 y1 ... x4 y4) of one rotation.
inline void ParsePlaced(const std::string& out, int rotation, std::vector<Placed>& placed) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    int r = 0;
    Placed p;
    std::string values;
    in >> r >> p.name >> p.type >> values;
    for (float& c : p.corners) in >> c;
    if (!in || r != rotation) continue;
    p.values = Split(values, '|');
    placed.push_back(p);
  }
}

inline bool RunScript(const std::string& arguments, std::string& out) {
  int status = 0;
  out = tntest::RunOutput(std::string(tntest::kPython) + " " + CorpusScript() + " " +
                              arguments + " 2>&1",
                          &status);
  return status == 0;
}

// One page of the named symbols (comma-separated corpus names) at one rotation.
inline bool MakeSheet(int rotation, int module, const std::string& noise,
                      const std::string& names, const std::string& name, Page& page,
                      uint32_t dpi = 300) {
  const std::string base = tntest::TempPath(name);
  std::string out;
  if (!RunScript("sheet " + tntest::Quote(base) + " " + std::to_string(rotation) + " " +
                     std::to_string(module) + " " + noise + " " + names,
                 out)) {
    ADD_FAILURE() << out;
    return false;
  }
  page.pbm = base + "_" + std::to_string(rotation) + ".pbm";
  page.png = base + "_" + std::to_string(rotation) + ".png";
  ParsePlaced(out, rotation, page.symbols);
  return LoadPbm(page.pbm, page.dib, dpi);
}

// A 300-dpi A4 page of text holding `count` barcodes.
inline bool MakeA4(int count, const std::string& name, Page& page) {
  page.pbm = tntest::TempPath(name + ".pbm");
  page.png = tntest::TempPath(name + ".png");
  std::string out;
  if (!RunScript("a4 " + tntest::Quote(page.pbm) + " " + std::to_string(count) + " 1", out)) {
    ADD_FAILURE() << out;
    return false;
  }
  ParsePlaced(out, 0, page.symbols);
  return LoadPbm(page.pbm, page.dib, 300);
}

struct Options {
  bool noisyImage = false;
  bool retryCorrupted = false;
  int32_t maxResults = 999;
  uint8_t performance = 1;
  int32_t typeMask = 0;  // 0: the scanner's default
};

struct Scan {
  int32_t status = -1;
  std::vector<BARCODE> valid;
  std::vector<BARCODE> corrupted;
};

// New scanner, SetDibSource, ScanBar, the records copied out, FreeBarScanner.
inline Scan RunScan(tntest::Dib& dib, const Options& o = Options()) {
  Scan s;
  void* h = TNBARCODE1DREADER_NewBarScanner();
  TNBARCODE1DREADER_SetDibSource(h, static_cast<DibSource*>(dib.data()));
  TNBARCODE1DREADER_SetPerformance(h, o.performance);
  if (o.typeMask != 0) TNBARCODE1DREADER_SetBarcodeTypes(h, o.typeMask);
  s.status = TNBARCODE1DREADER_ScanBar(h, o.noisyImage, o.retryCorrupted, o.maxResults, 0, 0,
                                       1.0f, 1.0f, 0.0);
  for (int i = 0; i < TNBARCODE1DREADER_GetBarcodeCount(h); ++i) {
    s.valid.push_back(*TNBARCODE1DREADER_GetBarcode(h, i));
  }
  for (int i = 0; i < TNBARCODE1DREADER_GetCorruptedBarcodeCount(h); ++i) {
    s.corrupted.push_back(*TNBARCODE1DREADER_GetCorruptedBarcode(h, i));
  }
  TNBARCODE1DREADER_FreeBarScanner(h);
  return s;
}

inline std::vector<std::string> Values(const std::vector<BARCODE>& records) {
  std::vector<std::string> v;
  for (const BARCODE& b : records) v.push_back(b.value);
  std::sort(v.begin(), v.end());
  return v;
}

// The record whose value is `value` and whose type is `type`, nearest to the centre of
// `near` (four corners) when given (null when none).
inline const BARCODE* Find(const std::vector<BARCODE>& records, const std::string& value,
                           int32_t type, const float* near = nullptr) {
  const BARCODE* best = nullptr;
  double bestDistance = 0.0;
  for (const BARCODE& b : records) {
    if (value != b.value || b.type != type) continue;
    double d = 0.0;
    if (near != nullptr) {
      const double dx = (b.x1 + b.x3) / 2.0 - (near[0] + near[4]) / 2.0;
      const double dy = (b.y1 + b.y3) / 2.0 - (near[1] + near[5]) / 2.0;
      d = dx * dx + dy * dy;
    }
    if (best == nullptr || d < bestDistance) {
      best = &b;
      bestDistance = d;
    }
  }
  return best;
}

// What an independent reader found in one image file: symbology name and text.
struct PeerRead {
  std::string file;
  std::string symbology;
  std::string value;
};

// zbarimg (UPC and the add-ons enabled) over image files. Interleaved 2 of 5 is read at the
// corpus symbols' length of 10 digits, as ITF users configure it (zbar otherwise reports
// partial reads of slanted ITF symbols).
inline std::vector<PeerRead> ZbarReads(const std::vector<std::string>& files) {
  std::string command =
      "zbarimg --xml -q -Supca.enable -Supce.enable -Sean2.enable -Sean5.enable "
      "-Si25.min-length=10";
  for (const std::string& f : files) command += " " + tntest::Quote(f);
  std::istringstream in(tntest::RunOutput(command + " 2>/dev/null"));
  std::vector<PeerRead> reads;
  std::string line, file;
  while (std::getline(in, line)) {
    const size_t href = line.find("<source href='");
    if (href != std::string::npos) {
      const size_t a = href + 14;
      file = line.substr(a, line.find('\'', a) - a);
      continue;
    }
    const size_t type = line.find("<symbol type='");
    const size_t data = line.find("<![CDATA[");
    if (type == std::string::npos || data == std::string::npos) continue;
    const size_t a = type + 14;
    const size_t end = line.find("]]>", data);
    reads.push_back({file, line.substr(a, line.find('\'', a) - a),
                     line.substr(data + 9, end - data - 9)});
  }
  return reads;
}

// ZXingReader over image files (one result line per barcode: file, format, "text").
inline std::vector<PeerRead> ZxingReads(const std::vector<std::string>& files) {
  std::string command = "ZXingReader -1";
  for (const std::string& f : files) command += " " + tntest::Quote(f);
  std::istringstream in(tntest::RunOutput(command + " 2>/dev/null"));
  std::vector<PeerRead> reads;
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('"'), b = line.rfind('"');
    if (a == std::string::npos || b <= a) continue;
    std::istringstream head(line.substr(0, a));
    PeerRead r;
    head >> r.file >> r.symbology;
    r.value = line.substr(a + 1, b - a - 1);
    reads.push_back(r);
  }
  return reads;
}

// Copies `symbol` into `page` with its top-left corner at (x, y), turned anticlockwise by
// `quarterTurns` x 90 degrees; white symbol pixels are copied too.
inline void Paste(tntest::Dib& page, const tntest::Dib& symbol, int x, int y,
                  int quarterTurns = 0) {
  const int w = symbol.width(), h = symbol.height();
  for (int sy = 0; sy < h; ++sy) {
    for (int sx = 0; sx < w; ++sx) {
      int px = sx, py = sy, pw = w, ph = h;
      for (int t = 0; t < (quarterTurns & 3); ++t) {  // anticlockwise: (x, y) -> (y, w - 1 - x)
        const int nx = py, ny = pw - 1 - px;
        px = nx;
        py = ny;
        std::swap(pw, ph);
      }
      page.Set(x + px, y + py, symbol.IsBlack(sx, sy));
    }
  }
}

// Black pixels of the page inside [x, x + w) x [y, y + h).
inline int CountBlack(const tntest::Dib& page, int x, int y, int w, int h) {
  int n = 0;
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) n += page.IsBlack(i, j) ? 1 : 0;
  }
  return n;
}

}  // namespace scantest

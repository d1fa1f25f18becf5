/*
 * Shell commands and plain arithmetic supply the test data here: zint's printed output becomes run
 * widths, which the converters turn into width digits, jittered pixel runs or image rows.
 * Independent readers decode the same zint arguments, so their texts can be held against a
 * decoder's. A failed command is reported through the ok or ran flag of the returned struct, which
 * callers need to look at before using the rest. The Code 128 helpers build and take apart symbols
 * with the decoder's own pattern table.
 */
#include "decoder_test_support.h"

#include <cctype>
#include <algorithm>
#include <sstream>

#include "barcode/1d/decoders/CCode128Decoder.h"

#include "support/tn_test_support.h"

namespace lineartest {

// ok turns true at the very end, so each early return leaves it false. When the SVG step fails,
// modules is already filled while text is still empty.
ZintSymbol MakeZintSymbol(const std::string& args) {
  ZintSymbol symbol;
  int status = 0;
  const std::string dump = tntest::RunOutput("zint " + args + " --dump 2>/dev/null", &status);
  if (status != 0) return symbol;
  std::vector<int> bits;
  std::istringstream tokens(dump);
  std::string token;
  // Each hex digit gives four modules, highest bit first, and white space between digits is
  // skipped. "D31" becomes 110100110001 and then the widths 2,1,1,2,2,3,1.
  while (tokens >> token) {
    for (char c : token) {
      const int value =
          std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
      for (int b = 3; b >= 0; --b) bits.push_back((value >> b) & 1);
    }
  }
  while (!bits.empty() && bits.back() == 0) bits.pop_back();
  // Trailing zeros are gone by now, so the last run is a bar; a leading 0 would make the first run
  // a space and shift every bar and space role.
  if (bits.empty() || bits.front() != 1) return symbol;
  unsigned run = 1;
  // The index goes one past the last bit so that the final run is stored as well.
  for (size_t i = 1; i <= bits.size(); ++i) {
    if (i < bits.size() && bits[i] == bits[i - 1]) {
      ++run;
    } else {
      symbol.modules.push_back(run);
      run = 1;
    }
  }
  // The human-readable text is the third line of the SVG <text> element.
  const std::string svg =
      tntest::RunOutput("zint " + args + " --direct --filetype=svg 2>/dev/null", &status);
  if (status != 0) return symbol;
  const size_t at = svg.find("<text");
  if (at == std::string::npos) return symbol;
  const size_t open = svg.find('>', at);
  const size_t close = svg.find("</text>", open);
  std::string text = svg.substr(open + 1, close - open - 1);
  const size_t first = text.find_first_not_of(" \n\t");
  const size_t last = text.find_last_not_of(" \n\t");
  // Text made of white space alone becomes an empty string, and the symbol still counts as ok.
  symbol.text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  symbol.ok = true;
  return symbol;
}

std::vector<unsigned> NarrowWide(const std::vector<unsigned>& modules) {
  std::vector<unsigned> widths;
  for (unsigned m : modules) widths.push_back(m == 1 ? 1 : 2);
  return widths;
}

// Width 1 gives '0' and width 4 gives '3'. The buffer has to be resized before digits are written
// into it.
void ToNormalizedRuns(const std::vector<unsigned>& widths, tnbc::CNormalizedRuns& runs) {
  runs.Resize(static_cast<uint32_t>(widths.size()));
  for (size_t i = 0; i < widths.size(); ++i)
    runs.digits[i] = static_cast<char>('0' + widths[i] - 1);
}

std::vector<unsigned short> ToPixelRuns(const std::vector<unsigned>& widths, unsigned module,
                                        unsigned jitter, unsigned seed) {
  tntest::Rng rng(seed);
  std::vector<unsigned short> runs;
  for (unsigned w : widths) {
    // Width 2 with module 6 and jitter 1 gives 11 to 13 pixels. The lower limit of 1 keeps a run
    // from vanishing or wrapping round as an unsigned value.
    int pixels = static_cast<int>(w * module);
    if (jitter != 0)
      pixels += static_cast<int>(rng.below(2 * jitter + 1)) - static_cast<int>(jitter);
    runs.push_back(static_cast<unsigned short>(pixels < 1 ? 1 : pixels));
  }
  return runs;
}

// start must be 103 to 105, as it picks a row of kStarts unchecked. The values index the pattern
// table directly. n values give 6 + 6n + 7 widths.
std::vector<unsigned> Code128Widths(unsigned start, const std::vector<unsigned>& values) {
  static const unsigned kStarts[3][6] = {{2, 1, 1, 4, 1, 2}, {2, 1, 1, 2, 1, 4}, {2, 1, 1, 2, 3, 2}};
  std::vector<unsigned> w(kStarts[start - 103], kStarts[start - 103] + 6);
  for (unsigned v : values) {
    const unsigned* p = tnbc::CCode128Decoder::c_xxuiPatterns[v];
    w.insert(w.end(), p, p + 6);
  }
  const unsigned stop[7] = {2, 3, 3, 1, 1, 1, 2};
  w.insert(w.end(), stop, stop + 7);
  return w;
}

std::vector<unsigned> Code128Values(const std::vector<unsigned>& modules) {
  static const unsigned kStarts[3][6] = {{2, 1, 1, 4, 1, 2}, {2, 1, 1, 2, 1, 4}, {2, 1, 1, 2, 3, 2}};
  std::vector<unsigned> values;
  // The stop has seven widths, so the loop ends where seven are left: with 25 widths it reads
  // groups at 0, 6 and 12, and 18 + 7 is no longer below 25.
  for (size_t at = 0; at + 7 < modules.size(); at += 6) {
    unsigned value = 999;
    for (unsigned v = 0; v < 106 && value == 999; ++v) {
      const unsigned* p = v < 103 ? tnbc::CCode128Decoder::c_xxuiPatterns[v] : kStarts[v - 103];
      if (std::equal(p, p + 6, modules.begin() + static_cast<long>(at))) value = v;
    }
    values.push_back(value);
  }
  return values;
}

// The start counts once and each data value by its position from 1. Start 104 with data 33, 34
// gives 104 + 33 + 68 = 205, and 205 mod 103 is 102.
unsigned Code128Check(unsigned start, const std::vector<unsigned>& data) {
  unsigned sum = start;
  for (size_t i = 0; i < data.size(); ++i) sum += data[i] * static_cast<unsigned>(i + 1);
  return sum % 103;
}

namespace {

// The whole text stays in the list beside its words. A text without spaces appears twice, which
// makes no difference to a search.
std::vector<std::string> WithSpaceSplits(const std::vector<std::string>& texts) {
  std::vector<std::string> out = texts;
  for (const std::string& t : texts) {
    std::istringstream words(t);
    std::string w;
    while (words >> w) out.push_back(w);
  }
  return out;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

bool OracleTexts::ZxingRead(const std::string& text) const { return Contains(zxing, text); }
bool OracleTexts::ZbarRead(const std::string& text) const { return Contains(zbar, text); }

// ran tells whether zint wrote the picture; a reader that fails or finds nothing leaves its list
// empty.
OracleTexts ReadZintWithOracles(const std::string& args) {
  OracleTexts texts;
  // The counter gives each call in this process its own file name.
  static int serial = 0;
  const std::string png = tntest::TempPath("oracle" + std::to_string(++serial) + ".png");
  if (tntest::Run("zint " + args + " -o " + tntest::Quote(png) + " >/dev/null 2>&1") != 0) {
    return texts;
  }
  int status = 0;
  const std::string zx =
      tntest::RunOutput("ZXingReader " + tntest::Quote(png) + " 2>/dev/null", &status);
  std::istringstream lines(zx);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Bytes:", 0) != 0) continue;
    std::istringstream hex(line.substr(6));
    std::string byte;
    // The bytes are rebuilt from hex, so "31 32" becomes "12" and control characters survive.
    std::string text;
    while (hex >> byte) text += static_cast<char>(std::stoi(byte, nullptr, 16));
    texts.zxing.push_back(text);
  }
  const std::string zb = tntest::RunOutput(
      "zbarimg -q -Supca.enable -Supce.enable -Sean2.enable -Sean5.enable " +
          tntest::Quote(png) + " 2>/dev/null",
      &status);
  std::istringstream zlines(zb);
  while (std::getline(zlines, line)) {
    // The symbology name stands before the first colon; later colons belong to the text.
    const size_t colon = line.find(':');
    if (colon != std::string::npos) texts.zbar.push_back(line.substr(colon + 1));
  }
  texts.zxing = WithSpaceSplits(texts.zxing);
  texts.zbar = WithSpaceSplits(texts.zbar);
  texts.ran = true;
  return texts;
}

std::unique_ptr<tnbc::CImage> DrawRunRows(int width, int height, int x0, int y0, int y1,
                                          const std::vector<unsigned short>& runs) {
  auto image = std::make_unique<tnbc::CImage>(width, height, false);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image->SetPixel(x, y, false);
  }
  for (int y = y0; y < y1; ++y) {
    int x = x0;
    bool black = true;
    for (unsigned short r : runs) {
      // Runs are cut off at the right edge, whereas x0, y0 and y1 are used as given and must lie
      // inside the image.
      for (int k = 0; k < r && x < width; ++k, ++x) image->SetPixel(x, y, black);
      black = !black;
    }
  }
  return image;
}

}  // namespace lineartest

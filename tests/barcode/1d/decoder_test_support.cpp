#include "decoder_test_support.h"

#include <cctype>
#include <sstream>

#include "support/tn_test_support.h"

namespace lineartest {

ZintSymbol MakeZintSymbol(const std::string& args) {
  ZintSymbol symbol;
  int status = 0;
  const std::string dump = tntest::RunOutput("zint " + args + " --dump 2>/dev/null", &status);
  if (status != 0) return symbol;
  std::vector<int> bits;
  std::istringstream tokens(dump);
  std::string token;
  while (tokens >> token) {
    for (char c : token) {
      const int value =
          std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
      for (int b = 3; b >= 0; --b) bits.push_back((value >> b) & 1);
    }
  }
  while (!bits.empty() && bits.back() == 0) bits.pop_back();
  if (bits.empty() || bits.front() != 1) return symbol;
  unsigned run = 1;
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
  symbol.text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  symbol.ok = true;
  return symbol;
}

std::vector<unsigned> NarrowWide(const std::vector<unsigned>& modules) {
  std::vector<unsigned> widths;
  for (unsigned m : modules) widths.push_back(m == 1 ? 1 : 2);
  return widths;
}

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
    int pixels = static_cast<int>(w * module);
    if (jitter != 0)
      pixels += static_cast<int>(rng.below(2 * jitter + 1)) - static_cast<int>(jitter);
    runs.push_back(static_cast<unsigned short>(pixels < 1 ? 1 : pixels));
  }
  return runs;
}

}  // namespace lineartest

// PNG test kit: the fixtures of png_fixtures.py made once per test program, pngtopam as the
// pixel oracle, and png_probe.py's listing of a file's chunks. The MNG and JNG tests, which
// carry PNG streams, include it too.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/Plugin.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

namespace pngtest {

inline std::string KitPath(const std::string& script) {
  return std::string(TN_SOURCE_DIR) + "/tests/imageplug/codecs/png/" + script;
}

// The folder holding every fixture of png_fixtures.py (made on first use).
inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("png_fixtures");
    const int rc = tntest::Run(std::string(tntest::kPython) + " " +
                               tntest::Quote(KitPath("png_fixtures.py")) + " " +
                               tntest::Quote(d));
    EXPECT_EQ(rc, 0) << "png_fixtures.py failed";
    return d;
  }();
  return dir;
}

inline std::string FixturePath(const std::string& name) { return FixtureDir() + "/" + name + ".png"; }
inline std::vector<uint8_t> Fixture(const std::string& name) {
  return tntest::ReadFile(FixturePath(name));
}

// pngtopam's colour (or, with alpha, its alpha channel) of a file; false when it failed.
inline bool Pngtopam(const std::string& path, bool alpha, tntest::Pnm* out) {
  static int counter = 0;
  const std::string pnm = tntest::TempPath("pngtopam_" + std::to_string(++counter) + ".pnm");
  const std::string cmd = std::string("pngtopam ") + (alpha ? "-alpha " : "") +
                          tntest::Quote(path) + " > " + tntest::Quote(pnm) + " 2>/dev/null";
  if (tntest::Run(cmd) != 0) return false;
  const bool ok = tntest::ReadPnm(pnm, out);
  std::remove(pnm.c_str());
  return ok;
}

inline bool PngtopamBytes(const std::vector<uint8_t>& png, bool alpha, tntest::Pnm* out) {
  static int counter = 0;
  const std::string path = tntest::TempPath("pngtopam_in_" + std::to_string(++counter) + ".png");
  tntest::WriteFile(path, png);
  const bool ok = Pngtopam(path, alpha, out);
  std::remove(path.c_str());
  return ok;
}

// png_probe.py's listing: the lines of each fact, in file order ("chunk" -> "IHDR 13", ...).
struct Probe {
  std::multimap<std::string, std::string> facts;
  std::vector<std::string> chunkTypes;

  std::string First(const std::string& fact) const {
    auto it = facts.find(fact);
    return it == facts.end() ? "<absent>" : it->second;
  }
  std::vector<std::string> All(const std::string& fact) const {
    std::vector<std::string> out;
    auto range = facts.equal_range(fact);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
  }
  bool Has(const std::string& chunkType) const {
    for (const auto& c : chunkTypes)
      if (c == chunkType) return true;
    return false;
  }
  // The value of text chunk kind/keyword ("<absent>" when none), the text read from hex.
  std::string Text(const std::string& kind, const std::string& key) const {
    for (const std::string& line : All("text")) {
      std::istringstream in(line);
      std::string k, word, hex;
      in >> k >> word >> hex;
      if (k != kind || word != key) continue;
      std::string text;
      if (hex == "-") return text;
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      return text;
    }
    return "<absent>";
  }
};

inline Probe ProbeBytes(const std::vector<uint8_t>& png) {
  static int counter = 0;
  const std::string path = tntest::TempPath("probe_" + std::to_string(++counter) + ".png");
  tntest::WriteFile(path, png);
  int status = 0;
  const std::string text = tntest::RunOutput(std::string(tntest::kPython) + " " +
                                                 tntest::Quote(KitPath("png_probe.py")) + " " +
                                                 tntest::Quote(path) + " 2>/dev/null",
                                             &status);
  EXPECT_EQ(status, 0) << "png_probe.py failed";
  std::remove(path.c_str());
  Probe probe;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string fact = line.substr(0, space), rest = line.substr(space + 1);
    probe.facts.emplace(fact, rest);
    if (fact == "chunk") probe.chunkTypes.push_back(rest.substr(0, rest.find(' ')));
  }
  return probe;
}

}  // namespace pngtest

// X11 colour names: every table row against the system's colour database, name
// normalisation, computed numbered greys and unknown names.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "imageplug/codecs/builtin/xpm/X11Colors.h"

namespace {

// Checks the X11 colour table and its lookup function against the rgb.txt installed on the
// machine, so the first test needs that file. ReadDatabase parses it, and Normalised reduces its
// spellings to the form used by the table's row names. The first test walks the table and then
// sends the database spellings back through Lookup; the second uses fixed names with expected
// colours.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// /etc/X11/rgb.txt: name (as written) -> colour.
std::map<std::string, Rgb> ReadDatabase() {
  // A file that cannot be opened leaves the map empty; the size check in the test reports that.
  std::map<std::string, Rgb> rows;
  std::ifstream in("/etc/X11/rgb.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '!') continue;
    std::istringstream fields(line);
    Rgb c{};
    if (!(fields >> c.r >> c.g >> c.b)) continue;
    // The words are joined with single blanks, so tabs and runs of blanks between them do not
    // matter.
    std::string name, word;
    while (fields >> word) name += (name.empty() ? "" : " ") + word;
    rows.emplace(name, c);
  }
  return rows;
}

// Drops white space and lowers the case, so "Alice Blue" becomes "aliceblue". The casts matter
// because isspace and tolower are undefined for negative char values.
std::string Normalised(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  return out;
}

Rgb Lookup(const char* name, bool* found) {
  // Starts at 1, not 0, so that black for an unknown name proves that the call wrote the zeros
  // itself.
  uint8_t r = 1, g = 1, b = 1;
  *found = TOVANIC_LookupX11Color(name, &r, &g, &b);
  return Rgb{r, g, b};
}

TEST(X11Colors, EveryRowEqualsTheColourDatabase) {
  const std::map<std::string, Rgb> database = ReadDatabase();
  ASSERT_GT(database.size(), 700u) << "x11-common's rgb.txt";
  std::map<std::string, Rgb> byNormalName;
  // Several spellings can share one normal name; emplace keeps the first in map order.
  for (const auto& [name, colour] : database) byNormalName.emplace(Normalised(name), colour);

  const tovanic::X11Color* table = tovanic::X11ColorTable();
  ASSERT_EQ(tovanic::X11ColorCount(), 453u);
  for (size_t i = 0; i < tovanic::X11ColorCount(); ++i) {
    const tovanic::X11Color& row = table[i];
    if (i > 0) {
      // Strictly ascending, which also rules out duplicate names.
      EXPECT_LT(std::strcmp(table[i - 1].name, row.name), 0) << row.name;
    }
    EXPECT_EQ(Normalised(row.name), row.name);
    auto it = byNormalName.find(row.name);
    ASSERT_NE(it, byNormalName.end()) << row.name;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Rgb{row.red, row.green, row.blue}), it->second) << row.name;
  }
  // Every database spelling of a row name finds the row.
  size_t spellings = 0;
  for (const auto& [name, colour] : database) {
    bool rowName = false;
    // A plain scan decides whether the name has a row, so the expectation does not depend on the
    // lookup under test.
    for (size_t i = 0; i < tovanic::X11ColorCount() && !rowName; ++i) {
      rowName = Normalised(name) == table[i].name;
    }
    if (!rowName) continue;
    bool found = false;
    EXPECT_EQ(Lookup(name.c_str(), &found), colour) << name;
    EXPECT_TRUE(found);
    ++spellings;
  }
  // Each of the 453 rows was found in the database above, so each contributes at least one
  // spelling.
  EXPECT_GE(spellings, 453u);
}

TEST(X11Colors, NormalisationGreysAndUnknownNames) {
  // The numbered greys below fit n * 2.55 cut to an integer, of which the low eight bits are kept:
  // 50 gives 127, 101 gives 257 and so 1, -10 gives -25 and so 231. For 100 the double product
  // falls just short of 255, hence 254. With no digits, as in "greyish", the number is 0 and the
  // name still counts as found.
  struct Case {
    std::string name;
    bool found;
    Rgb colour;
  } cases[] = {
      {"Alice Blue", true, {240, 248, 255}},
      {"ALICEBLUE", true, {240, 248, 255}},
      {" alice\tblue ", true, {240, 248, 255}},
      {"gray", true, {190, 190, 190}},
      {"grey", true, {190, 190, 190}},
      {"green", true, {0, 255, 0}},
      {"purple", true, {160, 32, 240}},
      {"Navy Blue", true, {0, 0, 128}},
      {"grey50", true, {127, 127, 127}},
      {"gray100", true, {254, 254, 254}},
      {"grey1", true, {2, 2, 2}},
      {"GREY101", true, {1, 1, 1}},
      {"Gray-10", true, {231, 231, 231}},
      {"grey0", true, {0, 0, 0}},
      {"greyish", true, {0, 0, 0}},
      {"grey 50", true, {127, 127, 127}},  // the number is read with strtol, blanks first
      {"gray99999999999999999999", true, {0, 0, 0}},
      {"xyz", false, {0, 0, 0}},
      {"", false, {0, 0, 0}},
      // 63 characters are compared: the name is cut there.
      {"aliceblue" + std::string(61, 'q'), false, {0, 0, 0}},
      {std::string(54, ' ') + "aliceblue" + "zzzzzzz", true, {240, 248, 255}},
  };
  // In the last row, 54 blanks and the 9 letters of "aliceblue" fill the 63 characters exactly, so
  // the z's are cut off; blanks count towards the limit. In the row before it, 54 q's survive the
  // cut and the name stays unknown.
  for (const Case& c : cases) {
    bool found = false;
    EXPECT_EQ(Lookup(c.name.c_str(), &found), c.colour) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
  // Starts as true so that the false checked below must come from the call.
  bool found = true;
  EXPECT_EQ(Lookup(nullptr, &found), (Rgb{0, 0, 0}));
  EXPECT_FALSE(found);
}

}  // namespace

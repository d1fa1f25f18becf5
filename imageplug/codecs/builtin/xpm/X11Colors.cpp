#include "imageplug/codecs/builtin/xpm/X11Colors.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tovanic {

namespace {

const X11Color kX11Colors[] = {
#include "imageplug/codecs/builtin/xpm/X11ColorTable.inc"
};

constexpr size_t kX11ColorCount = sizeof(kX11Colors) / sizeof(kX11Colors[0]);
static_assert(kX11ColorCount == 453, "the X11 colour table holds 453 rows");

// Longest normalised name compared.
constexpr size_t kMaxNameLength = 63;

}  // namespace

const X11Color* X11ColorTable() { return kX11Colors; }
size_t X11ColorCount() { return kX11ColorCount; }

}  // namespace tovanic

bool TOVANIC_LookupX11Color(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue) {
  uint8_t r = 0, g = 0, b = 0;
  bool found = false;
  if (name != nullptr) {
    // Drop blanks and lower the case, reading at most 63 characters of the name.
    char copy[tovanic::kMaxNameLength + 1];
    size_t length = 0;
    for (size_t i = 0; i < tovanic::kMaxNameLength && name[i] != '\0'; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (std::isspace(c)) continue;
      copy[length++] = static_cast<char>(std::tolower(c));
    }
    copy[length] = '\0';

    int low = 0;
    int high = static_cast<int>(tovanic::kX11ColorCount) - 1;
    while (low <= high) {
      const int middle = (low + high) / 2;
      const tovanic::X11Color& row = tovanic::kX11Colors[middle];
      const int order = std::strcmp(copy, row.name);
      if (order < 0) {
        high = middle - 1;
      } else if (order > 0) {
        low = middle + 1;
      } else {
        r = row.red;
        g = row.green;
        b = row.blue;
        found = true;
        break;
      }
    }

    // Numbered greys: grey0 .. grey100 in any case, n x 2.55 truncated, low 8 bits kept.
    if (!found && (name[0] == 'g' || name[0] == 'G') && (name[1] == 'r' || name[1] == 'R') &&
        (name[2] == 'e' || name[2] == 'E' || name[2] == 'a' || name[2] == 'A') &&
        (name[3] == 'y' || name[3] == 'Y')) {
      const long n = std::strtol(name + 4, nullptr, 10);
      const double v = std::trunc(static_cast<double>(n) * 2.55);
      // The low 8 bits of the truncated value (exact for any size; two's complement below 0).
      const int low8 = static_cast<int>(std::fmod(v, 256.0));
      const uint8_t level = static_cast<uint8_t>(static_cast<unsigned>(low8) & 0xFFu);
      r = g = b = level;
      found = true;
    }
  }
  if (red != nullptr) *red = r;
  if (green != nullptr) *green = g;
  if (blue != nullptr) *blue = b;
  return found;
}

// X11 colour names: the constant name table and the exported lookup.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/tn_export.h"

namespace tovanic {

struct X11Color {
  const char* name;  // lower case, no blanks
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// The rows, sorted in byte order (strcmp), without duplicates.
const X11Color* X11ColorTable();
size_t X11ColorCount();

}  // namespace tovanic

// Turns an X11 colour name into red, green and blue; the outputs are always written.
// Blanks and case are ignored; grey0..grey100 / gray0..gray100 are computed.
TN_EXTERN_C TN_EXPORT bool TOVANIC_LookupX11Color(const char* name, uint8_t* red, uint8_t* green,
                                                  uint8_t* blue);

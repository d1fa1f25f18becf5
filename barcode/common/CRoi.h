// Region of interest of a barcode image: inclusive pixel bounds.
#pragma once

#include <cstdint>

namespace tnbc {

struct CRoi {
  int32_t left = 0;
  int32_t right = -1;
  int32_t top = 0;
  int32_t bottom = -1;
};

}  // namespace tnbc

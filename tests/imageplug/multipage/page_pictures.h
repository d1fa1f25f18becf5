// Pages as our loader reads them, for the tests of files written page by page: each page's
// pixels as 32-bit blue, green, red, alpha; and the command that has Pillow read them.
// Header-only, for gtest programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/routing/save_fixtures.h"
#include "support/tn_test_support.h"

namespace pagetest {

using savefix::Ptr;

// A page as our loader gives it, as 32-bit blue, green, red, alpha.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  bool operator==(const Picture& o) const {
    return width == o.width && height == o.height && bgra == o.bgra;
  }
};

inline Picture AsPicture(TovanicBitmap* page) {
  Picture p;
  if (page == nullptr) return p;
  Ptr wide(TOVANIC_ConvertTo32Bits(page, TOVANIC_ALPHA_STRAIGHT));
  if (!wide) return p;
  p.width = TOVANIC_GetWidth(wide.get());
  p.height = TOVANIC_GetHeight(wide.get());
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineDownTop(wide.get(), y);
    p.bgra.insert(p.bgra.end(), row, row + 4 * p.width);
  }
  return p;
}

// The pages with their pixels (a record opened for appending gives their headers only): a file
// of several pages is read page by page, a file of one page gives the page itself.
inline std::vector<Picture> OurPages(const std::string& path) {
  std::vector<Picture> pages;
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  Ptr loaded(
      TOVANIC_LoadU(&format, path.c_str(), false, false, false, false, false, nullptr, 1.0f));
  if (!loaded) return pages;
  if (!tovanic::IsPageRecord(loaded.get())) {
    pages.push_back(AsPicture(loaded.get()));
    return pages;
  }
  for (int i = 0; i < TOVANIC_GetPageCount(loaded.get()); ++i) {
    Ptr page(TOVANIC_SelectPage(loaded.get(), i, false));
    pages.push_back(AsPicture(page.get()));
  }
  return pages;
}

// The command that runs pillow_pages.py, the pages as Pillow reads them (its mode and files
// follow).
inline std::string PillowPages() {
  return std::string(tntest::kPython) + " " +
         tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/imageplug/multipage/pillow_pages.py");
}

}  // namespace pagetest

// Every prefix and random byte flips of striped, tiled, BigTIFF and multi-page files and of
// files with metadata and thumbnails go
// through Open, PageCount and every page's Load (full and header-only): null or a bitmap,
// never a crash, hang or out-of-bounds access (the sanitizers watch).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tiff_test_support.h"

using codectest::BitmapPtr;
using tifftest::Tiff;

namespace {

void Exercise(const std::vector<uint8_t>& bytes) {
  {
    codectest::Stream s;
    s.data = bytes;
    Tiff().validate_proc(codectest::Io(), &s);
  }
  tifftest::OpenTiff t(bytes);
  if (t.data == nullptr) return;
  const int pages = t.Pages();
  BitmapPtr first(t.Load(-1));
  for (int page = 0; page < pages && page < 4; ++page) {
    BitmapPtr full(t.Load(page));
    BitmapPtr head(t.Load(page, TOVANIC_LOAD_HEADER_ONLY));
  }
}

TEST(TiffRobustness, PrefixesAndByteFlips) {
  codectest::StartCapture();
  for (const char* name :
       {"sweep_strips", "sweep_tiles", "sweep_bigtiff", "sweep_pages", "sweep_ifd_first",
        "sweep_wide"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = tifftest::Fixture(std::string(name) + ".tif");
    ASSERT_GT(bytes.size(), 100u);
    for (size_t n = 0; n < bytes.size(); ++n)
      Exercise(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    tntest::Rng rng(bytes.size());
    for (int k = 0; k < 200; ++k) {
      std::vector<uint8_t> copy = bytes;
      const int flips = 1 + static_cast<int>(rng.below(4));
      for (int i = 0; i < flips; ++i)
        copy[rng.below(static_cast<uint32_t>(copy.size()))] = static_cast<uint8_t>(rng.below(256));
      Exercise(copy);
    }
  }
  TOVANIC_SetOutputMessage(nullptr);
}

// Single pages: a full and a header-only load (each with its metadata and thumbnail).
void ExerciseSingle(const std::vector<uint8_t>& bytes) {
  tifftest::OpenTiff t(bytes);
  if (t.data == nullptr) return;
  t.Pages();
  BitmapPtr full(t.Load(-1));
  BitmapPtr head(t.Load(0, TOVANIC_LOAD_HEADER_ONLY));
}

// A small page with EXIF, GPS, IPTC, XMP, a SubIFD thumbnail and Photoshop image resources
// (with a JPEG thumbnail), and a big-endian file with metadata.
TEST(TiffRobustness, MetadataAndThumbnailsPrefixesAndByteFlips) {
  codectest::StartCapture();
  for (const char* name : {"sweep_meta.tif", "iptc12_be.tif"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = tifftest::MetaFixture(name);
    ASSERT_GT(bytes.size(), 100u);
    for (size_t n = 0; n < bytes.size(); ++n)
      ExerciseSingle(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    tntest::Rng rng(bytes.size());
    for (int k = 0; k < 300; ++k) {
      std::vector<uint8_t> copy = bytes;
      const int flips = 1 + static_cast<int>(rng.below(4));
      for (int i = 0; i < flips; ++i)
        copy[rng.below(static_cast<uint32_t>(copy.size()))] = static_cast<uint8_t>(rng.below(256));
      ExerciseSingle(copy);
    }
  }
  TOVANIC_SetOutputMessage(nullptr);
}

}  // namespace

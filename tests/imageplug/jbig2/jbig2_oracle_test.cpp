// Whole streams against the jbig2dec tool: every page fixture, as an embedded stream and
// as stand-alone files of several pages in both organisations, is first decoded by
// jbig2dec to the intended page, then by our decoder to the same pixels.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/imageplug/jbig2/jbig2_fixtures.h"

using namespace jbig2test;

namespace {

// The segments of several fixture pages in one file: page k holds fixture k, segment
// numbers run on from `first`; an end-of-page segment closes each page.
struct MultiPage {
  std::vector<Segment> segments;
  std::vector<Image> pages;
};

MultiPage Pages(const std::vector<size_t>& which, uint32_t first, bool wide = false, bool endOfFile = true) {
  MultiPage m;
  uint32_t number = first;
  for (size_t k = 0; k < which.size(); ++k) {
    const uint32_t page = static_cast<uint32_t>(k + 1);
    std::vector<PageFixture> fixtures = PageFixtures(number, page);
    const PageFixture& f = fixtures[which[k] % fixtures.size()];
    for (Segment s : f.segments) {
      s.wideAssociation = wide;
      m.segments.push_back(s);
    }
    number = m.segments.back().number + 1;
    Segment end = Seg(number++, 49, page);
    end.wideAssociation = wide;
    m.segments.push_back(end);
    m.pages.push_back(f.page);
  }
  if (endOfFile) m.segments.push_back(Seg(number, 51, 0));
  return m;
}

}  // namespace

TEST(JBIG2Oracle, EmbeddedPagesMatchJbig2dec) {
  const std::vector<PageFixture> fixtures = PageFixtures();
  ASSERT_GE(fixtures.size(), 8u);
  int n = 0;
  for (const PageFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    std::vector<Segment> segments = f.segments;
    segments.push_back(Seg(segments.back().number + 1, 49, 1));
    const std::vector<uint8_t> stream = WriteEmbedded(segments);
    std::vector<Image> reference;
    ASSERT_TRUE(Jbig2decPages(stream, "embedded" + std::to_string(n++), &reference, true));
    ASSERT_EQ(reference.size(), 1u);
    ASSERT_EQ(reference[0], f.page) << "fixture: " << Describe(reference[0], f.page);
    const Embedded ours = DecodeEmbedded(stream);
    EXPECT_EQ(ours.status, 0);
    ASSERT_TRUE(ours.present);
    EXPECT_EQ(ours.page, f.page) << Describe(ours.page, f.page);
  }
}

TEST(JBIG2Oracle, FilesOfSeveralPagesMatchJbig2dec) {
  struct FileCase {
    const char* why;
    std::vector<size_t> which;
    uint32_t first;
    bool sequential;
    int64_t pageCount;  // -1: unknown
    bool wide;
  };
  const FileCase cases[] = {
      {"sequential, page count given", {0, 5, 7}, 0, true, 3, false},
      {"random access, page count unknown", {1, 6, 4}, 0, false, -1, false},
      {"segment numbers cross 256 (2-byte references)", {5, 2, 6}, 250, true, 3, false},
      {"segment numbers cross 65536 (4-byte references)", {3, 5, 7}, 65530, false, 3, false},
      {"4-byte page associations", {4, 6}, 0, true, -1, true},
  };
  int n = 0;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.why);
    const MultiPage m = Pages(c.which, c.first, c.wide);
    const std::vector<uint8_t> file = WriteFile(m.segments, c.sequential, c.pageCount);
    std::vector<Image> reference;
    ASSERT_TRUE(Jbig2decPages(file, "file" + std::to_string(n++), &reference));
    ASSERT_EQ(reference.size(), m.pages.size());
    for (size_t i = 0; i < m.pages.size(); ++i) ASSERT_EQ(reference[i], m.pages[i]) << "fixture page " << i;
    EXPECT_EQ(LoadFilePages(file), m.pages);
    // Pages selected in any order give the same pixels.
    const std::vector<std::vector<int>> orders = {{}, {2, 0, 1}, {1, 0}, {2, 1, 0}};
    for (std::vector<int> order : orders) {
      order.erase(std::remove_if(order.begin(), order.end(), [&](int i) { return i >= static_cast<int>(m.pages.size()); }),
                  order.end());
      std::vector<Image> ours;
      ASSERT_EQ(DecodeFilePages(file, &ours, order), 0);
      ASSERT_EQ(ours.size(), m.pages.size());
      if (order.empty())
        for (int i = 0; i < static_cast<int>(m.pages.size()); ++i) order.push_back(i);
      for (int i : order)
        EXPECT_EQ(ours[static_cast<size_t>(i)], m.pages[static_cast<size_t>(i)])
            << "page " << i << ": " << Describe(ours[static_cast<size_t>(i)], m.pages[static_cast<size_t>(i)]);
    }
  }
}

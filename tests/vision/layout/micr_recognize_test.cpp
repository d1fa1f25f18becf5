// RecognizeBox rules and the anchor template search it reads with (against a plain
// step-by-step reference of the search on random pictures).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layout_test_support.h"
#include "vision/ocr/AnchorTemplate.h"
#include "vision/ocr/MicrGlyphs.h"

namespace {

using layouttest::Bitmap;

struct Drawn {
  int left, top, right, bottom;
};

// Draws a raster (w x h bytes, 0 ink) at (x, y); returns the ink box.
Drawn Draw(Bitmap& page, const unsigned char* pixels, int w, int h, int x, int y) {
  // The box starts inverted, so the first ink pixel sets all four sides. A raster without ink
  // would come back inverted, with left at 1 << 30 and right at -1.
  Drawn d{1 << 30, 1 << 30, -1, -1};
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      if (pixels[r * w + c] == 0) {
        page.SetBlack(x + c, y + r);
        d.left = std::min(d.left, x + c);
        d.top = std::min(d.top, y + r);
        // Right and bottom are exclusive, one past the last ink pixel, so that right - left is the
        // width of the ink.
        d.right = std::max(d.right, x + c + 1);
        d.bottom = std::max(d.bottom, y + r + 1);
      }
  return d;
}

TovanicBox BoxOf(int left, int top, int right, int bottom, int line = 3) {
  TovanicBox b{};
  b.line = line;
  b.left = left;
  b.top = top;
  b.right = right;
  b.bottom = bottom;
  return b;
}
TovanicBox BoxOf(const Drawn& d) { return BoxOf(d.left, d.top, d.right, d.bottom); }

// Builds the 0-terminated code list that RecognizeBox takes as expected characters. An empty
// string gives a list holding just the terminator, which is not the same argument as nullptr.
std::vector<int32_t> Codes(const char* text) {
  std::vector<int32_t> out;
  for (const char* c = text; *c; ++c) out.push_back(*c);
  out.push_back(0);
  return out;
}

// Keeps the page and the analyser together because init receives a pointer to the page's bits.
// Some tests change pixels after Start and expect the next reading to differ, so they rely on the
// analyser reading those bits in place.
struct Reader {
  Bitmap page{400, 120, 1};
  TovanicLayoutAnalyser a;
  void Start(LayoutAnalysisContext context) {
    // ASSERT_EQ returns from Start alone. If init fails, the failure is recorded but the calling
    // test carries on.
    ASSERT_EQ(a.init(context, page.width, page.height, page.bits.data(), page.stride, 300, 300), 0);
  }
};

TEST(RecognizeBox, AnEightWithABlankCentreIsAZero) {
  Reader r;
  const Drawn d = Draw(r.page, E13B_8.pixels, 38, 44, 20, 20);
  r.Start(LayoutContextE13bSymbols);
  TovanicBox box = BoxOf(d);
  ASSERT_EQ(r.a.RecognizeBox(&box, nullptr, -1, -1), 0);
  EXPECT_EQ(box.bestCode, '8');
  // Blank the two centre columns over the middle third of the window.
  const int ww = d.right - d.left, wh = d.bottom - d.top;
  // Integer thirds fix the rows: a window 35 high gives 35 / 3 = 11, so rows top + 11 to top + 21
  // are cleared. The page changes while the analyser is already started, and the same box is then
  // read again.
  for (int y = d.top + wh / 3; y < d.top + wh / 3 + wh / 3; ++y)
    for (int x = d.left + ww / 2 + 1; x <= d.left + ww / 2 + 2; ++x) r.page.SetBlack(x, y, false);
  box = BoxOf(d);
  ASSERT_EQ(r.a.RecognizeBox(&box, nullptr, -1, -1), 0);
  EXPECT_EQ(box.bestCode, '0');
  EXPECT_EQ(box.secondCode, '8');
  EXPECT_GT(box.bestScore, box.secondScore) << "the scores stay those of the templates";
}

TEST(RecognizeBox, NarrowEightsKeepTheirCode) {
  Reader r;
  const Drawn d = Draw(r.page, E13B_8.pixels, 38, 44, 20, 20);
  const int wh = d.bottom - d.top;
  // Eight columns are cleared, left + 9 to left + 16. By the formula of the test above, the centre
  // pair is left + 11 and left + 12 for a width of 20 as well as 21, so both cases find it blank
  // and differ in width alone.
  for (int y = d.top + wh / 3; y < d.top + 2 * (wh / 3); ++y)
    for (int x = d.left + 9; x <= d.left + 16; ++x) r.page.SetBlack(x, y, false);
  r.Start(LayoutContextE13bLine);
  // With '8' as the one expected character, a '0' in the result cannot come from a template
  // comparison. It must come from the blank-centre rule, which also moves '8' to second place.
  const std::vector<int32_t> eight = Codes("8");
  struct Case {
    int width, best, second;
  };
  // The two widths sit on either side of the rule's limit. At 20 the '8' stands and there is no
  // second code, since no other template was compared; at 21 the rule applies.
  for (const Case& c : {Case{20, '8', 0}, Case{21, '0', '8'}}) {
    TovanicBox box = BoxOf(d.left, d.top, d.left + c.width, d.bottom);
    ASSERT_EQ(r.a.RecognizeBox(&box, eight.data(), -1, -1), 0);
    EXPECT_EQ(box.bestCode, c.best) << c.width;
    EXPECT_EQ(box.secondCode, c.second) << c.width;
    EXPECT_EQ(box.line, 1) << "line contexts set line 1";
  }
}

TEST(RecognizeBox, OnUsAndDashByTheirTopAndBottomRows) {
  // An on-us symbol read against the on-us and dash templates only: with rows top + 2 and
  // bottom - 3 holding up to 1.05 x the window width of ink it stays 'C'; one more pixel makes
  // it 'D' with the scores untouched.
  Reader r;
  // The page is drawn before Start but edited afterwards, so the two rows can be tuned to an exact
  // ink count on the same analyser.
  const Drawn d = Draw(r.page, E13B__C.pixels, 38, 44, 20, 20);
  r.Start(LayoutContextE13bSymbols);
  const std::vector<int32_t> cd = Codes("CD");
  const int ww = d.right - d.left;
  // The limit is rounded down to whole pixels: a window 26 wide gives 27.3, so 27 pixels still
  // pass and 28 do not.
  const int limit = static_cast<int>(std::floor(ww * 1.05));
  // Recounts both rows from the page on every call, so the loops below can use it as their stop
  // condition while they change pixels.
  const auto rowsInk = [&] {
    int ink = 0;
    for (int y : {d.top + 2, d.bottom - 3})
      for (int x = d.left; x < d.right; ++x) ink += r.page.Black(x, y);
    return ink;
  };
  // Bring the two rows to exactly the limit, from the right end of the top row.
  for (int x = d.right - 1; x >= d.left && rowsInk() > limit; --x) r.page.SetBlack(x, d.top + 2, false);
  // Does nothing when the loop above had ink to remove, because that loop stops exactly at the
  // limit: the bottom row alone holds at most the window width, which never exceeds the limit.
  // This fill serves rows that started with too little ink.
  for (int x = d.left; x < d.right && rowsInk() < limit; ++x) r.page.SetBlack(x, d.top + 2);
  ASSERT_EQ(rowsInk(), limit);
  TovanicBox box = BoxOf(d);
  ASSERT_EQ(r.a.RecognizeBox(&box, cd.data(), -1, -1), 0);
  ASSERT_EQ(box.bestCode, 'C');
  EXPECT_EQ(box.secondCode, 'D');
  const float onUs = box.bestScore, dash = box.secondScore;
  for (int x = d.left; x < d.right; ++x)
    if (!r.page.Black(x, d.bottom - 3)) {
      // Blackens the first white pixel of the bottom row and stops, which takes the two rows from
      // the limit to one above it.
      r.page.SetBlack(x, d.bottom - 3);
      break;
    }
  box = BoxOf(d);
  ASSERT_EQ(r.a.RecognizeBox(&box, cd.data(), -1, -1), 0);
  EXPECT_EQ(box.bestCode, 'D');
  EXPECT_EQ(box.secondCode, 'C');
  EXPECT_GT(box.bestScore, box.secondScore) << "the template still prefers C";
  // The added pixel belongs to the picture the templates are compared with, so the scores may move
  // slightly. The tolerance of 1 allows for that and still shows that the codes changed places
  // while the scores did not.
  EXPECT_NEAR(box.bestScore, onUs, 1.0f);
  EXPECT_NEAR(box.secondScore, dash, 1.0f);
}

TEST(RecognizeBox, ExpectedCharactersLimitTheTemplates) {
  Reader r;
  const Drawn d = Draw(r.page, E13B__A.pixels, 38, 44, 20, 20);
  r.Start(LayoutContextE13bSymbols);
  TovanicBox box = BoxOf(d);
  ASSERT_EQ(r.a.RecognizeBox(&box, nullptr, -1, -1), 0);
  EXPECT_EQ(box.bestCode, 'A');
  // Goes through a different input from the nullptr above: a valid list whose first entry is
  // already the terminator.
  const std::vector<int32_t> empty = Codes("");
  ASSERT_EQ(r.a.RecognizeBox(&box, empty.data(), -1, -1), 0);
  EXPECT_EQ(box.bestCode, 'A') << "an empty list means every glyph";
  // The drawn symbol is no digit, so the checks ask for codes within the digits and a score above
  // 0, not for a particular digit.
  const std::vector<int32_t> digits = Codes("0123456789");
  ASSERT_EQ(r.a.RecognizeBox(&box, digits.data(), -1, -1), 0);
  EXPECT_GE(box.bestCode, '0');
  EXPECT_LE(box.bestCode, '9');
  EXPECT_GE(box.secondCode, '0');
  EXPECT_LE(box.secondCode, '9');
  EXPECT_GT(box.bestScore, 0.0f);
  // No glyph of the font expected: nothing compared, codes and scores 0.
  const std::vector<int32_t> none = Codes("Z");
  // The box still holds the digit result of the previous call, so the zeros show that a reading
  // without any comparison clears old values.
  ASSERT_EQ(r.a.RecognizeBox(&box, none.data(), -1, -1), 0);
  EXPECT_EQ(box.bestCode, 0);
  EXPECT_EQ(box.secondCode, 0);
  EXPECT_EQ(box.bestScore, 0.0f);
}

TEST(RecognizeBox, LargeCmc7BoxesAreReadThroughACentredWindow) {
  Reader r;
  const int bx = 100, by = 20;
  // The offset of the 43 x 46 raster is that of a centred window in the 50 x 60 box below: (50 -
  // 43) / 2 = 3 and (60 - 46) / 2 = 7.
  Draw(r.page, CMC7_k.pixels, 43, 46, bx + 3, by + 7);
  r.Start(LayoutContextCmc7Line);
  TovanicBox box = BoxOf(bx, by, bx + 50, by + 60);
  ASSERT_EQ(r.a.RecognizeBox(&box, nullptr, -1, -1), 0);
  EXPECT_EQ(box.bestCode, 'K');
  EXPECT_EQ(box.bestScore, 100.0f) << "the window at (3, 7) is the raster exactly";
  // The halves round down: (49 - 43) / 2 = 3 keeps the column, but (59 - 46) / 2 = 6 moves the
  // window up one row from the drawn raster.
  box = BoxOf(bx, by, bx + 49, by + 59);  // window at (3, 6): one row off
  ASSERT_EQ(r.a.RecognizeBox(&box, nullptr, -1, -1), 0);
  EXPECT_EQ(box.bestCode, 'K');
  EXPECT_LT(box.bestScore, 100.0f);
}

// Has the signature of malloc so that it can be put into g_anchorAllocate, and fails every
// request.
void* FailingAllocation(size_t) { return nullptr; }

TEST(RecognizeBox, FailuresAreStickyAndEndTheRun) {
  Reader r;
  const Drawn d = Draw(r.page, E13B_5.pixels, 38, 44, 20, 20);
  r.Start(LayoutContextE13bSymbols);
  TovanicBox boxes[] = {BoxOf(d), BoxOf(200, 20, 230, 56)};
  ASSERT_EQ(r.a.setBoxes(boxes, 2), 0);
  // A window one pixel wide is no template: 2, scores and codes 0.
  TovanicBox thin = BoxOf(d.left, d.top, d.left + 1, d.bottom);
  // A nonzero code is set beforehand so that the 0 checked below proves the failed reading wrote
  // to the box.
  thin.bestCode = 'x';
  EXPECT_EQ(r.a.RecognizeBox(&thin, nullptr, -1, -1), 2);
  EXPECT_EQ(thin.bestCode, 0);
  EXPECT_EQ(thin.bestScore, 0.0f);
  // The call reports the earlier 2 although its own arguments are not the cause, and both boxes
  // stay in the list.
  EXPECT_EQ(r.a.EliminateFixedSizeDirtyCandidates(1000, 2000, 1000, 2000), 2);
  EXPECT_EQ(r.a.getBoxCount(), 2) << "nothing removed after the failure";
  // A template that cannot be allocated: 3.
  TovanicLayoutAnalyser b;
  // A second analyser is needed because the first keeps its status 2, which would hide the 3
  // expected here.
  ASSERT_EQ(b.init(LayoutContextE13bSymbols, r.page.width, r.page.height, r.page.bits.data(),
                   r.page.stride, 300, 300),
            0);
  tn::ocr::g_anchorAllocate = FailingAllocation;
  TovanicBox box = BoxOf(d);
  const int32_t status = b.RecognizeBox(&box, nullptr, -1, -1);
  // The hook is global, so malloc goes back before any check is made; later template allocations
  // in this process depend on it.
  tn::ocr::g_anchorAllocate = std::malloc;
  EXPECT_EQ(status, 3);
  EXPECT_EQ(b.status(), 3);
  EXPECT_EQ(b.addBox(0, 1, 0, 0, 1, 1, 1.0f), 3);
}

// ---------------------------------------------------------------------------------------
// The search against a literal reference of its steps.

struct Result {
  // The starting values are ones the search does not produce, so a field left unwritten stands out
  // and must be left unwritten on both sides to compare equal.
  int status = -9;
  int32_t x = -1, y = -1, w = -1, h = -1;
  float score = -1;
  // Scores are compared exactly, without a tolerance. Reference therefore has to do its float
  // arithmetic with the same types, order and truncations as the search.
  bool operator==(const Result& o) const {
    return status == o.status && x == o.x && y == o.y && w == o.w && h == o.h && score == o.score;
  }
};
// Lets a failed EXPECT_EQ print both results as readable fields.
std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "{status " << r.status << " at " << r.x << "," << r.y << " used " << r.w << "x"
            << r.h << " score " << r.score << "}";
}

// 8-bit picture (0 dark) searched whole, used as is.
Result Reference(const std::vector<unsigned char>& mask, int tw, int th,
                 const std::vector<unsigned char>& image, int W, int H, int mode, int su, int sv) {
  Result out;
  // A refused template leaves position, size and score at their starting values; the zeros are set
  // after this test.
  if (W < tw || H < th || tw < 2 || th < 2) {
    out.status = 2;
    return out;
  }
  out.x = out.y = 0;
  out.score = 0;
  int dark = 0;
  for (unsigned char v : mask) dark += v == 0;
  int h = th, w = tw;
  long D = dark;
  std::vector<int> rows(th), cols(tw);
  for (int k = 0; k < th; ++k) rows[k] = k;
  for (int j = 0; j < tw; ++j) cols[j] = j;
  if (sv >= 1) {
    const float q = static_cast<float>(sv) / th;
    // Worked back from the float ratio rather than set to sv. For th = 15 and sv = 18, q is 1.2
    // and h is 18; output row 5 then reads source row trunc(5 / 1.2) = 4, and the minimum keeps
    // the last rows within th - 1.
    h = static_cast<int>(std::trunc(th * q));
    D = static_cast<long>(std::trunc(D * q));
    rows.resize(std::max(h, 0));
    for (int k = 0; k < h; ++k) rows[k] = static_cast<int>(std::trunc(std::min(k / q, th - 1.0f)));
  }
  if (su >= 1) {
    const float q = static_cast<float>(su) / tw;
    // D is truncated once per direction, height first, and the order matters: 7 dark pixels scaled
    // by 0.5 and then 1.5 give 3 and then 4, while the other order gives 10 and then 5.
    D = static_cast<long>(std::trunc(D * q));
    w = static_cast<int>(std::trunc(tw * q));
    cols.resize(std::max(w, 0));
    for (int j = 0; j < w; ++j) cols[j] = static_cast<int>(std::trunc(std::min(j / q, tw - 1.0f)));
  }
  // Scaling can make the template empty or larger than the picture. That is still status 0, with
  // score 0 at (0, 0), and w and h stay unwritten.
  if (w <= 0 || h <= 0 || H < h || W < w) {
    out.status = 0;
    return out;
  }
  auto T = [&](int r, int j) { return mask[rows[r] * tw + cols[j]]; };
  auto S = [&](int r, int j) { return image[r * W + j]; };
  const int step = mode == 1 ? 30 : 60;
  // Large templates are sampled: in mode 1 a 95 x 65 template takes every 95 / 30 = 3rd column and
  // every 65 / 30 = 2nd row.
  const int cu = w < step ? 1 : w / step, cr = h < step ? 1 : h / step;
  const bool full = cu == 1 && cr == 1;
  long V = D;
  if (!full) {
    // V must count the same sampled pixels as A below, since the two are compared to decide the
    // skip. Without sampling, the scaled estimate D is used instead of a recount.
    V = 0;
    for (int r = 0; r < h; r += cr)
      for (int j = 0; j < w; j += cu) V += T(r, j) == 0;
  }
  // Both divisions round down, while the loops also visit the last partial step. For 95 x 65 with
  // steps 3 and 2, N is 32 x 31 = 992 but 33 x 32 = 1056 pixels are visited.
  const long N = static_cast<long>(h / cr) * (w / cu);
  const float a = 100.0f / N, b = D ? 100.0f / D : 0.0f, xbar = static_cast<float>(V) / w;
  const long half = V / 2;
  // A place must have fewer than N mismatches to count at all, and later ones must beat the best
  // strictly, so the first of equal places is kept.
  long M = N;
  float B = 0;
  for (int k = 0; k <= H - h; ++k) {
    int c = 0;
    for (;;) {
      // L counts all mismatches, A the dark picture pixels, and E the template's dark pixels that
      // are light in the picture. E is therefore a part of L.
      long L = 0, A = 0, E = 0;
      for (int r = 0; r < h; r += cr)
        for (int j = 0; j < w; j += cu) {
          const bool td = T(r, j) == 0;
          if (S(k + r, c + j) == 0) {
            ++A;
            if (!td) ++L;
          } else if (td) {
            ++L;
            ++E;
          }
        }
      if (L < M) {
        long G = E;
        if (!full) {
          // D covers the whole template, so the missing dark pixels are recounted at full
          // resolution before the two are subtracted.
          G = 0;
          for (int r = 0; r < h; ++r)
            for (int j = 0; j < w; ++j) G += T(r, j) == 0 && S(k + r, c + j) != 0;
        }
        const float overall = (N - L) * a;
        float s = overall;
        if (D) {
          const float dk = (D - G) * b;
          // The dark share enters the score when it beats the last accepted score. With overall 90
          // and dk 80 the score is 85 if B is 70, but stays 90 if B is 82.
          if (dk > B) {
            const float mean = (dk + overall) * 0.5f;
            s = mean < 99.9f || overall > 95 ? mean : overall;
          }
        }
        out.score = s;
        out.x = c;
        out.y = k;
        out.w = w;
        out.h = h;
        if (s >= 99.9f) {
          out.status = 0;
          return out;
        }
        // Places are accepted by mismatch count, not by score, so B is the score of the latest
        // accepted place and can go down.
        M = L;
        B = s;
      }
      if (xbar > 0) {
        const long d = std::labs(A - V);
        // A window whose ink is far from V cannot match soon, so columns are skipped. With w = 20,
        // V = 40 and A = 70, the excess over half is 10 at 2 dark pixels per column: 5 columns,
        // and the increment below makes it 6.
        if (d > half) c += static_cast<int>(std::floor((d - half) / xbar));
      }
      if (c >= W - w) break;
      ++c;
    }
  }
  out.status = 0;
  return out;
}

TEST(AnchorSearch, EqualsTheReferenceOnRandomPictures) {
  struct Case {
    int W, H, tw, th, mode, su, sv;
  };
  // Sizes are chosen around the sampling steps: 64 x 10 in mode 1 samples every second column,
  // while 62 x 61 in mode 0 still reads every pixel. A su or sv of -1 leaves that direction
  // unscaled.
  const Case cases[] = {
      {40, 30, 20, 15, 1, -1, -1}, {38, 44, 26, 35, 1, -1, -1}, {90, 24, 64, 10, 1, -1, -1},
      {24, 90, 10, 64, 1, -1, -1}, {70, 70, 62, 61, 0, -1, -1}, {130, 30, 121, 8, 0, -1, -1},
      {40, 30, 20, 15, 1, 25, 18}, {40, 44, 20, 15, 1, 30, 40}, {40, 30, 20, 15, 0, 7, 5},
      {80, 20, 70, 10, 1, 75, -1}, {40, 30, 20, 15, 1, 50, -1},
      // Sampling every third or fourth column and every second row, plain and scaled.
      {130, 70, 95, 65, 1, -1, -1}, {200, 50, 125, 40, 1, -1, -1}, {200, 150, 185, 130, 0, -1, -1},
      {120, 90, 20, 15, 1, 95, 70}, {150, 40, 20, 12, 0, 130, -1},
  };
  // One fixed seed feeds all cases in turn, so runs repeat, but adding or moving a case changes
  // the pictures of those after it.
  tntest::Rng rng(5);
  // Counts rounds across the whole table, four per case: "case 14" in a message is round 2 of the
  // fourth entry.
  int i = 0;
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round, ++i) {
      std::vector<unsigned char> image(static_cast<size_t>(c.W) * c.H);
      // Blobs rather than pure noise, so that the skip along the rows matters.
      for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x)
          image[y * c.W + x] = ((x / 3 + y / 4 + static_cast<int>(rng.below(3))) % 4 == 0) ? 0 : 255;
      const int ox = static_cast<int>(rng.below(static_cast<uint32_t>(c.W - c.tw + 1)));
      const int oy = static_cast<int>(rng.below(static_cast<uint32_t>(c.H - c.th + 1)));
      std::vector<unsigned char> mask(static_cast<size_t>(c.tw) * c.th);
      for (int y = 0; y < c.th; ++y)
        for (int x = 0; x < c.tw; ++x) {
          unsigned char v = image[(oy + y) * c.W + ox + x];
          // Round 0 keeps an exact cut-out of the picture, which exercises the early end at 99.9;
          // rounds 1 to 3 invert about 3, 6 and 9 percent of the pixels.
          if (round > 0 && rng.below(100) < static_cast<uint32_t>(3 * round)) v = 255 - v;
          mask[y * c.tw + x] = v;
        }
      tagAnchorTemplate t{c.tw, c.th, 0, mask.data()};
      // darkCount must agree with the mask, because Reference counts the dark pixels itself and
      // both scores divide by that number.
      for (unsigned char v : mask) t.darkCount += v == 0;
      Result got;
      got.status = tn::ocr::Anchor(&t, image.data(), 8, c.W, c.H, c.W, 0, 0, c.W, c.H, got.x,
                                   got.y, got.w, got.h, got.score, c.mode, 1, c.su, c.sv);
      const Result want = Reference(mask, c.tw, c.th, image, c.W, c.H, c.mode, c.su, c.sv);
      EXPECT_EQ(got, want) << "case " << i;
    }
  }
}

TEST(AnchorSearch, EdgeCases) {
  std::vector<unsigned char> image(40 * 30, 255);
  for (int y = 10; y < 20; ++y)
    for (int x = 12; x < 25; ++x) image[y * 40 + x] = 0;
  std::vector<unsigned char> mask(16 * 14);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 16; ++x) mask[y * 16 + x] = image[(8 + y) * 40 + 10 + x];
  tagAnchorTemplate t{16, 14, 0, mask.data()};
  for (unsigned char v : mask) t.darkCount += v == 0;
  int32_t x = -1, y = -1, w = -7, h = -7;
  float s = -1;
  // An exact copy scores 100 at its place.
  EXPECT_EQ(tn::ocr::Anchor(&t, image.data(), 8, 40, 30, 40, 0, 0, 40, 30, x, y, w, h, s, 1, 1, -1,
                            -1),
            0);
  EXPECT_EQ(s, 100.0f);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 8);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 14);
  // The same through the grey copy of a region (not used as is), in image coordinates.
  x = y = -1;
  // The region starts at (5, 3), so the match lies 5 columns and 5 rows inside it; the expected
  // (10, 8) shows that this origin is added back.
  EXPECT_EQ(tn::ocr::Anchor(&t, image.data(), 8, 40, 30, 40, 5, 3, 30, 25, x, y, w, h, s, 1, 0, -1,
                            -1),
            0);
  EXPECT_EQ(s, 100.0f);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 8);
  // Refusals: nothing written.
  x = y = w = h = -7;
  s = -7;
  tagAnchorTemplate thin{1, 14, 0, mask.data()};
  EXPECT_EQ(tn::ocr::Anchor(&thin, image.data(), 8, 40, 30, 40, 0, 0, 40, 30, x, y, w, h, s, 1, 1,
                            -1, -1),
            2);
  EXPECT_EQ(tn::ocr::Anchor(&t, image.data(), 8, 40, 30, 40, 30, 0, 40, 30, x, y, w, h, s, 1, 1,
                            -1, -1),
            2)
      << "a region cut to 10 columns is narrower than the template";
  // Nothing is reset between the two refusals, so these checks cover both.
  EXPECT_EQ(x, -7);
  EXPECT_EQ(s, -7.0f);
  // A scaled template larger than the region: 0, score 0 at (0, 0), used sizes untouched.
  EXPECT_EQ(tn::ocr::Anchor(&t, image.data(), 8, 40, 30, 40, 0, 0, 40, 30, x, y, w, h, s, 1, 1,
                            50, -1),
            0);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  // Depths the grey copy refuses: 3 with position and score 0.
  x = y = -7;
  s = -7;
  EXPECT_EQ(tn::ocr::Anchor(&t, image.data(), 16, 20, 30, 40, 0, 0, 20, 30, x, y, w, h, s, 1, 1,
                            -1, -1),
            3);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(s, 0.0f);
  // Passing nullptr must simply return; there is no result to check.
  tn::ocr::DeleteAnchorTemplate(nullptr);
}

}  // namespace

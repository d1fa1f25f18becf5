/*
 * Checks whether the margin around a rectangle is quiet, meaning filled with a given colour or
 * with bright pixels. CheckQuietZone validates the rectangle, turns the tolerance into two pixel
 * limits and walks outward from each side that does not touch the image border. QuietZoneScan
 * judges single lines and adds their counts to totals shared by the sides. The result is the
 * number of sides that did not fail, forced to 0 when the only passing sides are at the border or
 * the second colour outweighs the rest.
 */
#include <cstddef>
#include <cstdlib>

#include "vision/analysis/AnalysisCommon.h"
#include "vision/analysis/BorderMeasures.h"

namespace tn::analysis {

// Right and bottom are exclusive here, as they may equal width and height; an empty rectangle
// passes. The 64-bit coordinates let a caller pass sums without overflow.
bool RegionInsideImage(const uint8_t* bits, int32_t width, int32_t height, int64_t left,
                       int64_t top, int64_t right, int64_t bottom) {
  return bits != nullptr && width > 0 && height > 0 && 0 <= left && left <= right &&
         right <= width && 0 <= top && top <= bottom && bottom <= height;
}

namespace {

struct Rgb {
  int blue, green, red;
};

// Blue is the low byte and the top byte is ignored: 0xFF8000 unpacks to red 255, green 128, blue
// 0.
inline Rgb Unpack(int32_t colour) {
  const uint32_t c = static_cast<uint32_t>(colour);
  return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
          static_cast<int>((c >> 16) & 0xFF)};
}

// Sum of the three channel differences, from 0 to 765.
inline int Distance(const Rgb& a, const Rgb& b) {
  return std::abs(a.blue - b.blue) + std::abs(a.green - b.green) + std::abs(a.red - b.red);
}

// Counts of one examined margin line, and the running totals over every line.
struct LineCounts {
  // colour1 and colour2 exclude each other for a pixel, but bright is counted separately, so a
  // near-white pixel may be in both colour1 and bright.
  int64_t colour1 = 0, colour2 = 0, bright = 0;
};

// Holds the settings common to all lines and borrows the pixel buffer. It checks no bounds, so the
// caller must keep lines inside the image.
class QuietZoneScan {
 public:
  QuietZoneScan(const uint8_t* bits, int32_t bitsPerPixel, int32_t stride, const Rgb& colour1,
                const Rgb& colour2, bool secondColour, int distanceLimit, int brightLimit)
      : bits_(bits), bytes_(bitsPerPixel / 8), stride_(stride), colour1_(colour1),
        colour2_(colour2), secondColour_(secondColour), distanceLimit_(distanceLimit),
        brightLimit_(brightLimit) {}

  // Examines `length` pixels from (x, y), stepping (dx, dy); adds to the totals and tells
  // whether the line is quiet.
  bool LineIsQuiet(int32_t x, int32_t y, int dx, int dy, int64_t length, float fraction,
                   LineCounts& totals) const {
    LineCounts line;
    for (int64_t i = 0; i < length; ++i) {
      const uint8_t* p = bits_ + static_cast<std::ptrdiff_t>(y + dy * i) * stride_ +
                         static_cast<std::ptrdiff_t>(x + dx * i) * bytes_;
      // A gray pixel is spread over the three channels so the same tests serve all depths; the
      // fourth byte of a 32-bit pixel is not read.
      const Rgb px = bytes_ == 1 ? Rgb{p[0], p[0], p[0]} : Rgb{p[0], p[1], p[2]};
      // The first colour has precedence, so a pixel near both counts for colour1.
      if (Distance(px, colour1_) <= distanceLimit_)
        ++line.colour1;
      else if (secondColour_ && Distance(px, colour2_) <= distanceLimit_)
        ++line.colour2;
      if (px.blue >= brightLimit_ && px.green >= brightLimit_ && px.red >= brightLimit_)
        ++line.bright;
    }
    totals.colour1 += line.colour1;
    totals.colour2 += line.colour2;
    totals.bright += line.bright;
    const float needed = static_cast<float>(length) * fraction;
    // Bright pixels or coloured pixels must reach the limit on their own. On a line of 100 at
    // fraction 0.8, 50 bright and 50 other matching pixels are still busy. An empty line needs 0
    // and is quiet.
    const bool busy = static_cast<float>(line.bright) < needed &&
                      static_cast<float>(line.colour1 + line.colour2) < needed;
    return !busy;
  }

 private:
  const uint8_t* bits_;
  int bytes_;
  int32_t stride_;
  Rgb colour1_, colour2_;
  bool secondColour_;
  int distanceLimit_;
  int brightLimit_;
};

}  // namespace

// Flag bit 0 stops at the first failing side with result 0, bit 1 brings in the second colour and
// bit 2 demands that a whole line match. On an error status result is left unwritten.
int32_t CheckQuietZone(int32_t flags, int32_t colour1, int32_t colour2, float tolerance,
                       const uint8_t* bits, int32_t width, int32_t height, int32_t bitsPerPixel,
                       int32_t stride, const int32_t& left, const int32_t& top,
                       const int32_t& right, const int32_t& bottom, int32_t& result) {
  // The host reaches this directly: a rectangle off the image would be read outside the buffer.
  if (!RegionInsideImage(bits, width, height, left, top, right, bottom))
    return kStatusInvalidArgument;
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
    return kStatusUnsupportedDepth;
  result = 4;

  // Tolerance 1 gives a distance of 75 and a brightness of 200; 0.5 gives 150 and 100, so a
  // smaller value accepts more pixels.
  const int distanceLimit = TruncToInt(75.0 * (1.0 / static_cast<double>(tolerance)));
  const int brightLimit = TruncToInt(200.0f * tolerance);
  const int64_t w = static_cast<int64_t>(right) - left, h = static_cast<int64_t>(bottom) - top;
  const int64_t area = w * h;
  // Larger rectangles get a deeper margin: 10 x 10 looks at one line, 50 x 50 at two, anything
  // above at three.
  const int depth = area <= 100 ? 1 : area <= 2500 ? 2 : 3;
  const float fraction = (flags & 4) ? 1.0f : 0.8f;
  const bool secondColour = (flags & 2) != 0;
  const QuietZoneScan scan(bits, bitsPerPixel, stride, Unpack(colour1),
                           Unpack(secondColour ? colour2 : colour1), secondColour, distanceLimit,
                           brightLimit);

  // Sides in the order left, right, top, bottom: the region edge, the room outside it, where
  // the first margin line starts, the step outward and the direction along the line.
  struct Side {
    bool onImageBorder;
    int64_t room;
    int32_t x, y;        // first pixel of the adjacent line
    int outX, outY;      // one line farther out
    int alongX, alongY;  // along the line
    int64_t length;
  };
  const Side sides[4] = {
      {left <= 0, left, left - 1, top, -1, 0, 0, 1, h},
      {right >= width - 1, static_cast<int64_t>(width) - 1 - right, right + 1, top, 1, 0, 0, 1, h},
      {top <= 0, top, left, top - 1, 0, -1, 1, 0, w},
      {bottom >= height - 1, static_cast<int64_t>(height) - 1 - bottom, left, bottom + 1, 0, 1,
       1, 0, w},
  };
  int failing = 0, edges = 0;
  LineCounts totals;
  for (const Side& side : sides) {
    if (side.onImageBorder) {
      ++edges;
      continue;
    }
    // Capping at the room keeps the lines inside the image. A side off the border has at least one
    // line of room, so something is examined.
    const int64_t lines = side.room < depth ? side.room : depth;
    bool quiet = false;
    for (int64_t i = 0; i < lines; ++i) {
      const int32_t x = static_cast<int32_t>(side.x + side.outX * i);
      const int32_t y = static_cast<int32_t>(side.y + side.outY * i);
      // One quiet line is enough for the side, but the loop goes on because the totals need the
      // remaining lines too.
      if (scan.LineIsQuiet(x, y, side.alongX, side.alongY, side.length, fraction, totals))
        quiet = true;
    }
    if (!quiet) {
      ++failing;
      if (flags & 1) {
        result = 0;
        return kStatusOk;
      }
    }
  }

  result = 4 - failing;
  // Border sides count as passing without being examined. With one such side and three failures, 4
  // - 3 equals 1 and no examined side was quiet, so the result is 0. A rectangle touching all four
  // borders also ends here.
  if (edges >= 1 && 4 - failing == edges) {
    result = 0;
  } else if (flags & 2) {
    // Too much of the second colour spoils the zone: 60 such pixels against 20 of colour1 and 80
    // bright give 0.6 and result 0. The zero denominator is handled apart to avoid the division.
    const int64_t denominator = totals.colour1 + totals.bright;
    if (denominator == 0) {
      if (totals.colour2 > 0) result = 0;
    } else if (static_cast<float>(totals.colour2) / static_cast<float>(denominator) > 0.5f) {
      result = 0;
    }
  }
  return kStatusOk;
}

}  // namespace tn::analysis

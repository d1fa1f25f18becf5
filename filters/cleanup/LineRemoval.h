// Removal of ruled lines from 1-bit pages, in place. LineRemovalTraced follows each
// horizontal line column by column (slight skew, short breaks and crossing strokes
// tolerated) and erases it when it is long and thin enough; LineRemovalByStrokeLength
// measures the horizontal and vertical stroke through every black pixel and erases the long
// ones, optionally sparing crossings.
#pragma once

namespace tn::filters {

struct LineTraceLimits {
  int maxGap = 2;               // empty columns bridged
  int maxAverageThickness = 8;  // mean thickness of the line columns
  int minLength = 0;            // line columns of a line to erase
  int maxThickness = 12;        // thicker columns are crossings (interruptions)
  bool keepCrossings = true;    // leave interruption columns as they are
  bool automatic = false;       // refuse lines with more than 10 % interruptions
};

// The automatic limits of a page width (minLength = width / 16).
LineTraceLimits AutomaticLineLimits(int width);

// 0; 2 for limits out of range; 3 when a work buffer cannot be had (nothing changed).
int LineRemovalTraced(unsigned char* bits, const LineTraceLimits& limits, int width, int height,
                      int stride, int left, int top, int regionWidth, int regionHeight);

// 0; 3 when a work array cannot be had (nothing changed).
int LineRemovalByStrokeLength(unsigned char* bits, int stride, int left, int top,
                              int regionWidth, int regionHeight, bool horizontal, bool vertical,
                              int minHorizontalLength, int minVerticalLength,
                              int maxCrossLength);

}  // namespace tn::filters

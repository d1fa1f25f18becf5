// Border bands of a page: how many rows (top, bottom) and columns (left, right) a dark band
// along each edge covers. The detector works on a 1-bit picture whose black (bit 0) marks
// the border colour; other depths are reduced to such a mask first. Line scores are single
// precision throughout, as callers' stored results rely on.
#pragma once

#include <cstdint>

namespace tn::filters {

class BlackBordersDetection {
 public:
  // Sides of the line tests.
  enum Side { kTop = 1, kLeft = 2, kBottom = 3, kRight = 4 };

  // With external false the picture is copied (rows of ceil(width / 8) bytes) and the copy
  // is worked on; with external true the caller's picture itself is dilated and read. A
  // minimum threshold below 90 dilates the picture.
  BlackBordersDetection(int width, int height, int stride, unsigned char* data,
                        float minimumThreshold, bool external);
  ~BlackBordersDetection();
  BlackBordersDetection(const BlackBordersDetection&) = delete;
  BlackBordersDetection& operator=(const BlackBordersDetection&) = delete;

  int getstatus() const { return status_; }
  void ResetStats(bool forced);
  bool LineTest(int side, int index, float bonus, float threshold);
  float GetMinimumThresholdRequired(int side) const { return minimumThreshold_; }
  float GetMinimumThresholdRequiredForRefinement1(int side, int limit) const;
  // Always writes the four sizes; returns 0.
  int DetectBorders(int* left, int* top, int* right, int* bottom);

  float LastScore() const { return lastScore_; }
  float LastBlackPercentage() const { return lastBlackPercentage_; }
  int AcceptedCount() const { return acceptedCount_; }
  int DilationCount() const { return dilationCount_; }
  bool Dilated() const { return dilated_; }

 private:
  struct SideState;
  bool BlackAt(int x, int y) const;
  bool Limit(int side) const;
  int& Border(int side);
  int Dim(int side) const;
  void FirstDetection(int side, SideState& s);
  void Refine(int side, SideState& s);
  void Extend(int side, SideState& s);
  bool Decide(SideState* states, int* out);

  int status_ = 0;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  int width_, height_;
  float minimumThreshold_;
  bool dilated_;
  float lastScore_ = 0;
  float lastBlackPercentage_ = 0;
  float acceptedBlackSum_ = 0;
  float scoreSum_ = 0;
  int acceptedCount_ = 0;
  int stride_;
  unsigned char** rows_ = nullptr;
  unsigned char* data_ = nullptr;
  bool forced_ = false;
  bool external_;
  int dilationCount_ = 0;
};

// A non-external detector over a 1-bit picture (the caller's buffer is only read). The
// outputs are written only when the status is 0.
int InternalBlackBordersDetection(const unsigned char* data, int width, int height, int stride,
                                  float minimumThreshold, int* left, int* top, int* right,
                                  int* bottom);

// Black borders of a picture of any depth (1-bit as is; 24/32-bit with a brightness limit of
// 50 or 80 chosen by the page's colours; 8-bit below 50).
int DetectBlackBorders(const unsigned char* data, int width, int height, int bpp, int stride,
                       int* left, float minimumThreshold, int* top, int* right, int* bottom);

// Mask (black where the pixel matches the colour) of a picture of 8, 24 or 32 bits per
// pixel; other depths leave it white.
void BuildColorMask1Bpp(const unsigned char* source, int bpp, int sourceStride,
                        unsigned char* mask, int maskStride, int width, int height, int red,
                        int green, int blue, int alpha, int brightnessLimit, int tolerance);

// The brightness limit of the black path: 80 for light, grey-ish colour pages, else 50.
int BlackBorderBrightnessLimit(const unsigned char* data, int width, int height, int bpp,
                               int stride);

// Borders of any colour (0xAARRGGBB); 0xFF000000 takes the black path.
int DetectBorders(const unsigned char* bits, int width, int height, int stride, int bpp,
                  uint32_t color, int tolerance, float minimumThreshold, int* left, int* top,
                  int* right, int* bottom);

// Detection with 70 (strong) or 75, then the bands painted white; null sides are neither
// reported nor painted.
int DeleteBlackBorders(unsigned char* bits, bool strong, int width, int height, int bpp,
                       int stride, int* left, int* top, int* right, int* bottom);

}  // namespace tn::filters

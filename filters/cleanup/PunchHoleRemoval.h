// Punch-hole removal: round holes, rows of rectangular holes and flat shadows found in the
// page margins the caller names, and painted white in place. Sizes follow the page size in
// pixels (the unit is the page diagonal / 500). Errors are thrown as TovanicStatus.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/cleanup/BlobFramework.h"

namespace tn::filters {

// A mark to erase: rows top .. bottom - 1 and columns left .. right - 1 of the page.
struct PUNCH_HOLE_CANDIDATE {
  int32_t top;
  uint32_t left;
  uint32_t bottom;
  uint32_t right;
};
static_assert(sizeof(PUNCH_HOLE_CANDIDATE) == 16, "PUNCH_HOLE_CANDIDATE is 16 bytes");
static_assert(offsetof(PUNCH_HOLE_CANDIDATE, left) == 4 &&
                  offsetof(PUNCH_HOLE_CANDIDATE, bottom) == 8 &&
                  offsetof(PUNCH_HOLE_CANDIDATE, right) == 12,
              "PUNCH_HOLE_CANDIDATE layout");

// A list of candidates of fixed capacity; appending to a full list throws 3.
class CPunchHoleCandidates {
 public:
  explicit CPunchHoleCandidates(uint32_t capacity);  // throws 3
  virtual ~CPunchHoleCandidates();
  CPunchHoleCandidates(const CPunchHoleCandidates&) = delete;
  CPunchHoleCandidates& operator=(const CPunchHoleCandidates&) = delete;

  void Append(const PUNCH_HOLE_CANDIDATE& candidate);
  void RemoveAt(uint32_t index);
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  const PUNCH_HOLE_CANDIDATE& operator[](uint32_t i) const { return items_[i]; }

 private:
  uint32_t capacity_;
  uint32_t count_ = 0;
  PUNCH_HOLE_CANDIDATE* items_ = nullptr;
};

class CPunchHoleRemovalUtils {
 public:
  // qsort comparator of unsigned 32-bit values, ascending.
  static int CompareUnsignedIntAscent(const void* a, const void* b);
};

class CPunchHoleRemoval {
 public:
  CPunchHoleRemoval(unsigned char* bits, int width, int height, int stride, bool top, bool left,
                    bool bottom, bool right, bool rectangular, bool shadows);
  virtual ~CPunchHoleRemoval() {}

  // Finds and erases the marks; returns their number.
  int RemovePunchHoles();
  // White image of the page size holding only the chosen margins of the page.
  void CopyMarginsToTemporaryImage(unsigned char* dst, unsigned dstStride) const;
  static void PreprocessConnectedComponentsForShadows(unsigned char* bits, int width, int height,
                                                      int stride);
  int RemoveShadows(CPunchHoleCandidates& shadows);
  void RemovePunchHoleCandidate(const PUNCH_HOLE_CANDIDATE& candidate);

  const CPunchHoleCandidates& RoundHoles() const { return roundHoles_; }

 private:
  unsigned char* bits_;
  uint32_t width_, height_;
  int stride_;
  bool top_, left_, bottom_, right_;
  bool rectangular_, shadows_;
  uint32_t quarterWidth_, quarterHeight_;
  CPunchHoleCandidates roundHoles_;
  CPunchHoleCandidates rectangles_;
  CPunchHoleCandidates shadowList_;
};

class CPunchHoleDetector : public IBlobProcessor {
 public:
  CPunchHoleDetector(unsigned char* bits, uint32_t width, uint32_t height, int stride, bool top,
                     bool left, bool bottom, bool right, bool rectangular, bool shadows,
                     CPunchHoleCandidates* roundHoles, CPunchHoleCandidates* rectangles,
                     CPunchHoleCandidates* shadowList, bool firstPass, uint32_t unit);

  bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
  bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                   IBlobDetector& detector) override;
  bool IsBlobImageRequired() override { return false; }

  // Content score of a dark box of the page (roundness, transitions down its centre column
  // and, on request, the ink around it); true when the score stays above 0.
  bool IsPunchHoleByContent(int x, int y, int width, int height, bool checkSurroundings,
                            float& score) const;
  void SetFirstPass(bool firstPass) { firstPass_ = firstPass; }
  uint32_t AcceptedRoundHoles() const { return accepted_; }

 private:
  unsigned long long BlackInBox(long long left, long long top, long long right,
                                long long bottom) const;  // exclusive right and bottom
  bool IsBlack(long long x, long long y) const;

  unsigned char* bits_;
  uint32_t width_, height_;
  int stride_;
  bool top_, left_, bottom_, right_;
  bool rectangular_, shadows_;
  CPunchHoleCandidates* roundHoles_;
  CPunchHoleCandidates* rectangles_;
  CPunchHoleCandidates* shadowList_;
  bool firstPass_;
  uint32_t accepted_ = 0;
  uint32_t margin_;
};

class CRectangularPunchHoleRemoval {
 public:
  CRectangularPunchHoleRemoval(unsigned char* bits, uint32_t width, uint32_t height, int stride)
      : bits_(bits), width_(width), height_(height), stride_(stride) {}
  virtual ~CRectangularPunchHoleRemoval() {}

  // Erases the rectangles when they form one chain of 17 to 21 similar, vertically stacked
  // holes; returns the number erased.
  int Remove(CPunchHoleCandidates& rectangles) const;
  // Zones above the highest and below the lowest rectangle where a cut-off hole may lie.
  unsigned GetPartialSearchZones(const CPunchHoleCandidates& rectangles, unsigned* tops,
                                 unsigned* lefts, unsigned* heights, unsigned* widths,
                                 unsigned& leastWidth, unsigned& largestWidth) const;
  bool IsPartialRectangularPunchHoleByContent(unsigned top, unsigned left, unsigned height,
                                              unsigned width, unsigned leastWidth,
                                              unsigned largestWidth,
                                              IBlobDetector& detector) const;

 private:
  unsigned char* bits_;
  uint32_t width_, height_;
  int stride_;
};

class CPartialRectangularPunchHoleValidator : public IBlobProcessor {
 public:
  CPartialRectangularPunchHoleValidator(const unsigned char* bits, uint32_t width,
                                        uint32_t height, int stride, unsigned leastWidth,
                                        unsigned largestWidth)
      : bits_(bits), width_(width), height_(height), stride_(stride), leastWidth_(leastWidth),
        largestWidth_(largestWidth) {}
  bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
  bool ProcessBlob(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                   IBlobDetector& detector) override;
  bool IsBlobImageRequired() override { return false; }
  virtual bool IsPunchHoleFound() const { return found_; }

 private:
  const unsigned char* bits_;
  uint32_t width_, height_;
  int stride_;
  unsigned leastWidth_, largestWidth_;
  bool found_ = false;
  bool first_ = true;
};

// The page unit of the punch-hole sizes: round(trunc(page diagonal) / 500).
uint32_t PunchHoleUnit(uint32_t width, uint32_t height);

// Removal on a page of 1, 8, 24 or 32 bits per pixel (flag bits: 1 left, 2 right, 4 top,
// 8 bottom). Returns the status; *count receives the number of marks removed.
int RemoveHolePunches(unsigned char* bits, int flags, int width, int height, int bpp, int stride,
                      int* count);

}  // namespace tn::filters

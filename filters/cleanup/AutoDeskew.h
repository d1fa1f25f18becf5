// Skew angle of the text lines of a 1-bit page: the lower edges of black strokes vote in a
// Hough accumulator over candidate angles, the 30 strongest lines give the angle through a
// set of agreement rules, and disagreeing evidence gives 0.
#pragma once

#include <cstdint>
#include <vector>

namespace tn::filters {

class AutoDeskew {
 public:
  // One line of the top list: its votes, its accumulator cell (distance x angle count +
  // angle index) and its angle in degrees.
  struct LineRecord {
    int votes;
    long long cell;
    double angle;
  };
  static constexpr int kTopCount = 30;

  // bits: rows of a 1-bit page (most significant bit first, 0 black) `stride` bytes apart.
  AutoDeskew(const unsigned char* bits, int width, int height, int stride, double range, double step, int mode);
  AutoDeskew(const AutoDeskew&) = delete;
  AutoDeskew& operator=(const AutoDeskew&) = delete;

  void setAngleParameters(double range, double step, int mode);
  // The whole measurement: status 0 (found set when the decision ran), 2 for a step of 0 or
  // less, a negative range or values that are not finite, 3 out of memory, 9 for a page
  // under 51 x 51.
  void CalculateSkewAngle();
  // Steps of the measurement, each answering its status.
  int allocateTrigArrays();
  int allocateHMatrix();
  // Votes, angle by angle, collecting the strongest cells into the top list.
  void calcHoug();
  // The top list (strongest first) with the angles of its records.
  std::vector<LineRecord> getTop() const;

  // The result angle when the decision ran, else range + 10.
  double getSkewAngle() const { return found_ ? resultAngle_ : range_ + 10; }
  int getstatus() const { return status_; }
  double getAlphaAngle(long long index) const { return static_cast<double>(index) * step_ - range_; }

  // A run of lower-edge pixels: row y, columns first..last.
  struct EdgeRun {
    int y, first, last;
  };

  // The decision rules on the record angles, strongest first (exposed for the tests).
  static double Decide(const double* angles, bool anyVotes, double step, bool modeOne);

 private:
  static constexpr int kBlock = 8;  // angles voted together
  void CollectEdges();
  // Votes of angles firstAngle .. firstAngle + lanes - 1 into lanes columns of distances
  // (each column distances + 1 entries long, the last one spare). With `products` (room
  // for 8 x width doubles) the AVX2 route may be taken.
  void VoteBlock(long long firstAngle, int lanes, int* columns, double* products) const;
  void VoteBlockAvx2(long long firstAngle, int lanes, int* columns, double* products) const;
  void Consider(int votes, long long cell);

  double resultAngle_ = 0;
  double range_ = 0;
  double step_ = 0;
  bool modeOne_ = false;
  const unsigned char* data_;
  int width_, height_, stride_;
  std::vector<const unsigned char*> rows_;
  long long angleCount_ = 0;
  long long distanceCount_ = 0;
  std::vector<double> sines_, cosines_;
  std::vector<int> columns_;  // votes of one block of angles, per distance (and a spare entry)
  std::vector<EdgeRun> runs_;
  std::vector<LineRecord> top_;
  int weakest_ = 1;  // votes a cell needs to be looked at
  int status_ = 0;
  bool found_ = false;
};

}  // namespace tn::filters

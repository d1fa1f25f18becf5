// Skew angle of the text lines of a 1-bit page: the lower edges of black strokes vote in a
// Hough accumulator over candidate angles, the 30 strongest lines give the angle through a
// set of agreement rules, and disagreeing evidence gives 0.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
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

  // The lower-edge pixels of the page, row by row: each row's single pixels (their columns)
  // and its runs of two pixels or more (first and last columns); a row's entries end where
  // its record says.
  struct EdgeRows {
    struct Row {
      int y, singlesEnd, runsEnd;
    };
    struct Run {
      int first, last;
    };
    std::vector<Row> rows;
    std::vector<int> singles;
    std::vector<Run> runs;
  };

  // The decision rules on the record angles, strongest first (exposed for the tests).
  static double Decide(const double* angles, bool anyVotes, double step, bool modeOne);

 private:
  static constexpr int kBlock = 8;  // angles voted together
  void CollectEdges();
  // Votes of angles firstAngle .. firstAngle + lanes - 1 into lanes columns of distances
  // (each column distances + 1 entries long, the last one spare).
  void VoteBlock(long long firstAngle, int lanes, int* columns) const;
  // The wide route's form: lane l's column starts at l x (span_ + 1) and holds the distances
  // from[l] .. from[l] + span_ - 1 (the ones the page reaches), then a spare entry.
  void VoteBlockAvx2(long long firstAngle, const long long* from, int* columns) const;
  // The distances the voting area reaches at angle k: the extremes over its corners (the
  // distance is monotonic in x and in y), clamped to 0 .. distance count - 1.
  void Reach(long long k, long long* from, long long* to) const;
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
  // Votes of one block of angles, per distance (and a spare entry), zeroed on allocation:
  // pages the votes never reach are never touched.
  struct FreeDeleter {
    void operator()(int* p) const { std::free(p); }
  };
  std::unique_ptr<int, FreeDeleter> columns_;
  bool wide_ = false;     // columns_ in the wide route's form
  long long span_ = 0;    // its distances per lane
  EdgeRows edges_;
  std::vector<LineRecord> top_;
  int weakest_ = 1;  // votes a cell needs to be looked at
  int status_ = 0;
  bool found_ = false;
};

}  // namespace tn::filters

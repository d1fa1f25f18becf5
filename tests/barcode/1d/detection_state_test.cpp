// Detection state, direction vector angles and the time-limit record.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "barcode/1d/CProcessMonitor.h"
#include "barcode/1d/cBarcode.h"

namespace {

using tnbc::cBarcode;
using tnbc::CProcessMonitor;

// Every field is first given a value that differs from its fresh one, then the two resets run from
// narrow to wide. ResetRunStatistics comes first, so that polarity and text can be seen to survive
// it before ResetForPass clears them too.
TEST(LinearDetectionState, FreshAndReset) {
  cBarcode b;
  EXPECT_EQ(b.polarity, 1);
  EXPECT_STREQ(b.result.GetText(), "");
  EXPECT_EQ(b.sumBlack, 0.0);
  EXPECT_EQ(b.countBlack, 0u);
  EXPECT_EQ(b.meanWhite, 0.0);
  EXPECT_EQ(b.runs.count, 0u);

  b.polarity = 2;
  b.sumBlack = 12.0;
  b.countBlack = 3;
  b.meanBlack = 4.0;
  b.sumWhite = 8.0;
  b.countWhite = 2;
  b.meanWhite = 4.0;
  b.angle = 90.0;
  b.type = 32;
  b.result.SetText("AB", 2);
  b.runs.Resize(5);
  b.ResetRunStatistics();
  // The values set above are all positive, so a single field left uncleared would make this sum
  // nonzero.
  EXPECT_EQ(b.sumBlack + b.meanBlack + b.sumWhite + b.meanWhite, 0.0);
  EXPECT_EQ(b.countBlack + b.countWhite, 0u);
  EXPECT_EQ(b.polarity, 2);  // only the statistics
  EXPECT_STREQ(b.result.GetText(), "AB");

  // 12 is 4 + 8, the two vertical direction bits, so IsVertical must hold afterwards.
  b.ResetForPass(12, 7, 9);
  EXPECT_EQ(b.polarity, 1);
  EXPECT_EQ(b.angle, 0.0);
  EXPECT_EQ(b.type, 0);
  EXPECT_EQ(b.directions, 12);
  EXPECT_EQ(b.scanX, 7);
  EXPECT_EQ(b.scanY, 9);
  EXPECT_TRUE(b.IsVertical());
  EXPECT_STREQ(b.result.GetText(), "");
  EXPECT_EQ(b.runs.count, 0u);
}

TEST(LinearDetectionState, DirectionVectorAngles) {
  struct Case {
    double angle;
    bool vertical;
    double expected[4];
  };
  // The first angle is wrapped into 0 to 360, and each next one is 90 degrees lower for a vertical
  // scan or higher otherwise: 350 + 90 = 440 gives 80, and -90 starts at 270.
  const Case cases[] = {
      {350.0, true, {350.0, 260.0, 170.0, 80.0}}, {350.0, false, {350.0, 80.0, 170.0, 260.0}},
      {0.0, false, {0.0, 90.0, 180.0, 270.0}},    {270.0, true, {270.0, 180.0, 90.0, 0.0}},
      {-90.0, false, {270.0, 0.0, 90.0, 180.0}},
  };
  for (const Case& c : cases) {
    double out[4];
    tnbc::GetDirectionAngles(c.angle, c.vertical, out);
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(out[k], c.expected[k]) << c.angle << " " << k;
  }
}

int64_t g_now = 0;
int g_reads = 0;
// Counts its calls, so the test can tell a clock that was never read from one whose time had no
// effect.
int64_t FakeClock() {
  ++g_reads;
  return g_now;
}

TEST(LinearDetectionState, TimeLimit) {
  g_now = 1000;
  g_reads = 0;
  // The clock jumps far ahead only after the monitor is built, and goes back to 1000 for the next
  // limit.
  for (double none : {0.0, -5.0, -std::numeric_limits<double>::infinity()}) {
    CProcessMonitor monitor(none, FakeClock);
    g_now = 1000000000;
    EXPECT_FALSE(monitor.HasElapsed()) << none;
    g_now = 1000;
  }
  EXPECT_EQ(g_reads, 0);  // no limit: the clock is never read

  // NaN does not count as "no limit": it has elapsed at once, although the clock still stands at
  // 1000.
  CProcessMonitor nan(std::numeric_limits<double>::quiet_NaN(), FakeClock);
  EXPECT_TRUE(nan.HasElapsed());

  // The bound is inclusive: from a start of 1000, 4 ms is still within the limit and 5 ms has
  // reached it.
  CProcessMonitor limited(5.0, FakeClock);
  EXPECT_EQ(limited.startMs, 1000.0);
  g_now = 1004;
  EXPECT_FALSE(limited.HasElapsed());
  g_now = 1005;
  EXPECT_TRUE(limited.HasElapsed());

  // The steady clock, read around the checks: a limit is reached only once that many whole
  // milliseconds lie between its start and the check, however long a busy machine takes.
  const int64_t before = CProcessMonitor::SteadyClockMs();
  CProcessMonitor real(60000.0);
  const bool early = real.HasElapsed();
  const int64_t after = CProcessMonitor::SteadyClockMs();
  EXPECT_GE(static_cast<int64_t>(real.startMs), before);
  EXPECT_LE(static_cast<int64_t>(real.startMs), after);
  // The monitor's own interval lies between the two outer readings, so only when these are less
  // than 60000 ms apart is a false result certain.
  if (after - before < 60000) {
    EXPECT_FALSE(early);
  }
  CProcessMonitor brief(2.0);
  while (CProcessMonitor::SteadyClockMs() < static_cast<int64_t>(brief.startMs) + 2)
    std::this_thread::yield();
  EXPECT_TRUE(brief.HasElapsed());
}

}  // namespace
